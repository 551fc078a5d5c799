// The VGA screen: mode switches, the DAC ports, the default palette and the BIOS
// string service in mode 13h.
#include "platform/console/vga_screen.h"

#include <gtest/gtest.h>

#include "platform/console/fonts.h"

namespace vyx {
namespace {

// Drives a VgaScreen built over a TextScreen and checks the resulting palette, pixels and text
// state directly. The text member must stay declared before vga, because members are initialised
// in declaration order and vga is built from it. Every test first enters GraphicsMode, which loads
// the default palette and clears the pixels, then acts through the ports, the pixel array or
// WriteString. The two screens share state: entering TextMode resets the cells and cursor of text,
// while a string drawn in graphics must leave that cursor alone.
struct VgaFixture : ::testing::Test {
    TextScreen text;
    VgaScreen vga{text};

    // The palette is one flat array with three bytes per entry, red first, so entry 7 occupies
    // bytes 21 to 23.
    std::array<uint8_t, 3> Entry(int index) const {
        return {vga.Palette[index * 3], vga.Palette[index * 3 + 1], vga.Palette[index * 3 + 2]};
    }
};

TEST_F(VgaFixture, DefaultPaletteHasThePublishedValues) {
    struct Case {
        int index;
        std::array<uint8_t, 3> rgb;
    };
    // Components are six bits wide, so 0x3F is full intensity. The rows sample the sixteen text
    // colours, the grey ramp from 16 to 31, and the blocks of 72 entries that start at 32, 104 and
    // 176.
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00}},   {1, {0x00, 0x00, 0x2A}},   {6, {0x2A, 0x15, 0x00}},  // brown
        {7, {0x2A, 0x2A, 0x2A}},   {8, {0x15, 0x15, 0x15}},   {14, {0x3F, 0x3F, 0x15}},
        {15, {0x3F, 0x3F, 0x3F}},  {16, {0x00, 0x00, 0x00}},  {17, {0x05, 0x05, 0x05}},
        {31, {0x3F, 0x3F, 0x3F}},  {32, {0x00, 0x00, 0x3F}},  {40, {0x3F, 0x00, 0x00}},
        {48, {0x00, 0x3F, 0x00}},  {56, {0x1F, 0x1F, 0x3F}},  {104, {0x00, 0x00, 0x1C}},
        {176, {0x00, 0x00, 0x10}}, {247, {0x0B, 0x0C, 0x10}},
    };
    vga.SetMode(GraphicsMode);
    for (const Case& c : cases) EXPECT_EQ(Entry(c.index), c.rgb) << "entry " << c.index;
    // Three blocks of 72 entries from 32 on end at 247, which leaves the last eight entries black.
    for (int i = 248; i < 256; ++i) EXPECT_EQ(Entry(i), (std::array<uint8_t, 3>{0, 0, 0})) << "entry " << i;
}

TEST_F(VgaFixture, DacPortsWriteEntriesInOrderWithAutoIncrement) {
    vga.SetMode(GraphicsMode);
    vga.OutPort(vga_port::PixelMask, 0xFF);
    vga.OutPort(vga_port::WriteIndex, 254);
    // Nine bytes fill three entries, so the third one runs past entry 255.
    const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
    for (uint8_t v : values) vga.OutPort(vga_port::Data, v);
    EXPECT_EQ(Entry(254), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(Entry(255), (std::array<uint8_t, 3>{4, 5, 6}));
    // The index wraps to 0, and only six bits of a component count.
    EXPECT_EQ(Entry(0), (std::array<uint8_t, 3>{7, 8, 0x3F}));
    EXPECT_EQ(vga.PixelMask, 0xFF);

    // A new index starts a new entry from its red component.
    vga.OutPort(vga_port::WriteIndex, 10);
    vga.OutPort(vga_port::Data, 9);
    vga.OutPort(vga_port::WriteIndex, 11);
    vga.OutPort(vga_port::Data, 10);
    // If the component count survived the index change, the second byte would land in the green of
    // entry 11, Palette[34], instead of its red at 33.
    EXPECT_EQ(vga.Palette[30], 9);
    EXPECT_EQ(vga.Palette[33], 10);

    vga.OutPort(vga_port::ReadIndex, 254);
    EXPECT_EQ(vga.InPort(vga_port::Data), 1);
    EXPECT_EQ(vga.InPort(vga_port::Data), 2);
}

TEST_F(VgaFixture, SettingMode13hClearsAndRestoresEveryTime) {
    vga.SetMode(GraphicsMode);
    vga.Pixels[1234] = 77;
    vga.OutPort(vga_port::WriteIndex, 7);
    vga.OutPort(vga_port::Data, 0);
    // The mode does not change here, so skipping the work for an unchanged mode would leave the
    // pixel and the zeroed red component behind.
    vga.SetMode(GraphicsMode);
    EXPECT_EQ(vga.Pixels[1234], 0);
    EXPECT_EQ(Entry(7), (std::array<uint8_t, 3>{0x2A, 0x2A, 0x2A}));
}

TEST_F(VgaFixture, SettingMode3ClearsTheTextScreen) {
    vga.SetMode(GraphicsMode);
    text.SetCell(5, 5, 'x', 0x4E);
    text.CursorX = 10;
    text.CursorStart = CursorHiddenStart;
    vga.SetMode(TextMode);
    EXPECT_FALSE(vga.InGraphics());
    EXPECT_EQ(text.Character(5, 5), ' ');
    EXPECT_EQ(text.Attribute(5, 5), DefaultAttribute);
    EXPECT_EQ(text.CursorX, 0);
    EXPECT_TRUE(text.CursorVisible());
}

// True when pixel (x, y) of the 8x8 cell at a character position shows bit x of
// row y of the glyph in the given colour, and the background otherwise.
::testing::AssertionResult CellShows(const VgaScreen& vga, int row, int column, uint8_t character, uint8_t color,
                                     uint8_t background) {
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // A glyph is eight bytes, one per row, with its leftmost pixel in the top bit: x = 0
            // tests bit 7 and x = 7 tests bit 0.
            bool set = (Font8x8[character * 8 + y] >> (7 - x)) & 1;
            uint8_t pixel = vga.Pixels[(row * 8 + y) * GraphicsWidth + column * 8 + x];
            if (pixel != (set ? color : background)) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " of cell " << column << ","
                                                     << row << " is " << int(pixel);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(VgaFixture, BiosStringWrapsPastColumn39) {
    vga.SetMode(GraphicsMode);
    // A position away from both ends of the string, so that a reset cursor would show as well as
    // an advanced one.
    text.CursorX = 12;
    text.CursorY = 7;
    vga.WriteString(0, 38, 5, "ABC");
    EXPECT_TRUE(CellShows(vga, 0, 38, 'A', 5, 0));
    EXPECT_TRUE(CellShows(vga, 0, 39, 'B', 5, 0));
    EXPECT_TRUE(CellShows(vga, 1, 0, 'C', 5, 0));
    // The cursor is not moved.
    EXPECT_EQ(text.CursorX, 12);
    EXPECT_EQ(text.CursorY, 7);
}

TEST_F(VgaFixture, BiosStringLeavesUnsetPixelsAlone) {
    vga.SetMode(GraphicsMode);
    // A nonzero background, because zeros written for the unset glyph bits would not show on a
    // cleared screen.
    vga.Pixels.fill(9);
    vga.WriteString(3, 4, 255, "\x01");
    EXPECT_TRUE(CellShows(vga, 3, 4, 0x01, 255, 9));
    EXPECT_EQ(vga.Pixels[0], 9);
}

TEST_F(VgaFixture, BiosStringStopsAtTheBottom) {
    vga.SetMode(GraphicsMode);
    vga.WriteString(24, 39, 3, "\xDB\xDB");
    EXPECT_TRUE(CellShows(vga, 24, 39, 0xDB, 3, 0));
    int lit = 0;
    for (uint8_t p : vga.Pixels) lit += p != 0;
    EXPECT_EQ(lit, 64);  // only the first block was drawn
}

}  // namespace
}  // namespace vyx
