// Spot checks of the generated fonts and the code page 437 tables.
#include "platform/console/fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyx {
namespace {

// A glyph drawn as rows of '#' and '.', bit 7 on the left.
std::vector<std::string> Picture(const uint8_t* rows, int count) {
    std::vector<std::string> out;
    for (int y = 0; y < count; ++y) {
        std::string line;
        for (int x = 0; x < 8; ++x) line.push_back((rows[y] >> (7 - x)) & 1 ? '#' : '.');
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> Small(int character) { return Picture(&Font8x8[character * 8], 8); }

TEST(Font8x8, CodePage437PlacesComeFromTheSecondFont) {
    // Cent sign: in the font's own order this place holds a slashed o.
    EXPECT_EQ(Small(0x9B), (std::vector<std::string>{
                               "...##...",
                               "...##...",
                               ".######.",
                               "##......",
                               "##......",
                               ".######.",
                               "...##...",
                               "...##...",
                           }));
    // Right guillemet (the font's own order has a currency sign here).
    EXPECT_EQ(Small(0xAF), (std::vector<std::string>{
                               "........",
                               "##..##..",
                               ".##..##.",
                               "..##..##",
                               ".##..##.",
                               "##..##..",
                               "........",
                               "........",
                           }));
    // Yen sign: two arms meeting above a stem with two bars.
    std::vector<std::string> yen = Small(0x9D);
    EXPECT_EQ(yen[0], ".##..##.");
    EXPECT_EQ(yen[2], "..####..");
    EXPECT_EQ(yen[3], ".######.");
    EXPECT_EQ(yen[7], "...##...");
}

TEST(Font8x8, KnownGlyphs) {
    EXPECT_EQ(Small(0xDB), std::vector<std::string>(8, "########"));
    EXPECT_EQ(Small(' '), std::vector<std::string>(8, "........"));
    std::vector<std::string> a = Small('A');
    EXPECT_EQ(a[3], "#######.");  // the cross bar
    EXPECT_EQ(a[7], "........");  // the baseline row below the letter
}

TEST(Font8x16, KnownGlyphs) {
    EXPECT_EQ(Picture(&Font8x16[0xDB * 16], 16), std::vector<std::string>(16, "########"));
    EXPECT_EQ(Picture(&Font8x16[0x00], 16), std::vector<std::string>(16, "........"));
    std::vector<std::string> a = Picture(&Font8x16['A' * 16], 16);
    EXPECT_EQ(a[2], "...#....");  // the apex
    EXPECT_EQ(a[7], "#######.");  // the cross bar
    EXPECT_EQ(a[12], "........");
    // Lower half block: the top eight rows empty, the bottom eight full.
    std::vector<std::string> half = Picture(&Font8x16[0xDC * 16], 16);
    EXPECT_EQ(half[0], "........");
    EXPECT_EQ(half[15], "########");
}

TEST(Cp437, UnicodeTable) {
    struct Case {
        uint8_t byte;
        char32_t code_point;
    };
    const Case cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'},
        {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {'A', U'A'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x9B, U'\u00A2'}, {0x9D, U'\u00A5'}, {0xAF, U'\u00BB'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'},
        {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFA, U'\u00B7'}, {0xF9, U'\u2219'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUnicode[c.byte], c.code_point) << "byte " << int(c.byte);
        if (c.byte != 0) {
            EXPECT_EQ(UnicodeToCp437(c.code_point), c.byte);
        }
    }
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // the euro sign is not in code page 437
}

TEST(Cp437, NoByteBecomesAControlCode) {
    for (int b = 0; b < 256; ++b) {
        char32_t cp = Cp437ToUnicode[b];
        EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << "byte " << b;
    }
}

TEST(Cp437, Utf8Conversion) {
    EXPECT_EQ(Cp437ToUtf8("A\x01\xDB\xE1"), "A\xE2\x98\xBA\xE2\x96\x88\xC3\x9F");
}

}  // namespace
}  // namespace vyx
