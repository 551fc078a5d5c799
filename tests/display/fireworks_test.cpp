// The fireworks screen: glyph capture from the BIOS font, the colour ramps, placing
// glyphs on the grid, drawing and fading lit cells, note starts and the mode entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/display/mode_rig.h"

namespace vyx {
namespace {

using modetest::ModeRig;
using modetest::SongWithSamples;
using modetest::UnitStep;

// The code page 437 character of each sample's glyph, sample 1 first.
constexpr uint8_t SampleCharacters[63] = {
    0x03, 0x02, 0x01, 0x04, 0x05, 0x06, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
    0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F, 0x21, 0x23, 0x24, 0x2A, 0x2B, 0x7F, 0x91, 0x92,
    0x9C, 0x9D, 0x9F, 0xE0, 0xE4, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xF0, 0xF4, 0xF5, 0xF7,
    0xFB, 0xFE, 0xE1, 0xEF, 0xEE, 0xE6, 0xE5, 0xE2, 0xAC, 0x9E, 0xA5, 0x40, 0xAF, 0xD8, 0xFE};

// Pixel (x, y) of a font character as a captured glyph byte.
uint8_t FontPixel(uint8_t character, int x, int y) {
    // Bit 7 of a font byte is the leftmost pixel, so x = 0 tests 0x80 and x = 7 tests 0x01. The
    // result is 0xFF or 0 to match the form of the captured bytes, which lets the tests compare
    // the two directly.
    return (Font8x8[character * 8 + y] & (0x80 >> x)) ? 0xFF : 0x00;
}

// The constructor enters the mode, so a test starts with its glyphs captured and a dark grid.
// Tests that need to disturb the state before entry use ModeRig and enter by themselves. The
// default song has 8 samples, which gives bitmaps to glyphs 0 to 7 only.
struct FireworksRig : ModeRig {
    explicit FireworksRig(const SongBuilder& song = SongWithSamples(8)) : ModeRig(song) {
        Disp.EnterFireworks();
    }
    // A cell takes two neighbouring bytes, brightness first: cell 41 has its brightness in byte 82
    // and its glyph in byte 83. Both accessors return references, so tests can also plant cells
    // through them.
    uint8_t& Brightness(int cell) { return Disp.Fireworks.FireworksGrid[2 * cell]; }
    uint8_t& Glyph(int cell) { return Disp.Fireworks.FireworksGrid[2 * cell + 1]; }
    // Only brightness tells whether a cell is lit, because the glyph number stays behind after a
    // fade. The 1000 cells are 40 columns by 25 rows of 8 x 8 pixels.
    int LitCells() const {
        int lit = 0;
        for (int n = 0; n < 1000; ++n) lit += Disp.Fireworks.FireworksGrid[2 * n] > 0;
        return lit;
    }
};

TEST(Fireworks, GlyphsAreCapturedFromTheFont) {
    // The counts sit around the 40 characters that fit on one row: 40 just fills it, 41 needs a
    // second one, and 63 uses the whole character table.
    for (int samples : {1, 8, 40, 41, 63}) {
        FireworksRig rig(SongWithSamples(samples));
        const std::vector<uint8_t>& bitmaps = rig.Disp.Fireworks.GlyphBitmaps;
        // A shorter vector would be read past its end in the loops below, so a wrong size has to
        // stop the test here.
        ASSERT_EQ(bitmaps.size(), static_cast<size_t>(samples) * 64);
        for (int g = 0; g < samples; ++g) {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    ASSERT_EQ(bitmaps[g * 64 + y * 8 + x], FontPixel(SampleCharacters[g], x, y))
                        << samples << " samples, glyph " << g << " (" << x << ", " << y << ")";
                }
            }
        }
    }
}

TEST(Fireworks, GlyphsFromFortyOneOnComeFromTheSecondCharacterRow) {
    FireworksRig rig(SongWithSamples(41));
    // Sample 41's character was written at character row 1, column 0, in colour 255.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t want = FontPixel(SampleCharacters[40], x, y) ? 255 : 0;
            EXPECT_EQ(rig.Pixel(x, 8 + y), want) << x << "," << y;
            EXPECT_EQ(rig.Disp.Fireworks.GlyphBitmaps[40 * 64 + y * 8 + x], FontPixel(0xEA, x, y));
        }
    }
    // The captured text stays invisible: colour 255 is black and left alone.
    EXPECT_EQ(rig.Vga.Palette[255 * 3], 0);
    EXPECT_EQ(rig.Vga.Palette[255 * 3 + 1], 0);
    EXPECT_EQ(rig.Vga.Palette[255 * 3 + 2], 0);
}

// With no samples the bitmap vector is empty, and both the update and the drawing must cope with
// that.
TEST(Fireworks, SongWithoutSamplesCapturesNothing) {
    FireworksRig rig(SongWithSamples(0));
    EXPECT_TRUE(rig.Disp.Fireworks.GlyphBitmaps.empty());
    rig.Disp.UpdateFireworks();
    // A cell whose glyph has no bitmap is drawn as an empty cell.
    rig.Brightness(0) = 22;
    rig.Glyph(0) = 5;
    // The marker colour shows that the cell really is painted black. A cell of brightness 0 would
    // leave the 77 standing, as DarkCellsAreNotDrawn checks.
    rig.SetPixel(3, 3, 77);
    rig.Disp.DrawFireworks();
    EXPECT_EQ(rig.Pixel(3, 3), 0);
}

TEST(Fireworks, PaletteHoldsEightRamps) {
    ModeRig rig(SongWithSamples(1));
    rig.Disp.EnterGraphics();
    // A wrong mask is set on purpose, so that the check below can only pass if setting the palette
    // restores it to 0xFF.
    rig.Vga.PixelMask = 0x0F;
    rig.Disp.SetFireworksPalette();
    EXPECT_EQ(rig.Vga.PixelMask, 0xFF);

    // Red, green and blue of each ramp per step k.
    const int shapes[8][3] = {{3, 0, 0}, {0, 3, 0}, {0, 3, 3}, {3, 0, 3},
                              {3, 3, 0}, {1, 1, 3}, {3, 3, 1}, {3, 1, 2}};
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 32; ++k) {
            const int entry = 32 * r + k;
            for (int component = 0; component < 3; ++component) {
                // Only steps 0 to 21 belong to a ramp; steps 22 to 31 must keep the default
                // colours. The factor 3 reaches 3 * 21 = 63, the largest value of a 6-bit DAC
                // component. Step 21 of ramp 5 is therefore (21, 21, 63).
                const uint8_t want = k < 22 ? static_cast<uint8_t>(shapes[r][component] * k)
                                            : VgaDefaultPalette[entry * 3 + component];
                EXPECT_EQ(rig.Vga.Palette[entry * 3 + component], want)
                    << "ramp " << r << " step " << k << " component " << component;
            }
        }
    }
    // The brightest pink and pale blue, as the ramps end.
    EXPECT_EQ(rig.Vga.Palette[(7 * 32 + 21) * 3 + 0], 63);
    EXPECT_EQ(rig.Vga.Palette[(7 * 32 + 21) * 3 + 1], 21);
    EXPECT_EQ(rig.Vga.Palette[(7 * 32 + 21) * 3 + 2], 42);
    EXPECT_EQ(rig.Vga.Palette[(5 * 32 + 21) * 3 + 2], 63);
}

TEST(Fireworks, PaletteEntryGoesThroughTheDacPorts) {
    ModeRig rig(SongWithSamples(1));
    rig.Disp.SetPaletteEntry(10, 20, 30, 200);
    EXPECT_EQ(rig.Vga.Palette[200 * 3], 10);
    EXPECT_EQ(rig.Vga.Palette[200 * 3 + 1], 20);
    EXPECT_EQ(rig.Vga.Palette[200 * 3 + 2], 30);
    // The DAC's write index has moved on to the next entry.
    EXPECT_EQ(rig.Vga.InPort(vga_port::WriteIndex), 201);
}

TEST(Fireworks, EntrySetsUpTheMode) {
    ModeRig rig(SongWithSamples(12));
    // Grid and pixels are filled with rubbish first, since the zero checks after the entry would
    // prove nothing on fresh memory.
    rig.Disp.Fireworks.FireworksGrid.fill(9);
    rig.Vga.Pixels.fill(3);
    rig.Disp.EnterFireworks();
    EXPECT_EQ(rig.Program.DisplayMode, FireworksMode);
    EXPECT_TRUE(rig.Disp.GraphicsActive);
    EXPECT_TRUE(rig.Vga.InGraphics());
    for (uint8_t byte : rig.Disp.Fireworks.FireworksGrid) ASSERT_EQ(byte, 0);
    EXPECT_EQ(rig.Disp.Fireworks.GlyphBitmaps.size(), 12u * 64);
    EXPECT_EQ(rig.Vga.Palette[21 * 3], 63) << "the red ramp is loaded";
    EXPECT_EQ(rig.Pixel(200, 100), 0) << "the screen was cleared";
}

TEST(Fireworks, PlaceGlyphLightsAFreeCell) {
    FireworksRig rig;
    // PlaceGlyph takes a sample number counted from 1 and stores the glyph counted from 0, so 5
    // becomes glyph 4.
    rig.Disp.PlaceGlyph(5);
    ASSERT_EQ(rig.LitCells(), 1);
    for (int n = 0; n < 1000; ++n) {
        if (rig.Brightness(n) == 0) continue;
        EXPECT_EQ(rig.Brightness(n), 22);
        EXPECT_EQ(rig.Glyph(n), 4);
    }

    // With only cells 0 to 99 free, the glyph lands on one of them.
    FireworksRig busy;
    for (int n = 100; n < 1000; ++n) {
        busy.Brightness(n) = 7;
        busy.Glyph(n) = 1;
    }
    // Cells are picked at random, so a free one must still be likely within the tries. Before the
    // last placement 89 of the 100 cells are taken and 11 are left. If a placement took over a lit
    // cell, the total would stay below 900 + 90.
    for (int k = 0; k < 90; ++k) busy.Disp.PlaceGlyph(3);
    for (int n = 100; n < 1000; ++n) ASSERT_EQ(busy.Brightness(n), 7) << n;
    EXPECT_EQ(busy.LitCells(), 990) << "every placement found a free cell";
}

TEST(Fireworks, FullGridTakesOverTheLastCellTried) {
    FireworksRig rig;
    for (int n = 0; n < 1000; ++n) {
        rig.Brightness(n) = 5;
        rig.Glyph(n) = 0;
    }
    // The generator's next 4000 cell numbers, from a copy of its state.
    DisplayRandom copy = rig.Disp.Random;
    uint32_t last = 0;
    for (int k = 0; k < 4000; ++k) last = copy.Below(1000);

    rig.Disp.PlaceGlyph(8);
    for (int n = 0; n < 1000; ++n) {
        if (n == static_cast<int>(last)) {
            EXPECT_EQ(rig.Brightness(n), 22);
            EXPECT_EQ(rig.Glyph(n), 7);
        } else {
            ASSERT_EQ(rig.Brightness(n), 5) << n;
            ASSERT_EQ(rig.Glyph(n), 0) << n;
        }
    }
    // Exactly 4000 numbers were drawn.
    EXPECT_EQ(rig.Disp.Random.Below(1000), copy.Below(1000));
}

TEST(Fireworks, LitCellsShowTheirGlyphInTheRampColour) {
    // The colour is 32 * (glyph % 8) + brightness - 1. Glyph 9 at brightness 22 falls in ramp 1
    // and gives 32 + 21 = 53.
    const struct {
        int Cell;
        uint8_t Glyph, Brightness, Color;
    } cases[] = {
        {0, 0, 22, 21},      // ramp 0, brightest
        {41, 9, 22, 53},     // ramp 1: 32 + 21
        {999, 7, 1, 224},    // ramp 7, the black first entry
        {520, 62, 10, 201},  // glyph 62 uses ramp 6: 192 + 9
    };
    for (const auto& c : cases) {
        FireworksRig rig(SongWithSamples(63));
        // Cells are numbered row by row, 40 to a row. Cell 999 is column 39 of row 24, with its
        // top left pixel at (312, 192).
        const int left = 8 * (c.Cell % 40);
        const int top = 8 * (c.Cell / 40);
        // The cell is filled with a foreign colour, so the test also catches background pixels
        // that are skipped instead of set to 0.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) rig.SetPixel(left + x, top + y, 77);
        rig.Brightness(c.Cell) = c.Brightness;
        rig.Glyph(c.Cell) = c.Glyph;
        rig.Disp.DrawFireworks();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t want = FontPixel(SampleCharacters[c.Glyph], x, y) ? c.Color : 0;
                ASSERT_EQ(rig.Pixel(left + x, top + y), want)
                    << c.Cell << " (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(Fireworks, DarkCellsAreNotDrawn) {
    FireworksRig rig;
    rig.SetPixel(100, 100, 77);  // cell 12 x 12
    rig.Disp.DrawFireworks();
    EXPECT_EQ(rig.Pixel(100, 100), 77);
}

// The three cells cover an ordinary step, the step to dark, and a cell already at 0, which must
// stay there and not wrap round to 255.
TEST(Fireworks, FadeDarkensLitCellsByOneStep) {
    FireworksRig rig;
    rig.Brightness(0) = 22;
    rig.Glyph(0) = 3;
    rig.Brightness(500) = 1;
    rig.Glyph(500) = 6;
    rig.Brightness(999) = 0;
    rig.Disp.FadeFireworks();
    EXPECT_EQ(rig.Brightness(0), 21);
    EXPECT_EQ(rig.Brightness(500), 0);
    EXPECT_EQ(rig.Brightness(999), 0);
    EXPECT_EQ(rig.Glyph(0), 3);
    EXPECT_EQ(rig.Glyph(500), 6);
}

// Sample counts from 1, with 0 for none. TriggerAfter tells a consumed start (0) from one left
// pending (1).
struct ChannelCase {
    const char* Name;
    bool Enabled;
    uint8_t Trigger, Sample, Volume;
    int Channel;
    int Lit;
    uint8_t TriggerAfter;
};

// A start is consumed on an enabled channel even when volume 0 or a missing sample means no glyph.
// Muted channels and those above the highest keep their trigger. Several pending starts light one
// glyph and are cleared together.
TEST(Fireworks, NoteStartsOnAudibleChannelsLightGlyphs) {
    const ChannelCase cases[] = {
        {"audible note", true, 1, 2, 15, 0, 1, 0},
        {"several starts in one block", true, 3, 2, 15, 0, 1, 0},
        {"volume 0", true, 1, 2, 0, 0, 0, 0},
        {"no sample", true, 1, 0, 15, 0, 0, 0},
        {"muted channel", false, 1, 2, 15, 0, 0, 1},
        {"no trigger", true, 0, 2, 15, 0, 0, 0},
        {"above the highest channel", true, 1, 2, 15, 4, 0, 1},
    };
    for (const ChannelCase& c : cases) {
        FireworksRig rig;
        // The highest channel is itself included, so channel 4 is the first one the update must
        // leave alone.
        rig.Song->HighestChannel = 3;
        rig.Mix.ChannelEnabled[c.Channel] = c.Enabled;
        rig.Seq.ChannelTrigger[c.Channel] = c.Trigger;
        rig.Mix.ChannelSampleNow[c.Channel] = c.Sample;
        rig.Mix.ChannelVolumeNow[c.Channel] = c.Volume;
        rig.Disp.UpdateFireworks();
        EXPECT_EQ(rig.LitCells(), c.Lit) << c.Name;
        EXPECT_EQ(rig.Seq.ChannelTrigger[c.Channel], c.TriggerAfter) << c.Name;
        for (int n = 0; n < 1000; ++n) {
            // Drawn at 22 in this block, then faded once.
            if (rig.Brightness(n) > 0) {
                EXPECT_EQ(rig.Brightness(n), 21) << c.Name;
                EXPECT_EQ(rig.Glyph(n), 1) << c.Name;
            }
        }
    }
}

// Glyphs are lit per channel and not merged per sample. The second placement finds the first cell
// lit and moves on to another.
TEST(Fireworks, TwoChannelsWithOneSampleLightTwoGlyphs) {
    FireworksRig rig;
    rig.Song->HighestChannel = 1;
    for (int c = 0; c < 2; ++c) {
        rig.Seq.ChannelTrigger[c] = 1;
        rig.Mix.ChannelSampleNow[c] = 4;
        rig.Mix.ChannelVolumeNow[c] = 9;
    }
    rig.Disp.UpdateFireworks();
    EXPECT_EQ(rig.LitCells(), 2);
}

TEST(Fireworks, AGlyphFadesToBlackOverTwentyTwoBlocks) {
    FireworksRig rig;
    rig.Song->HighestChannel = 0;
    // The first update consumes this trigger, so the other 21 only draw and fade the same cell.
    rig.Seq.ChannelTrigger[0] = 1;
    rig.Mix.ChannelSampleNow[0] = 3;  // glyph 2: ramp 2
    rig.Mix.ChannelVolumeNow[0] = 15;
    int cell = -1;
    for (int block = 0; block < 22; ++block) {
        rig.Disp.UpdateFireworks();
        // The cell is chosen at random, so it is looked up once, after the first update, while its
        // brightness is still 21.
        if (cell < 0) {
            for (int n = 0; n < 1000; ++n)
                if (rig.Brightness(n) > 0) cell = n;
        }
        ASSERT_GE(cell, 0);
        // The block's picture was drawn at brightness 22 - block.
        const uint8_t shown = static_cast<uint8_t>(64 + 22 - block - 1);
        bool found = false;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t p = rig.Pixel(8 * (cell % 40) + x, 8 * (cell / 40) + y);
                EXPECT_TRUE(p == 0 || p == shown) << block;
                found |= p == shown;
            }
        EXPECT_TRUE(found) << block;
    }
    EXPECT_EQ(rig.LitCells(), 0);
    // The last picture used the ramp's first entry, which is black.
    EXPECT_EQ(rig.Vga.Palette[64 * 3], 0);
    EXPECT_EQ(rig.Vga.Palette[64 * 3 + 1], 0);
    EXPECT_EQ(rig.Vga.Palette[64 * 3 + 2], 0);
}

TEST(Fireworks, KeysAreTakenOnlyWhenTheRowChanges) {
    FireworksRig rig;
    // The key '0' switches channel 0 off. Until the row changes it must stay in the buffer, so
    // both the channel state and the buffer size are checked on each side.
    rig.Keys.Push(KeyPress{'0', 0x0B});
    rig.Loop.RowChanged = false;
    rig.Disp.UpdateFireworks();
    EXPECT_TRUE(rig.Mix.ChannelEnabled[0]);
    EXPECT_EQ(rig.Keys.Size(), 1u);
    rig.Loop.RowChanged = true;
    rig.Disp.UpdateFireworks();
    EXPECT_FALSE(rig.Mix.ChannelEnabled[0]);
    EXPECT_EQ(rig.Keys.Size(), 0u);
}

TEST(Fireworks, PlayingSongLightsGlyphsForItsNotes) {
    SongBuilder b;
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(400, 1), 0, {UnitStep}));
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(400, 1), 0, {UnitStep}));
    PatternSpec p;
    p.Rows.resize(8);
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    p.Rows[0][1] = Cell::Note(2, 0, 15);
    p.Rows[0][2] = Cell::Note(2, 0, 0);  // silent: no glyph
    b.Order.push_back(b.AddPattern(p));
    FireworksRig rig(b);
    // Here the triggers, samples and volumes come from playing a block, not from the test, so the
    // block must be rendered before the update reads them.
    rig.Mix.RenderBlock();
    rig.Disp.UpdateFireworks();
    EXPECT_EQ(rig.LitCells(), 2);
    // One counter for each of the song's two samples; the glyph number is used directly as the
    // index.
    int glyphs[2] = {0, 0};
    for (int n = 0; n < 1000; ++n)
        if (rig.Brightness(n) > 0) ++glyphs[rig.Glyph(n)];
    EXPECT_EQ(glyphs[0], 1);
    EXPECT_EQ(glyphs[1], 1);
    // Channel 2 lit nothing, yet its start at volume 0 must be consumed as well.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rig.Seq.ChannelTrigger[c], 0) << c;
}

}  // namespace
}  // namespace vyx
