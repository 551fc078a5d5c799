// The shared host options: taken out of the argument list, checked, and returned as
// one struct. Unknown "--" options are handed back for the program to report.
#include "platform/host_video/host_options.h"

#include <array>
#include <cctype>
#include <charconv>

namespace vyx {

namespace {

// Walks the argument list once, filling a HostOptions from the options it knows and putting the
// program's own arguments back into args. A bad value or an unrecognised option does not stop the
// walk: it is recorded in Errors or Unknown and the next argument is read. The values of --keys
// and --snapshot go through small parsers that report failure by returning false, and both use the
// same block number check. Key names are looked up in one fixed table.
struct NamedKey {
    std::string_view Name;
    KeyPress Key;
};

// The size must equal the number of entries. A larger one would leave spare entries with empty
// names, and an empty key text would then match one of them instead of being refused.
constexpr std::array<NamedKey, 26> NamedKeys = {{
    {"esc", {27, scan::Esc}},
    {"enter", {13, scan::Enter}},
    {"ctrlenter", {10, scan::Enter}},
    {"space", {' ', scan::Space}},
    {"comma", {',', 0}},
    {"up", ExtendedKey(scan::Up)},
    {"down", ExtendedKey(scan::Down)},
    {"left", ExtendedKey(scan::Left)},
    {"right", ExtendedKey(scan::Right)},
    {"pgup", ExtendedKey(scan::PgUp)},
    {"pgdn", ExtendedKey(scan::PgDn)},
    {"home", ExtendedKey(scan::Home)},
    {"end", ExtendedKey(scan::End)},
    {"ins", ExtendedKey(scan::Ins)},
    {"del", ExtendedKey(scan::Del)},
    {"pause", ExtendedKey(scan::Pause)},
    {"f1", ExtendedKey(0x3B)},
    {"f2", ExtendedKey(0x3C)},
    {"f3", ExtendedKey(0x3D)},
    {"f4", ExtendedKey(0x3E)},
    {"f5", ExtendedKey(0x3F)},
    {"f6", ExtendedKey(0x40)},
    {"f7", ExtendedKey(0x41)},
    {"f8", ExtendedKey(0x42)},
    {"f9", ExtendedKey(0x43)},
    {"f10", ExtendedKey(0x44)},
}};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, and a plain char above
        // 0x7F may be negative, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// One character stands for itself with scan code 0, case kept, so "a" and "A" are different keys;
// longer text is looked up in the table whatever its case. The key is written only on success.
bool ParseKeyName(std::string_view text, KeyPress& key) {
    if (text.size() == 1) {
        unsigned char c = static_cast<unsigned char>(text[0]);
        // Accepts '!' to '~'. A blank lies just below the range and has to be written as "space".
        if (c < 0x21 || c > 0x7E) return false;
        key = KeyPress{c, 0};
        return true;
    }
    for (const NamedKey& named : NamedKeys) {
        if (SameIgnoringCase(text, named.Name)) {
            key = named.Key;
            return true;
        }
    }
    return false;
}

// Accepts a whole decimal number from 0 up to what a long holds. The end check refuses "12x", the
// error code refuses overflow and text without digits, and the last test refuses "-5". As value
// may already be changed when this returns false, callers must not use it then.
bool ParseCount(std::string_view text, long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseSnapshot(std::string_view text, SnapshotRequest& request) {
    // Splits at the first colon, so the file name may hold more of them: "12:a:b.png" gives block
    // 12 and file "a:b.png". A missing or empty file name is refused.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size()) return false;
    if (!ParseCount(text.substr(0, colon), request.Block)) return false;
    request.File = std::string(text.substr(colon + 1));
    return true;
}

}  // namespace

// Cuts the list at each comma and handles one item per pass. An empty list is valid and yields no
// keys, but an empty item, as in "a,,b" or after a trailing comma, is an unknown key. On failure
// keys still holds the items before the bad one.
bool ParseKeyList(std::string_view list, std::vector<ScriptedKey>& keys, std::string& error) {
    keys.clear();
    if (list.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        // A comma always separates items, so the comma key itself has to be given by its name.
        std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        ScriptedKey scripted;
        std::string_view key_text = item;
        // "BLOCK:KEY", unless the item is the single character ':' itself.
        std::size_t colon = item.find(':');
        // The first colon ends the block number, so "5::" is the colon key at block 5, while "::"
        // fails because its block number is empty.
        if (colon != std::string_view::npos && item.size() > 1) {
            if (!ParseCount(item.substr(0, colon), scripted.Block)) {
                error = "bad block number in key item \"" + std::string(item) + "\"";
                return false;
            }
            key_text = item.substr(colon + 1);
        }
        if (!ParseKeyName(key_text, scripted.Key)) {
            error = "unknown key \"" + std::string(key_text) + "\"";
            return false;
        }
        keys.push_back(scripted);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Single-valued options given twice keep the last valid value, while keys and snapshots add up
// over repeats. The arguments kept keep their order.
HostOptions ExtractHostOptions(std::vector<std::string>& args) {
    HostOptions options;
    std::vector<std::string> rest;
    bool options_ended = false;
    for (std::string& arg : args) {
        if (options_ended) {
            rest.push_back(std::move(arg));
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "-h") {
            options.Help = true;
            continue;
        }
        if (arg == "-V") {
            options.Version = true;
            continue;
        }
        // A lone "-" and other single-dash arguments belong to the program and pass through.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            rest.push_back(std::move(arg));
            continue;
        }
        std::string_view text = arg;
        // Only the first '=' separates, so a value may contain others. Without one, name is the
        // whole argument and has_value is false, which sends a bare "--video" to Unknown, as it
        // does "--help=x".
        std::size_t equals = text.find('=');
        std::string_view name = text.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        bool has_value = equals != std::string_view::npos;
        if (name == "--help" && !has_value) {
            options.Help = true;
        } else if (name == "--version" && !has_value) {
            options.Version = true;
        } else if (name == "--video" && has_value) {
            if (value == "auto") options.Video = VideoChoice::Auto;
            else if (value == "terminal") options.Video = VideoChoice::Terminal;
            else if (value == "window") options.Video = VideoChoice::Window;
            else if (value == "none") options.Video = VideoChoice::None;
            else options.Errors.push_back(arg + ": unknown video back end");
        } else if (name == "--terminal-graphics" && has_value) {
            if (value == "auto") options.TerminalGraphics = TerminalGraphicsChoice::Auto;
            else if (value == "kitty") options.TerminalGraphics = TerminalGraphicsChoice::Kitty;
            else if (value == "sixel") options.TerminalGraphics = TerminalGraphicsChoice::Sixel;
            else if (value == "symbols") options.TerminalGraphics = TerminalGraphicsChoice::Symbols;
            else if (value == "blocks") options.TerminalGraphics = TerminalGraphicsChoice::Blocks;
            else options.Errors.push_back(arg + ": unknown terminal graphics");
        } else if (name == "--keys" && has_value) {
            std::string error;
            // Parsed into a list of its own, so a bad item drops this whole --keys option and
            // leaves keys from earlier ones untouched.
            std::vector<ScriptedKey> keys;
            if (ParseKeyList(value, keys, error)) {
                options.Keys.insert(options.Keys.end(), keys.begin(), keys.end());
            } else {
                options.Errors.push_back(arg + ": " + error);
            }
        } else if (name == "--snapshot" && has_value) {
            SnapshotRequest request;
            if (ParseSnapshot(value, request)) options.Snapshots.push_back(request);
            else options.Errors.push_back(arg + ": expected BLOCK:FILE");
        } else if (name == "--audio" && has_value && !value.empty()) {
            options.Audio = std::string(value);
        } else if (name == "--card" && has_value) {
            options.Card = std::string(value);
        } else if (name == "--player" && has_value && !value.empty()) {
            options.Player = std::string(value);
        } else {
            // Moving is fine here, since text, name and value, which view into arg, are not used
            // again in this pass.
            options.Unknown.push_back(std::move(arg));
        }
    }
    // Replaced only after the loop, which iterates over args itself.
    args = std::move(rest);
    return options;
}

std::string_view HostOptionsHelp() {
    // The view refers to a string literal, so it stays valid for the whole run. The names listed
    // are not generated from the parser or the key table and have to be changed along with them.
    return "host options:\n"
           "  --video=auto|terminal|window|none  where the screen is shown (auto: the terminal,\n"
           "                                     else a window, else nowhere)\n"
           "  --terminal-graphics=auto|kitty|sixel|symbols|blocks\n"
           "                                     how a terminal shows the graphics screens (auto:\n"
           "                                     kitty or sixel pixels when the terminal answers\n"
           "                                     that it has them, else symbols)\n"
           "  --audio=auto|sdl|null|wav:FILE     where the sound goes (auto: the sound device, else\n"
           "                                     silence; wav:- writes to standard output)\n"
           "  --card=TEXT                        the emulated card's jumpers, e.g. A220 I7 D1\n"
           "  --keys=LIST                        scripted keys: KEY or BLOCK:KEY, comma-separated;\n"
           "                                     KEY is a character or Esc, Enter, CtrlEnter, Space,\n"
           "                                     Comma, Up, Down, Left, Right, PgUp, PgDn, Home, End,\n"
           "                                     Ins, Del, Pause, F1-F10\n"
           "  --snapshot=BLOCK:FILE              write the screen after that block (.png: picture,\n"
           "                                     else text); may be repeated\n"
           "  --player=PATH                      the player program the starter runs\n"
           "  -h, --help                         this text\n"
           "  -V, --version                      the program's version and libraries\n"
           "  --                                 ends the options: what follows is never one\n";
}

}  // namespace vyx
