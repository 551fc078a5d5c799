// The long options both programs accept to configure the virtual PC. They are taken
// out of the argument list before the DOS-style parameters are read; what is left
// is the program's own command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console/key_buffer.h"

namespace vyx {

enum class VideoChoice { Auto, Terminal, Window, None };

// How a terminal shows the graphics screen: real pixels through the kitty graphics
// protocol or sixels, Unicode symbols (braille, sextants, quadrants) chosen per cell,
// or two pixels per cell as half blocks. Auto asks the terminal what it can do.
enum class TerminalGraphicsChoice { Auto, Kitty, Sixel, Symbols, Blocks };

// One item of --keys: the key and, when given, the main-loop turn after which the
// player presses it (-1 when the item has no BLOCK).
struct ScriptedKey {
    long Block = -1;
    KeyPress Key;
    bool operator==(const ScriptedKey&) const = default;
};

struct SnapshotRequest {
    long Block = 0;
    std::string File;
    bool operator==(const SnapshotRequest&) const = default;
};

struct HostOptions {
    VideoChoice Video = VideoChoice::Auto;
    TerminalGraphicsChoice TerminalGraphics = TerminalGraphicsChoice::Auto;
    std::string Audio = "auto";  // auto, sdl, null or wav:FILE; checked by the audio side
    std::string Card;            // the card's jumpers in BLASTER syntax; empty: default
    std::string Player;          // the starter's player program; empty: default
    std::vector<ScriptedKey> Keys;
    std::vector<SnapshotRequest> Snapshots;
    bool Help = false;     // --help or -h
    bool Version = false;  // --version or -V
    // Options beginning with "--" that are not known, as given.
    std::vector<std::string> Unknown;
    // One message per known option with a bad value, e.g. "--video=tv: unknown video".
    std::vector<std::string> Errors;
};

// Removes every argument beginning with "--" from args (which holds the arguments
// without the program name), and the short forms -h and -V, and returns what they
// asked for. A lone "--" ends the options: it is removed, and every argument after it
// stays in args as it is, so a file named "--x.vyx" can still be given.
HostOptions ExtractHostOptions(std::vector<std::string>& args);

// Parses a --keys list: comma-separated items KEY or BLOCK:KEY, KEY one printable
// character or one of Esc, Enter, CtrlEnter, Space, Comma, Up, Down, Left, Right,
// PgUp, PgDn, Home, End, Ins, Del, Pause, F1-F10 (names in any case). False with a message
// on a bad item.
bool ParseKeyList(std::string_view list, std::vector<ScriptedKey>& keys, std::string& error);

// The lines --help shows for these options, each ending in a newline.
std::string_view HostOptionsHelp();

}  // namespace vyx
