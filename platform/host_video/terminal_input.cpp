// Decoding of terminal key input. Plain bytes are keys of their own; ESC starts a
// sequence (CSI "ESC [", SS3 "ESC O") unless it is the last byte of input that is
// known to be complete, when it is the Esc key. Sequences nobody asked for (focus
// reports, mouse, paste marks) are consumed and dropped; the answers to the
// terminal queries are noted.
#include "platform/host_video/terminal_input.h"

#include <array>
#include <cstdint>

#include "platform/console/fonts.h"

namespace vyx {

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t BackspaceScan = 0x0E;
constexpr uint8_t ShiftTabScan = 0x0F;

// Modifier bits of the "mods" parameter, which is 1 plus their sum.
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int CtrlBit = 4;

constexpr KeyPress PlainKey(uint8_t c) {
    switch (c) {
    case 0x0D:
        return {13, scan::Enter};
    case 0x0A:
        return {10, scan::Enter};
    case 0x7F:
        return {Backspace, BackspaceScan};
    case Backspace:
        return {Backspace, BackspaceScan};
    case ' ':
        return {' ', scan::Space};
    case Esc:
        return {27, scan::Esc};
    default:
        return {c, 0};
    }
}

// A key reported with its code and modifiers ("CSI code;mods u", "CSI 27;mods;code ~").
bool ReportedKey(long code, long mods, KeyPress& key) {
    int bits = mods > 0 ? static_cast<int>(mods - 1) : 0;
    if (bits & AltBit) return false;  // Alt combinations have no use here
    bool ctrl = (bits & CtrlBit) != 0;
    switch (code) {
    case 13:
    case 57414:  // keypad Enter
        key = ctrl ? KeyPress{10, scan::Enter} : KeyPress{13, scan::Enter};
        return true;
    case 27:
        key = {27, scan::Esc};
        return true;
    case 9:
        key = (bits & ShiftBit) ? ExtendedKey(ShiftTabScan) : KeyPress{9, 0};
        return true;
    case 8:
    case 127:
        key = {Backspace, BackspaceScan};
        return true;
    default:
        break;
    }
    if (code >= 'a' && code <= 'z') {
        if (ctrl) key = {static_cast<uint8_t>(code & 0x1F), 0};
        else if (bits & ShiftBit) key = {static_cast<uint8_t>(code - 'a' + 'A'), 0};
        else key = {static_cast<uint8_t>(code), 0};
        return true;
    }
    if (code >= 0x20 && code < 0x7F) {
        if (ctrl && code >= 'A' && code <= 'Z') key = {static_cast<uint8_t>(code & 0x1F), 0};
        else key = PlainKey(static_cast<uint8_t>(code));
        return true;
    }
    if (code >= 0x80 && code < 0xE000) {
        int c = UnicodeToCp437(static_cast<char32_t>(code));
        if (c <= 0) return false;
        key = {static_cast<uint8_t>(c), 0};
        return true;
    }
    return false;
}

// The extended key of "CSI n ~".
bool TildeKey(long n, KeyPress& key) {
    uint8_t code = 0;
    switch (n) {
    case 1:
    case 7:
        code = scan::Home;
        break;
    case 2:
        code = scan::Ins;
        break;
    case 3:
        code = scan::Del;
        break;
    case 4:
    case 8:
        code = scan::End;
        break;
    case 5:
        code = scan::PgUp;
        break;
    case 6:
        code = scan::PgDn;
        break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        code = static_cast<uint8_t>(scan::F1 + (n - 11));
        break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        code = static_cast<uint8_t>(scan::F1 + 5 + (n - 17));
        break;
    default:
        return false;
    }
    key = ExtendedKey(code);
    return true;
}

// The extended key of a final letter, as in "CSI A", "CSI 1;5A" or "SS3 A".
bool LetterKey(uint8_t final_byte, KeyPress& key) {
    switch (final_byte) {
    case 'A':
        key = ExtendedKey(scan::Up);
        return true;
    case 'B':
        key = ExtendedKey(scan::Down);
        return true;
    case 'C':
        key = ExtendedKey(scan::Right);
        return true;
    case 'D':
        key = ExtendedKey(scan::Left);
        return true;
    case 'H':
        key = ExtendedKey(scan::Home);
        return true;
    case 'F':
        key = ExtendedKey(scan::End);
        return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        key = ExtendedKey(static_cast<uint8_t>(scan::F1 + (final_byte - 'P')));
        return true;
    case 'Z':
        key = ExtendedKey(ShiftTabScan);
        return true;
    default:
        return false;
    }
}

struct Csi {
    uint8_t Private = 0;  // '?', '>', '<' or '=' right after "ESC ["
    std::array<long, 4> Params{};
    int ParamCount = 0;
    uint64_t SmallValues = 0;  // bit n set when some parameter is n (below 64)
    uint8_t Final = 0;
};

// Parses "ESC [ ..." from bytes[at]; returns its length, or 0 when it is incomplete.
std::size_t ParseCsi(std::string_view bytes, std::size_t at, Csi& csi) {
    std::size_t i = at + 2;
    if (i < bytes.size() && (bytes[i] == '?' || bytes[i] == '>' || bytes[i] == '<' || bytes[i] == '=')) {
        csi.Private = static_cast<uint8_t>(bytes[i++]);
    }
    bool in_sub_parameter = false;
    bool any_digit = false;
    long value = 0;
    auto note_value = [&] {
        if (any_digit && !in_sub_parameter && value < 64) csi.SmallValues |= uint64_t{1} << value;
        value = 0;
    };
    for (; i < bytes.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b >= '0' && b <= '9') {
            if (!in_sub_parameter && csi.ParamCount < static_cast<int>(csi.Params.size())) {
                long& p = csi.Params[csi.ParamCount];
                if (p < 1000000) p = p * 10 + (b - '0');
            }
            if (!in_sub_parameter && value < 1000000) value = value * 10 + (b - '0');
            any_digit = true;
        } else if (b == ';') {
            note_value();
            if (csi.ParamCount < static_cast<int>(csi.Params.size())) ++csi.ParamCount;
            in_sub_parameter = false;
            any_digit = false;
        } else if (b == ':') {
            in_sub_parameter = true;  // alternate keys and the like: only the first value counts
        } else if (b >= 0x20 && b <= 0x3F) {
            // other parameter or intermediate bytes: carried along, not used
        } else if (b >= 0x40 && b <= 0x7E) {
            note_value();
            if (any_digit || csi.ParamCount > 0) ++csi.ParamCount;
            if (csi.ParamCount > static_cast<int>(csi.Params.size())) csi.ParamCount = static_cast<int>(csi.Params.size());
            csi.Final = b;
            return i + 1 - at;
        } else {
            // A control byte inside a sequence: the sequence is broken; drop what came
            // before it and let the byte be read on its own.
            csi.Final = 0;
            return i - at;
        }
    }
    return 0;
}

void CsiKey(const Csi& csi, TerminalKeys& out) {
    KeyPress key;
    long p0 = csi.ParamCount > 0 ? csi.Params[0] : 0;
    long p1 = csi.ParamCount > 1 ? csi.Params[1] : 1;
    if (csi.Private == '?') {
        if (csi.Final == 'u') out.KittyReply = true;
        if (csi.Final == 'c') {
            out.DeviceAttributes = true;
            // The first value is the terminal's class, the rest what it offers.
            uint64_t offered = csi.SmallValues;
            if (csi.ParamCount > 0 && csi.Params[0] < 64) offered &= ~(uint64_t{1} << csi.Params[0]);
            out.SixelOffered = (offered & (uint64_t{1} << 4)) != 0;
        }
        return;
    }
    if (csi.Private != 0) return;
    if (csi.Final == 't') {
        if (p0 == 6 && csi.ParamCount >= 3) {
            out.CellHeightPx = static_cast<int>(csi.Params[1]);
            out.CellWidthPx = static_cast<int>(csi.Params[2]);
        }
        return;
    }
    bool found = false;
    switch (csi.Final) {
    case '~':
        if (p0 == 27 && csi.ParamCount >= 3) found = ReportedKey(csi.Params[2], csi.Params[1], key);
        else found = TildeKey(p0, key);
        break;
    case 'u':
        found = ReportedKey(p0, p1, key);
        break;
    default:
        // A cursor position report has a row above 1 here; it is never a key.
        if (p0 <= 1) found = LetterKey(csi.Final, key);
        break;
    }
    if (found) out.Keys.push_back(key);
}

// Length of the UTF-8 sequence that starts with lead, or 0 if lead cannot start one.
int Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

TerminalKeys DecodeTerminalInput(std::string_view bytes, InputEnd end) {
    TerminalKeys out;
    const bool final_input = end == InputEnd::Final;
    std::size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b == Esc) {
            if (i + 1 == bytes.size()) {
                if (!final_input) break;
                out.Keys.push_back(PlainKey(Esc));
                ++i;
                continue;
            }
            uint8_t next = static_cast<uint8_t>(bytes[i + 1]);
            if (next == '[') {
                Csi csi;
                std::size_t length = ParseCsi(bytes, i, csi);
                if (length == 0) {
                    if (!final_input) break;
                    i = bytes.size();  // a cut-off sequence that will never be finished
                    continue;
                }
                if (csi.Final != 0) CsiKey(csi, out);
                i += length;
            } else if (next == 'O') {
                if (i + 2 == bytes.size()) {
                    if (!final_input) break;
                    i = bytes.size();
                    continue;
                }
                uint8_t final_byte = static_cast<uint8_t>(bytes[i + 2]);
                KeyPress key;
                if (final_byte == 'M') out.Keys.push_back(PlainKey(0x0D));  // keypad Enter
                else if (LetterKey(final_byte, key)) out.Keys.push_back(key);
                i += 3;
            } else if (next == '_' || next == 'P') {
                // An APC or DCS string, ended by ST: a terminal's answer, never keys.
                std::size_t end_at = bytes.find("\x1b\\", i + 2);
                if (end_at == std::string_view::npos) {
                    if (!final_input) break;
                    i = bytes.size();
                    continue;
                }
                std::string_view body = bytes.substr(i + 2, end_at - (i + 2));
                if (next == '_' && body.starts_with('G') && body.find(";OK") != std::string_view::npos)
                    out.KittyGraphicsReply = true;
                i = end_at + 2;
            } else if (next == Esc) {
                out.Keys.push_back(PlainKey(Esc));
                ++i;
            } else {
                // ESC and a key in the same read: the key was typed with Alt.
                i += (next < 0x80) ? 2 : 1;
            }
            continue;
        }
        if (b < 0x80) {
            out.Keys.push_back(PlainKey(b));
            ++i;
            continue;
        }
        int length = Utf8Length(b);
        if (length == 0) {
            ++i;
            continue;
        }
        if (i + static_cast<std::size_t>(length) > bytes.size()) {
            if (!final_input) break;
            i = bytes.size();
            continue;
        }
        char32_t code_point = b & (0xFF >> (length + 1));
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            uint8_t c = static_cast<uint8_t>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            code_point = (code_point << 6) | (c & 0x3F);
        }
        if (!valid) {
            ++i;
            continue;
        }
        int cp437 = UnicodeToCp437(code_point);
        if (cp437 > 0) out.Keys.push_back(KeyPress{static_cast<uint8_t>(cp437), 0});
        i += static_cast<std::size_t>(length);
    }
    out.Consumed = i;
    return out;
}

}  // namespace vyx
