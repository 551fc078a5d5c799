// Turns the bytes a terminal sends for key presses into DOS key codes: plain
// characters, Enter 13, Ctrl+Enter and Ctrl+J 10, Esc 27, and the extended keys as
// (0, scan code), from the usual escape sequences and from the extended reporting
// forms "CSI code;mods u" and "CSI 27;mods;code ~". A pure function, so it can be
// checked as a table. Answers of the terminal to its queries are taken out of the
// input and reported beside the keys.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/console/key_buffer.h"

namespace vyx {

enum class InputEnd {
    MoreMayFollow,  // an unfinished sequence at the end is kept for the next read
    Final,          // nothing more is coming soon: a lone ESC is the Esc key
};

struct TerminalKeys {
    std::vector<KeyPress> Keys;
    std::size_t Consumed = 0;       // bytes used; the rest wait for more input
    bool KittyReply = false;        // the terminal answered the progressive-keys query
    // Answers to the graphics queries: the primary device attributes (the end of
    // the queries, since every terminal answers it), whether they list sixel
    // graphics (attribute 4), a kitty graphics protocol reply, and the cell size in
    // pixels ("CSI 6;height;width t", 0 when not reported).
    bool DeviceAttributes = false;
    bool SixelOffered = false;
    bool KittyGraphicsReply = false;
    int CellWidthPx = 0;
    int CellHeightPx = 0;
};

TerminalKeys DecodeTerminalInput(std::string_view bytes, InputEnd end);

}  // namespace vyx
