// What the terminal and the locale allow the terminal back end to send: how many
// colours (none under NO_COLOR or on a terminal without them), whether glyphs may go
// out as UTF-8 or must be plain ASCII, and whether the terminal can place the cursor
// at all. Worked out from the environment once, when the back end opens.
#pragma once

#include <cstdint>
#include <string>

namespace vyx {

enum class TerminalColors : uint8_t { None, Ansi16, Palette256, TrueColor };

struct TerminalCaps {
    TerminalColors Colors = TerminalColors::Palette256;
    bool Utf8 = true;
    bool Addressable = true;  // false for TERM=dumb: no screen can be drawn there
    bool operator==(const TerminalCaps&) const = default;
};

struct TerminalEnvironment {
    const char* Term = nullptr;
    const char* ColorTerm = nullptr;
    const char* NoColor = nullptr;
    const char* LcAll = nullptr;
    const char* LcCtype = nullptr;
    const char* Lang = nullptr;
};

TerminalCaps TerminalCapsFor(const TerminalEnvironment& environment);
TerminalCaps TerminalCapsFromEnvironment();

// The index (0-15, text attribute order) of the text colour nearest to a colour.
int NearestTextColor(uint32_t rgb);
// The SGR colour number of a text colour (0-15) on a 16-colour terminal, foreground
// (30-37, 90-97) or background (40-47, 100-107).
int AnsiColorCode(int text_color, bool foreground);
// Writes a number in decimal, and an SGR colour parameter (38;... foreground,
// 48;... background): 2;R;G;B for a 0xRRGGBB colour, or 5;N for an xterm index.
void AppendNumber(std::string& out, int value);
void AppendColor(std::string& out, int64_t color, bool foreground, bool true_color);
// A plain ASCII stand-in for a code page 437 character, for a locale without UTF-8.
char AsciiForCp437(uint8_t character);

}  // namespace vyx
