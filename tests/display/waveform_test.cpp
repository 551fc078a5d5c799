// The waveform history: bar records from the peak level, scrolling, the colours of the
// top and bottom rows, the title's brightness and the trace colour of new bars.
#include <gtest/gtest.h>

#include "tests/display/mode_rig.h"

namespace vyx {
namespace {

using modetest::ModeRig;
using modetest::ShowsText;

// Starts in graphics mode with an emptied history, so a record that a test finds there comes from
// its own draws.
struct WaveformRig : ModeRig {
    WaveformRig() {
        Disp.EnterGraphics();
        Disp.ResetWaveformHistory();
        Program.DisplayMode = WaveformMode;
    }
    // One block of the history at the given level.
    void Draw(uint16_t peak) {
        // Calls DrawWaveform directly and not UpdateWaveform, which also steps the trace colour.
        // The colour therefore stays as the test set it, however many blocks are drawn.
        Mix.PeakLevel = peak;
        Disp.DrawWaveform();
    }
};

// The pixel row of a bar with the given parts: margin, outer colour, centre colour.
::testing::AssertionResult RowIsBar(const ModeRig& rig, int row, int margin, int outer,
                                    uint8_t outerColor, uint8_t centreColor) {
    for (int x = 0; x < 320; ++x) {
        // Both halves are measured from their own screen edge, 0 to 159, since a bar is symmetric.
        // A margin of 110 with no outer part puts the centre colour on x 110 to 209.
        const int fromEdge = x < 160 ? x : 319 - x;
        const uint8_t want = fromEdge < margin           ? 0
                             : fromEdge < margin + outer ? outerColor
                                                         : centreColor;
        if (rig.Pixel(x, row) != want) {
            return ::testing::AssertionFailure()
                   << "row " << row << " x " << x << " is " << int{rig.Pixel(x, row)}
                   << ", expected " << int{want};
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Waveform, SilenceLeavesEveryBarRowBlack) {
    WaveformRig rig;
    // Scattered pixels of colour 99 make sure that black rows come from the drawing and were not
    // simply black before.
    for (int y = 8; y < 200; ++y)
        for (int x = 0; x < 320; x += 7) rig.SetPixel(x, y, 99);
    rig.Draw(0);
    for (int y = 8; y < 200; ++y) ASSERT_TRUE(RowIsBar(rig, y, 160, 0, 0, 0));
    const WaveformRecord& newest = rig.Disp.Waveform.WaveformHistory[199];
    EXPECT_EQ(newest.Margin, 160);
    EXPECT_EQ(newest.Outer, 0);
    EXPECT_EQ(newest.Inner, 0);
}

TEST(Waveform, RecordsFollowThePeakLevel) {
    // Half the level, rounded down, is the bar's half width. The first 128 units go to Inner, the
    // next 32 to Outer, and the rest of 160 is Margin. Level 258 gives 129, so 128 inner, 1 outer
    // and 31 margin. From 320 on the bar is full.
    const struct {
        uint16_t Peak;
        uint8_t Margin, Outer, Inner;
    } cases[] = {
        {0, 160, 0, 0},    {1, 160, 0, 0},    {2, 159, 0, 1},     {100, 110, 0, 50},
        {256, 32, 0, 128}, {257, 32, 0, 128}, {258, 31, 1, 128},  {319, 1, 31, 128},
        {320, 0, 32, 128}, {321, 0, 32, 128}, {2048, 0, 32, 128},
    };
    for (const auto& c : cases) {
        WaveformRig rig;
        rig.Draw(c.Peak);
        const WaveformRecord& r = rig.Disp.Waveform.WaveformHistory[199];
        EXPECT_EQ(r.Margin, c.Margin) << c.Peak;
        EXPECT_EQ(r.Outer, c.Outer) << c.Peak;
        EXPECT_EQ(r.Inner, c.Inner) << c.Peak;
        EXPECT_EQ(r.Color, 39) << c.Peak;
        EXPECT_EQ(r.Margin + r.Outer + r.Inner, 160) << c.Peak;

        // Moved up to an ordinary row, the bar shows its parts: red outer parts, the
        // centre in the record's colour, 2 pixels per unit.
        for (int k = 0; k < 49; ++k) rig.Draw(0);
        EXPECT_TRUE(RowIsBar(rig, 150, c.Margin, c.Outer, 40, 39)) << c.Peak;
        EXPECT_EQ(rig.Disp.Waveform.WaveformHistory[150].Margin, c.Margin) << c.Peak;
    }
}

TEST(Waveform, FullBarCoversTheWholeRow) {
    WaveformRig rig;
    rig.Draw(320);
    // After 50 more blocks the full bar is on row 199 - 50 = 149.
    for (int k = 0; k < 50; ++k) rig.Draw(0);
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(rig.Pixel(x, 149), 40) << x;
        EXPECT_EQ(rig.Pixel(319 - x, 149), 40) << x;
    }
    for (int x = 32; x < 288; ++x) EXPECT_EQ(rig.Pixel(x, 149), 39) << x;
}

TEST(Waveform, TopAndBottomRowsHaveColoursOfTheirOwn) {
    WaveformRig rig;
    rig.Disp.Scope.TraceColor = 47;
    // 200 blocks replace the whole history, so rows 8 to 199 all show a full bar. Trace colour 47
    // is then expected as the centre of the ordinary rows, and not on rows 8, 9, 10, 198 and 199.
    for (int k = 0; k < 200; ++k) rig.Draw(320);  // every record a full bar
    const struct {
        int Row;
        uint8_t Outer, Centre;
    } cases[] = {{8, 184, 192}, {9, 112, 120}, {10, 4, 2},    {11, 40, 47},
                 {100, 40, 47}, {197, 40, 47}, {198, 14, 14}, {199, 15, 15}};
    for (const auto& c : cases) EXPECT_TRUE(RowIsBar(rig, c.Row, 0, 32, c.Outer, c.Centre));
}

TEST(Waveform, HistoryScrollsUpOneRowPerBlock) {
    WaveformRig rig;
    rig.Draw(100);
    rig.Draw(200);
    rig.Draw(0);
    const std::array<WaveformRecord, 200>& h = rig.Disp.Waveform.WaveformHistory;
    EXPECT_EQ(h[197].Inner, 50);
    EXPECT_EQ(h[198].Inner, 100);
    EXPECT_EQ(h[199].Inner, 0);
    EXPECT_EQ(h[196].Inner, 0);
    // The oldest record falls off the top after 200 blocks.
    for (int k = 0; k < 197; ++k) rig.Draw(0);
    // 3 + 197 blocks have been drawn, so the first record has moved 199 places, from index 199 to
    // 0.
    EXPECT_EQ(h[0].Inner, 50);
    rig.Draw(0);
    EXPECT_EQ(h[0].Inner, 100);
}

TEST(Waveform, RecordsOfTheTitleRowsAreNotDrawn) {
    WaveformRig rig;
    for (int y = 0; y < 8; ++y) rig.SetPixel(3, y, 77);  // left of the title
    // The history entries 0 to 7 now hold full bars too, yet their rows must keep the marks. Row 8
    // is the first one drawn.
    for (int k = 0; k < 200; ++k) rig.Draw(320);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(rig.Pixel(3, y), 77) << y;
    EXPECT_EQ(rig.Pixel(3, 8), 184);
}

TEST(Waveform, ResetEmptiesTheHistory) {
    WaveformRig rig;
    for (int k = 0; k < 30; ++k) rig.Draw(300);
    rig.Disp.ResetWaveformHistory();
    for (const WaveformRecord& r : rig.Disp.Waveform.WaveformHistory) {
        EXPECT_EQ(r.Margin, 160);
        EXPECT_EQ(r.Outer, 0);
        EXPECT_EQ(r.Inner, 0);
        // An emptied record has colour 0, unlike a silent block's record, which still takes the
        // trace colour.
        EXPECT_EQ(r.Color, 0);
    }
}

TEST(Waveform, TitleBrightensWithTheLevel) {
    // The colour is 24 + level div 32, held at 31: level 128 gives 28, 224 gives 31, and 256 would
    // give 32.
    const struct {
        uint16_t Peak;
        uint8_t Color;
    } cases[] = {{0, 24},   {31, 24},  {32, 25},  {128, 28},
                 {224, 31}, {255, 31}, {256, 31}, {2048, 31}};
    for (const auto& c : cases) {
        WaveformRig rig;
        rig.Draw(c.Peak);
        EXPECT_EQ(rig.Disp.Waveform.WaveformTitleColumn, 8);
        EXPECT_TRUE(ShowsText(rig.Vga, 0, 8, "-=VYXPLAY=- waveform mode", c.Color)) << c.Peak;
    }
}

TEST(Waveform, NewBarsTakeTheTraceColourOfTheirBlock) {
    WaveformRig rig;
    // 60 downward zero crossings: the trace colour climbs one step per block.
    std::fill(rig.Mix.MixBuffer.begin(), rig.Mix.MixBuffer.end(), int16_t{0});
    for (int k = 0; k < 60; ++k) {
        rig.Mix.MixBuffer[2 * k] = 10;
        rig.Mix.MixBuffer[2 * k + 1] = -10;
    }
    rig.Mix.PeakLevel = 100;
    // UpdateWaveform draws first and steps the colour afterwards. The three bars therefore get 39,
    // 40 and 41, and 42 is left for the next block.
    for (int k = 0; k < 3; ++k) rig.Disp.UpdateWaveform();
    const std::array<WaveformRecord, 200>& h = rig.Disp.Waveform.WaveformHistory;
    EXPECT_EQ(h[197].Color, 39);
    EXPECT_EQ(h[198].Color, 40);
    EXPECT_EQ(h[199].Color, 41);
    EXPECT_EQ(rig.Disp.Scope.TraceColor, 42);
}

}  // namespace
}  // namespace vyx
