// What the environment lets the terminal back end send: colours, character set, and
// whether a screen can be drawn at all.
#include "platform/host_video/terminal_caps.h"

#include <gtest/gtest.h>

#include "platform/host_video/render.h"

namespace vyx {
namespace {

// TerminalCapsFor turns a few environment values into three answers: the colour form, whether
// UTF-8 can be sent, and whether a screen can be drawn. The table lists the values in field order,
// with a null pointer for a variable that is not set. The second test covers the conversions for
// terminals with fewer abilities, from RGB to the sixteen text colours, from those to colour
// codes, and from code page 437 to ASCII.
TEST(TerminalCaps, FromTheEnvironment) {
    using C = TerminalColors;
    struct Case {
        TerminalEnvironment Env;
        TerminalCaps Caps;
    };
    // A non-empty NO_COLOR beats truecolor, and so does a vt terminal, while linux is raised by it
    // from 16 colours. UTF-8 is assumed unless the locale names another character set, so "C"
    // keeps it. An empty LC_ALL counts as unset, and LC_CTYPE decides.
    const Case cases[] = {
        {{"xterm-256color"}, {C::Palette256, true, true}},
        {{"xterm"}, {C::Palette256, true, true}},
        {{nullptr}, {C::Palette256, true, true}},
        {{"xterm-256color", "truecolor"}, {C::TrueColor, true, true}},
        {{"tmux-256color", "24bit"}, {C::TrueColor, true, true}},
        {{"linux"}, {C::Ansi16, true, true}},
        {{"xterm-color"}, {C::Ansi16, true, true}},
        {{"linux", "truecolor"}, {C::TrueColor, true, true}},
        {{"vt100"}, {C::None, true, true}},
        {{"vt220", "truecolor"}, {C::None, true, true}},
        {{"dumb"}, {C::None, true, false}},
        {{"xterm", "truecolor", "1"}, {C::None, true, true}},
        {{"xterm", nullptr, ""}, {C::Palette256, true, true}},  // NO_COLOR empty: colours
        {{"xterm", nullptr, nullptr, nullptr, nullptr, "de_DE.ISO-8859-1"},
         {C::Palette256, false, true}},
        {{"xterm", nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8"}, {C::Palette256, true, true}},
        {{"xterm", nullptr, nullptr, nullptr, nullptr, "en_US.utf8@euro"},
         {C::Palette256, true, true}},
        {{"xterm", nullptr, nullptr, nullptr, nullptr, "C"}, {C::Palette256, true, true}},
        // LC_ALL before LC_CTYPE before LANG.
        {{"xterm", nullptr, nullptr, "en_US.ISO-8859-15", "en_US.UTF-8", "en_US.UTF-8"},
         {C::Palette256, false, true}},
        {{"xterm", nullptr, nullptr, "", "ru_RU.KOI8-R", "en_US.UTF-8"},
         {C::Palette256, false, true}},
        {{"xterm", nullptr, nullptr, nullptr, "en_US.UTF-8", "ru_RU.KOI8-R"},
         {C::Palette256, true, true}},
    };
    for (const Case& c : cases) {
        const TerminalCaps caps = TerminalCapsFor(c.Env);
        // Streaming a null character pointer is undefined, hence the "-".
        EXPECT_EQ(caps, c.Caps) << (c.Env.Term ? c.Env.Term : "-") << " "
                                << (c.Env.Lang ? c.Env.Lang : "-");
    }
}

TEST(TerminalCaps, SixteenColoursAndAscii) {
    for (int color = 0; color < 16; ++color)
        EXPECT_EQ(NearestTextColor(TextColorRgb(color)), color);
    EXPECT_EQ(AnsiColorCode(0, true), 30);
    // The text colours have blue in bit 0 and red in bit 2, ANSI the reverse: 1 becomes 30 + 4,
    // and 4 as a background 40 + 1.
    EXPECT_EQ(AnsiColorCode(1, true), 34);   // blue
    EXPECT_EQ(AnsiColorCode(4, false), 41);  // red
    EXPECT_EQ(AnsiColorCode(6, true), 33);   // brown as yellow
    // Bright colours start at 90, or 100 for backgrounds: 14 is 8 + 6, and 6 maps to 3, giving 93.
    EXPECT_EQ(AnsiColorCode(14, true), 93);  // yellow
    EXPECT_EQ(AnsiColorCode(15, false), 107);
    const std::string box = "\xC9\xCD\xD1\xBB\xBA\xB3\xC8\xBC\xDB\xB1 Az\xE1\x01";
    std::string ascii;
    // One character per byte keeps the columns aligned. The cast matters where char is signed, as
    // C9 would be negative.
    for (char c : box) ascii += AsciiForCp437(static_cast<uint8_t>(c));
    EXPECT_EQ(ascii, "+-++||++## Az??");
}

}  // namespace
}  // namespace vyx
