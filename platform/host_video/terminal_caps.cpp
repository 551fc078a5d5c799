/*
 * Turns environment variables into the limits the terminal output must respect, and supplies the
 * conversions that output needs within them. The decision itself takes its input as a plain
 * structure, apart from the call that reads the real environment, so it can be run on made-up
 * values. The colour and character helpers keep no state: they map colours to the sixteen text
 * colours or to SGR parameters, and code page 437 bytes to ASCII. Text is appended to the caller's
 * string, so a sequence can be built up piece by piece.
 */
#include "platform/host_video/terminal_caps.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host_video/render.h"

namespace vyx {
namespace {

bool NonEmpty(const char* text) {
    return text != nullptr && *text != '\0';
}

// Only the text is lowered, and only A to Z, so part must be given in lower case. An empty part is
// found in any text.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < part.size() && same; ++k) {
            char a = text[i + k], b = part[k];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            same = a == b;
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

// Starts from the defaults (256 colours, UTF-8, addressable) and changes them only on evidence.
// The order matters: TERM first, then COLORTERM, which can raise the colours but not bring them
// back where TERM ruled them out, and NO_COLOR last, so that it wins over both.
TerminalCaps TerminalCapsFor(const TerminalEnvironment& e) {
    TerminalCaps caps;
    // A string_view must not be built from a null pointer, hence the empty text for an unset TERM,
    // which matches no case below and keeps the defaults.
    const std::string_view term = NonEmpty(e.Term) ? e.Term : "";
    if (term == "dumb") {
        caps.Addressable = false;
        caps.Colors = TerminalColors::None;
    } else if (term.starts_with("vt")) {
        // "xterm-256color" reaches neither this case nor the next, since it does not end in
        // "-color", and so keeps the 256-colour default.
        caps.Colors = TerminalColors::None;  // the DEC terminals show no colour
    } else if (term == "linux" || term == "ansi" || term == "cons25" || term.ends_with("-color") ||
               term.ends_with("-16color")) {
        caps.Colors = TerminalColors::Ansi16;
    }
    if (NonEmpty(e.ColorTerm) && caps.Colors != TerminalColors::None &&
        (ContainsNoCase(e.ColorTerm, "truecolor") || ContainsNoCase(e.ColorTerm, "24bit")))
        caps.Colors = TerminalColors::TrueColor;
    // https://no-color.org: present and not empty means no colour.
    if (NonEmpty(e.NoColor)) caps.Colors = TerminalColors::None;
    // The locale that decides the character set is the first of these that is set. A
    // locale that names a character set other than UTF-8 gets plain ASCII; one that
    // names none (C, POSIX) is taken as today's terminals are: UTF-8.
    const char* locale = NonEmpty(e.LcAll) ? e.LcAll : NonEmpty(e.LcCtype) ? e.LcCtype : e.Lang;
    if (NonEmpty(locale)) {
        const std::string_view name = locale;
        const size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            // Takes the part between the dot and any "@" modifier: in "de_DE.ISO-8859-1@euro" the
            // dot is at 5 and the "@" at 16, giving the ten characters "ISO-8859-1". With no "@",
            // the huge length from npos is cut by substr to the end of the name.
            const std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
            caps.Utf8 = ContainsNoCase(codeset, "utf-8") || ContainsNoCase(codeset, "utf8");
        }
    }
    return caps;
}

// The values must stay in the order of TerminalEnvironment's fields. The getenv pointers are used
// only during this call; the result holds none of them.
TerminalCaps TerminalCapsFromEnvironment() {
    return TerminalCapsFor({std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"),
                            std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")});
}

// Picks the smallest sum of squared differences over red, green and blue. The -1 marks that
// nothing has been compared yet, and on a tie the lower index stays.
int NearestTextColor(uint32_t rgb) {
    int best = 0;
    long best_error = -1;
    for (int color = 0; color < 16; ++color) {
        const uint32_t c = TextColorRgb(color);
        long error = 0;
        for (int shift : {16, 8, 0}) {
            const long d =
                static_cast<long>(rgb >> shift & 255) - static_cast<long>(c >> shift & 255);
            error += d * d;
        }
        if (best_error < 0 || error < best_error) best = color, best_error = error;
    }
    return best;
}

int AnsiColorCode(int text_color, bool foreground) {
    // Text colours count blue, green, cyan, red...; ANSI ones red, green, yellow, blue...
    static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bit 3 selects the bright range and the low three bits go through the table: 9 as foreground
    // is 90 + 4 = 94, and 4 as background is 40 + 1 = 41.
    const int base = (text_color & 8) ? (foreground ? 90 : 100) : (foreground ? 30 : 40);
    return base + Ansi[text_color & 7];
}

// The tests run in order, and the single line pieces and blocks must come before the wide range B4
// to DA, which would otherwise turn BA, C4 and CD into '+'.
char AsciiForCp437(uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
    if (c == 0 || c == 0xFF) return ' ';
    if (c >= 0xB0 && c <= 0xB2) return '#';                 // shades
    if (c == 0xDB || (c >= 0xDC && c <= 0xDF)) return '#';  // blocks
    if (c == 0xB3 || c == 0xBA) return '|';
    if (c == 0xC4 || c == 0xCD) return '-';
    if (c >= 0xB4 && c <= 0xDA) return '+';  // the other box-drawing pieces: corners and joins
    if (c == 0x07 || c == 0xF9 || c == 0xFA) return '.';
    if (c == 0x10 || c == 0x1A || c == 0xAF) return '>';
    if (c == 0x11 || c == 0x1B || c == 0xAE) return '<';
    if (c == 0x18 || c == 0x1E) return '^';
    if (c == 0x19 || c == 0x1F) return 'v';
    if (c == 0xFE) return '#';
    return '?';
}

// Expects zero or more. The digits come out last first, so they are buffered and copied back in
// reverse; the do loop makes 0 give one digit.
void AppendNumber(std::string& out, int value) {
    char buffer[12];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out.push_back(buffer[--n]);
}

// Appends just the parameter, without the escape prefix or the closing "m". 0xFF8000 as a
// true-colour foreground gives "38;2;255;128;0"; without true colour the value must already be a
// palette index.
void AppendColor(std::string& out, int64_t color, bool foreground, bool true_color) {
    out += foreground ? "38;" : "48;";
    if (true_color) {
        out += "2;";
        AppendNumber(out, static_cast<int>(color >> 16 & 255));
        out += ';';
        AppendNumber(out, static_cast<int>(color >> 8 & 255));
        out += ';';
        AppendNumber(out, static_cast<int>(color & 255));
    } else {
        out += "5;";
        AppendNumber(out, static_cast<int>(color));
    }
}

}  // namespace vyx
