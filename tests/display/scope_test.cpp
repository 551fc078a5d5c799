// The oscilloscope screen: frame colours by level, the titles, the dotted centre line,
// the trace's split vertical runs, the freeze key and the trace colour's drift with the
// zero crossings.
#include <gtest/gtest.h>

#include <set>

#include "tests/display/mode_rig.h"

namespace vyx {
namespace {

using modetest::ModeRig;
using modetest::ShowsText;

constexpr int ImageLeft = 32;
constexpr int ImageTop = 36;
constexpr uint8_t CentreDot = 19;
constexpr uint8_t StartTrace = 39;

struct ScopeRig : ModeRig {
    ScopeRig() {
        Disp.EnterGraphics();
        Mix.CaptureWanted = true;
        Program.DisplayMode = ScopeMode;
    }
    // Screen pixel of image column c and image row r.
    uint8_t ImagePixel(int c, int r) const { return Pixel(ImageLeft + c, ImageTop + r); }
};

// What an image pixel shows where the trace does not pass: the dotted centre line.
uint8_t Background(int column, int row) {
    return row == 64 && column % 2 == 1 ? CentreDot : 0;
}

TEST(Scope, SilenceDrawsAFlatTraceOnTheCentreRowInABlueFrame) {
    ScopeRig rig;
    for (uint8_t& v : rig.Mix.ScopeCapture) v = 64;
    rig.Mix.PeakLevel = 0;
    rig.Disp.DrawScope();

    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 256; ++c) {
            // Column 255 is only reached by runs, so there the dotted line stays.
            const uint8_t want = r == 64 && c < 255 ? StartTrace : Background(c, r);
            ASSERT_EQ(rig.ImagePixel(c, r), want) << c << "," << r;
        }
    }
    for (int x = 32; x <= 287; ++x) {
        EXPECT_EQ(rig.Pixel(x, 35), 1) << x;
        EXPECT_EQ(rig.Pixel(x, 164), 1) << x;
    }
    for (int y = 36; y <= 163; ++y) {
        EXPECT_EQ(rig.Pixel(31, y), 1) << y;
        EXPECT_EQ(rig.Pixel(288, y), 1) << y;
    }
    // The corners are left out.
    EXPECT_EQ(rig.Pixel(31, 35), 0);
    EXPECT_EQ(rig.Pixel(288, 164), 0);
}

TEST(Scope, FrameColourFollowsThePeakLevel) {
    const struct {
        uint16_t Peak;
        uint8_t Color;
    } cases[] = {{0, 1},   {63, 1},   {64, 9},   {127, 9},  {128, 3},
                 {191, 3}, {192, 11}, {255, 11}, {256, 11}, {2048, 11}};
    for (const auto& c : cases) {
        ScopeRig rig;
        rig.Mix.PeakLevel = c.Peak;
        rig.Disp.DrawScope();
        EXPECT_EQ(rig.Pixel(100, 35), c.Color) << c.Peak;
        EXPECT_EQ(rig.Pixel(288, 100), c.Color) << c.Peak;
    }
}

TEST(Scope, TitlesAreWrittenInColoursFromTheTitleColour) {
    ScopeRig rig;
    rig.Disp.Scope.ScopeTitleColor = 12;
    rig.Disp.DrawScope();
    EXPECT_TRUE(ShowsText(rig.Vga, 21, 15, "scope mode", 4));
    EXPECT_TRUE(ShowsText(rig.Vga, 3, 14, "-=VYXPLAY=-", 11));
}

// Neighbouring capture values a and b at the last pair (columns 254 and 255), so no
// other pair draws in either column. The runs are given as first row and count.
TEST(Scope, NeighboursAreJoinedByARunSplitAtHalfHeight) {
    const struct {
        uint8_t A, B;
        int FirstRow254, Count254, FirstRow255, Count255;
    } cases[] = {
        {0, 127, 0, 63, 63, 64},  // a jump: 63 pixels in the first column, 64 in the second
        {127, 0, 63, 64, 0, 63},  // the same jump downward: the halves change columns
        {10, 20, 10, 5, 15, 5},  {20, 10, 15, 5, 10, 5},   {0, 3, 0, 1, 1, 2},
        {60, 61, 60, 1, 0, 0},  // a step of one is a single pixel in the first column
        {61, 60, 60, 1, 0, 0},   {100, 100, 100, 1, 0, 0},  // equal values: one pixel
    };
    for (const auto& c : cases) {
        ScopeRig rig;
        for (int x = 0; x < 255; ++x) rig.Mix.ScopeCapture[x] = c.A;
        rig.Mix.ScopeCapture[255] = c.B;
        rig.Disp.DrawScope();
        for (int r = 0; r < 128; ++r) {
            const bool in254 = r >= c.FirstRow254 && r < c.FirstRow254 + c.Count254;
            const bool in255 = r >= c.FirstRow255 && r < c.FirstRow255 + c.Count255;
            ASSERT_EQ(rig.ImagePixel(254, r), in254 ? StartTrace : Background(254, r))
                << int{c.A} << "->" << int{c.B} << " row " << r;
            ASSERT_EQ(rig.ImagePixel(255, r), in255 ? StartTrace : Background(255, r))
                << int{c.A} << "->" << int{c.B} << " row " << r;
        }
        // The flat part before the pair: one pixel per column on row A.
        EXPECT_EQ(rig.ImagePixel(100, c.A), StartTrace);
    }
}

TEST(Scope, TraceIsDrawnInTheCurrentTraceColourOverAClearedImage) {
    ScopeRig rig;
    for (int x = 0; x < 256; ++x) rig.Mix.ScopeCapture[x] = static_cast<uint8_t>(x % 2 ? 127 : 0);
    rig.Disp.DrawScope();
    rig.Disp.Scope.TraceColor = 45;
    for (uint8_t& v : rig.Mix.ScopeCapture) v = 64;
    rig.Disp.DrawScope();
    // Nothing of the first picture is left.
    EXPECT_EQ(rig.ImagePixel(10, 0), 0);
    EXPECT_EQ(rig.ImagePixel(10, 100), 0);
    EXPECT_EQ(rig.ImagePixel(10, 64), 45);
}

TEST(Scope, FreezeKeysToggleTheFreezeAndAreMarkedDone) {
    const struct {
        KeyPress Key;
        const char* Name;
    } cases[] = {{{'h', 0x23}, "h"}, {{'H', 0x23}, "H"}, {ExtendedKey(scan::Up), "Up arrow"}};
    for (const auto& c : cases) {
        ScopeRig rig;
        rig.Keys.Push(c.Key);
        rig.Disp.UpdateScope();
        EXPECT_TRUE(rig.Disp.ScopeFrozen) << c.Name;
        EXPECT_EQ(rig.Program.LastKey, 0xFF) << c.Name;

        // While frozen the picture stays as it was, whatever the capture shows.
        const uint8_t before = rig.ImagePixel(3, 64);
        for (uint8_t& v : rig.Mix.ScopeCapture) v = 0;
        rig.Disp.UpdateScope();
        EXPECT_EQ(rig.ImagePixel(3, 64), before) << c.Name;
        EXPECT_EQ(rig.ImagePixel(3, 0), 0) << c.Name;

        // The remembered key is not acted on again; the next press resumes drawing.
        EXPECT_TRUE(rig.Disp.ScopeFrozen) << c.Name;
        rig.Keys.Push(c.Key);
        rig.Disp.UpdateScope();
        EXPECT_FALSE(rig.Disp.ScopeFrozen) << c.Name;
        EXPECT_EQ(rig.ImagePixel(3, 0), 0) << "the key is read after the drawing";
        rig.Disp.UpdateScope();
        EXPECT_EQ(rig.ImagePixel(3, 0), StartTrace) << c.Name;
    }
}

TEST(Scope, FreezeSurvivesAWayThroughTheWaveformMode) {
    ScopeRig rig;
    rig.Keys.Push({'H', 0x23});
    rig.Disp.UpdateScope();
    rig.Keys.Push({'W', 0x11});
    rig.Disp.UpdateScope();
    ASSERT_EQ(rig.Program.DisplayMode, WaveformMode);
    rig.Keys.Push({'S', 0x1F});
    rig.Disp.UpdateWaveform();
    ASSERT_EQ(rig.Program.DisplayMode, ScopeMode);
    EXPECT_TRUE(rig.Disp.ScopeFrozen);
    // The screen was cleared by the mode switch and stays empty while frozen.
    rig.Disp.UpdateScope();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(rig.Pixel(x, y), 0) << x << "," << y;
}

TEST(Scope, OtherKeysLeaveTheFreezeAlone) {
    ScopeRig rig;
    rig.Keys.Push(ExtendedKey(scan::Down));
    rig.Disp.UpdateScope();
    EXPECT_FALSE(rig.Disp.ScopeFrozen);
    EXPECT_EQ(rig.Program.LastExtendedKey, scan::Down);
}

// Sets the heard row and runs one scope block.
void BlockAtRow(ScopeRig& rig, uint8_t row) {
    rig.Seq.HeardRowIndex = row;
    rig.Disp.UpdateScope();
}

TEST(Scope, TitleColourChangesOncePerSixteenthRowToANewColour) {
    ScopeRig rig;
    ScopeState& s = rig.Disp.Scope;
    BlockAtRow(rig, 0);  // not armed yet
    EXPECT_EQ(s.ScopeTitleColor, 10);
    EXPECT_EQ(s.PreviousTitleColor, 0);
    for (uint8_t r = 1; r < 16; ++r) BlockAtRow(rig, r);
    BlockAtRow(rig, 16);  // the first multiple of 16 only records the colour
    EXPECT_EQ(s.ScopeTitleColor, 10);
    EXPECT_EQ(s.PreviousTitleColor, 10);

    std::set<uint16_t> seen;
    uint16_t previous = 10;
    for (int turn = 0; turn < 40; ++turn) {
        for (uint8_t r = 17; r < 32; ++r) BlockAtRow(rig, r);
        BlockAtRow(rig, 32);
        const uint16_t color = s.ScopeTitleColor;
        EXPECT_NE(color, previous) << turn;
        EXPECT_GE(color, 9);
        EXPECT_LE(color, 15);
        // Further blocks on the same row keep the colour.
        BlockAtRow(rig, 32);
        EXPECT_EQ(s.ScopeTitleColor, color) << turn;
        EXPECT_TRUE(ShowsText(rig.Vga, 21, 15, "scope mode", static_cast<uint8_t>(color - 8)));
        EXPECT_TRUE(ShowsText(rig.Vga, 3, 14, "-=VYXPLAY=-", static_cast<uint8_t>(23 - color)));
        seen.insert(color);
        previous = color;
    }
    EXPECT_EQ(seen.size(), 7u) << "all seven colours turn up";
}

TEST(Scope, TitleColoursRepeatFromRunToRun) {
    auto sequence = [] {
        ScopeRig rig;
        std::vector<uint16_t> colors;
        for (int turn = 0; turn < 10; ++turn) {
            BlockAtRow(rig, 1);
            BlockAtRow(rig, 0);
            colors.push_back(rig.Disp.Scope.ScopeTitleColor);
        }
        return colors;
    };
    EXPECT_EQ(sequence(), sequence());
}

// Fills the mix block with `crossings` downward zero crossings.
void MixWithCrossings(Mixer& mix, int crossings) {
    std::fill(mix.MixBuffer.begin(), mix.MixBuffer.end(), int16_t{0});
    for (int k = 0; k < crossings; ++k) {
        mix.MixBuffer[2 * k] = 100;
        mix.MixBuffer[2 * k + 1] = -100;
    }
}

TEST(TraceColor, TargetFollowsTheZeroCrossings) {
    const struct {
        int Crossings;
        uint16_t Target;
    } cases[] = {{0, 39}, {3, 39}, {4, 40}, {7, 40}, {8, 41}, {49, 51}, {50, 52}, {383, 52}};
    for (const auto& c : cases) {
        ModeRig rig(modetest::SongWithSamples(1), 2);  // 768-sample blocks
        MixWithCrossings(rig.Mix, c.Crossings);
        rig.Disp.StepTraceColor();
        EXPECT_EQ(rig.Mix.ZeroCrossingCount, c.Crossings);
        EXPECT_EQ(rig.Disp.Scope.TraceTarget, c.Target) << c.Crossings;
    }
}

TEST(TraceColor, MovesOneStepPerBlockTowardsTheTarget) {
    ModeRig rig(modetest::SongWithSamples(1), 2);
    MixWithCrossings(rig.Mix, 60);
    for (int block = 1; block <= 16; ++block) {
        rig.Disp.StepTraceColor();
        EXPECT_EQ(rig.Disp.Scope.TraceColor, std::min(39 + block, 52)) << block;
    }
    MixWithCrossings(rig.Mix, 20);  // 20 x 200 div 768 = 5: target 44
    for (int block = 1; block <= 10; ++block) {
        rig.Disp.StepTraceColor();
        EXPECT_EQ(rig.Disp.Scope.TraceColor, std::max(52 - block, 44)) << block;
    }
}

TEST(TraceColor, ScopeBlockStepsTheColourAfterDrawing) {
    ScopeRig rig;
    MixWithCrossings(rig.Mix, 100);
    for (uint8_t& v : rig.Mix.ScopeCapture) v = 64;
    rig.Disp.UpdateScope();
    EXPECT_EQ(rig.ImagePixel(0, 64), 39) << "drawn before the step";
    EXPECT_EQ(rig.Disp.Scope.TraceColor, 40);
    rig.Disp.UpdateScope();
    EXPECT_EQ(rig.ImagePixel(0, 64), 40);
}

}  // namespace
}  // namespace vyx
