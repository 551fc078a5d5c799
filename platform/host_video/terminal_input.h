// Turns the bytes a terminal sends for key presses into DOS key codes: plain
// characters, Enter 13, Ctrl+Enter and Ctrl+J 10, Esc 27, and the extended keys as
// (0, scan code), from the usual escape sequences and from the extended reporting
// forms "CSI code;mods u" and "CSI 27;mods;code ~". A pure function, so it can be
// checked as a table.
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
};

TerminalKeys DecodeTerminalInput(std::string_view bytes, InputEnd end);

}  // namespace vyx
