// The sample details screen: the static frame and headings, the fixed columns of each
// sample, the per-block instance, rate, volume and position columns, and scrolling.
#include <gtest/gtest.h>

#include <utility>

#include "tests/display/mode_rig.h"

namespace vyx {
namespace {

using modetest::ModeRig;
using modetest::SongWithSamples;
using modetest::UnitStep;

// An 80-cell row from runs of (character, count).
std::string Runs(std::initializer_list<std::pair<int, int>> runs) {
    std::string row;
    // The pairs hold int because the box characters lie above 127 and would be a narrowing error
    // as signed char in a braced list. The cast brings them back to char for the string.
    for (const auto& [character, count] : runs) row.append(count, static_cast<char>(character));
    return row;
}

// Sets the display mode and draws the screen in the constructor, so a test starts from a finished
// frame. Mixer fields set afterwards reach the screen through a call to UpdateSampleDetails, which
// the tests make once the fields are filled.
struct DetailsRig : ModeRig {
    explicit DetailsRig(const SongBuilder& song) : ModeRig(song) {
        Program.DisplayMode = SampleDetailsMode;
        Disp.DrawSampleDetailsScreen();
    }
    // One block with a cursor key pressed.
    void BlockWithKey(uint8_t scan) {
        // The key has to be in the queue before the update, which is where the scrolling tests
        // expect it to be taken and acted on.
        Keys.Push(ExtendedKey(scan));
        Disp.UpdateSampleDetails();
    }
};

TEST(SampleDetails, ScreenHasTheFrameAndHeadings) {
    DetailsRig rig(SongWithSamples(19));
    const std::string title = "VYXPLAY Sample Details";
    EXPECT_EQ(rig.TextAt(29, 0, 22), title);
    for (int c = 0; c < 80; ++c) {
        // The 22 characters of the title start at column 29, so columns 29 to 50 are title and 51
        // is the first cell after it. Outside it a cell must have attribute 0 as well as a space.
        const bool inTitle = c >= 29 && c < 51;
        EXPECT_EQ(rig.Screen.Attribute(c, 0), inTitle ? 11 : 0) << c;
        if (!inTitle) {
            EXPECT_EQ(rig.Screen.Character(c, 0), ' ') << c;
        }
    }

    // The run lengths add up to 80. The corners and junctions fall on columns 0, 3, 9, 15, 21, 23,
    // 29, 33 and 79, which are the bar columns checked further down.
    const std::string top = Runs({{0xDA, 1},
                                  {0xC4, 2},
                                  {0xC2, 1},
                                  {0xC4, 5},
                                  {0xC2, 1},
                                  {0xC4, 5},
                                  {0xC2, 1},
                                  {0xC4, 5},
                                  {0xC2, 1},
                                  {0xC4, 1},
                                  {0xC2, 1},
                                  {0xC4, 5},
                                  {0xC2, 1},
                                  {0xC4, 3},
                                  {0xC2, 1},
                                  {0xC4, 45},
                                  {0xBF, 1}});
    ASSERT_EQ(top.size(), 80u);
    // Derives the other two frame lines from the top one, so the column layout is written once.
    // The row comes in by value and top stays intact. The three tests run in sequence on the same
    // cell, so a replacement must not equal a character that a later test looks for; none of the
    // values passed here does.
    auto with = [](std::string row, int left, int junction, int right) {
        for (char& c : row) {
            if (c == static_cast<char>(0xDA)) c = static_cast<char>(left);
            if (c == static_cast<char>(0xC2)) c = static_cast<char>(junction);
            if (c == static_cast<char>(0xBF)) c = static_cast<char>(right);
        }
        return row;
    };
    EXPECT_EQ(rig.TextAt(0, 1, 80), top);
    EXPECT_EQ(rig.TextAt(0, 3, 80), with(top, 0xC3, 0xC5, 0xB4));
    EXPECT_EQ(rig.TextAt(0, 23, 80), with(top, 0xC0, 0xC1, 0xD9));
    for (int row : {1, 3, 23}) {
        for (int c = 0; c < 80; ++c) EXPECT_EQ(rig.Screen.Attribute(c, row), 10) << row << "," << c;
    }

    // The heading row: bars in colour 10, headings in colour 12, the rest left black.
    const std::string headings =
        "\xB3no\xB3size \xB3 len \xB3loops\xB3i\xB3"
        "freq \xB3vol\xB3 playing position...";
    // The literal is split before "freq" because a hex escape takes in every hex digit that
    // follows, and the f would become part of \xB3. The joined text is 54 characters long and ends
    // at column 53.
    EXPECT_EQ(rig.TextAt(0, 2, static_cast<int>(headings.size())), headings);
    for (size_t c = 0; c < headings.size(); ++c) {
        const uint8_t want = headings[c] == '\xB3' ? 10 : 12;
        EXPECT_EQ(rig.Screen.Attribute(static_cast<int>(c), 2), want) << c;
    }
    // With 54 heading characters, the 25 cells from column 54 to 78 must be blank. Column 79 is
    // left out because it holds the right bar.
    EXPECT_EQ(
        rig.TextAt(static_cast<int>(headings.size()), 2, 79 - static_cast<int>(headings.size())),
        std::string(79 - headings.size(), ' '));
    EXPECT_EQ(rig.Screen.Character(79, 2), 0xB3);
    EXPECT_EQ(rig.Screen.Attribute(79, 2), 10);

    // An empty table row (sample rows keep their frame between the columns).
    const std::string empty = Runs({{0xB3, 1},
                                    {' ', 2},
                                    {0xB3, 1},
                                    {' ', 5},
                                    {0xB3, 1},
                                    {' ', 5},
                                    {0xB3, 1},
                                    {' ', 5},
                                    {0xB3, 1},
                                    {' ', 1},
                                    {0xB3, 1},
                                    {' ', 5},
                                    {0xB3, 1},
                                    {' ', 3},
                                    {0xB3, 1},
                                    {' ', 45},
                                    {0xB3, 1}});
    // Rows 4 to 22 are the 19 sample rows, between the frame lines on rows 3 and 23.
    for (int c : {0, 3, 9, 15, 21, 23, 29, 33, 79}) {
        for (int row = 4; row <= 22; ++row) EXPECT_EQ(rig.Screen.Character(c, row), 0xB3);
    }
    // Row 10 belongs to sample 7, so its left columns hold numbers. From the bar at column 23 on
    // there are 57 cells, and with nothing sounding they must match the empty row.
    EXPECT_EQ(rig.TextAt(23, 10, 57), empty.substr(23));

    // 19 samples need no hint line.
    EXPECT_EQ(rig.TextAt(0, 24, 80), std::string(80, ' '));
}

TEST(SampleDetails, HintLineFromTwentySamplesOn) {
    DetailsRig rig(SongWithSamples(20));
    const std::string hint = "more than 19 samples. use cursor keys up/down to scroll.";
    EXPECT_EQ(rig.TextAt(2, 24, static_cast<int>(hint.size())), hint);
    // The mask keeps the foreground colour, the low four bits of a text attribute, and leaves the
    // upper bits out of the comparison.
    EXPECT_EQ(rig.Screen.Attribute(2, 24) & 0x0F, 3);
}

TEST(SampleDetails, FixedColumnsShowSizesLengthsAndLoops) {
    SongBuilder b;
    // The second argument is the loop start that appears in the loops column. std::nullopt gives a
    // dash, which must stay distinct from a loop start of 0, as in the fourth sample.
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(7, 1), 2, {UnitStep}));  // loops
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(10, 1), std::nullopt, {UnitStep}));
    b.AddSample(SampleFromCodes({}, std::nullopt, {UnitStep}));                   // no data
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(65535, 2), 0, {UnitStep}));  // longest
    PatternSpec p;
    p.Rows.resize(1);
    b.Order.push_back(b.AddPattern(p));
    DetailsRig rig(b);

    // The size column is half the length rounded up: 7 gives 4, 10 gives 5 and 65535 gives 32768.
    // Sample n stands on row n + 3, and the colours alternate between 11 and 10 down the rows.
    const struct {
        int Row;
        const char *Number, *Size, *Length, *Loop;
        uint8_t Attribute;
    } cases[] = {
        {4, " 1", "    4", "    7", "    2", 11},
        {5, " 2", "    5", "   10", "  -  ", 10},
        {6, " 3", "    0", "    0", "  -  ", 11},
        {7, " 4", "32768", "65535", "    0", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.TextAt(1, c.Row, 2), c.Number);
        EXPECT_EQ(rig.TextAt(4, c.Row, 5), c.Size) << c.Number;
        EXPECT_EQ(rig.TextAt(10, c.Row, 5), c.Length) << c.Number;
        EXPECT_EQ(rig.TextAt(16, c.Row, 5), c.Loop) << c.Number;
        for (int col : {1, 4, 10, 16})
            EXPECT_EQ(rig.Screen.Attribute(col, c.Row) & 0x0F, c.Attribute);
    }
    EXPECT_EQ(rig.TextAt(1, 8, 2), "  ") << "no row beyond the last sample";
}

TEST(SampleDetails, InstanceCountColumn) {
    // The count has one cell, so 10 to 15 appear as the letters A to F and 16 as a star. Zero
    // leaves the cell blank instead of showing a 0.
    const struct {
        uint8_t Count;
        char Shown;
    } cases[] = {{0, ' '}, {1, '1'}, {3, '3'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, '*'}};
    for (const auto& c : cases) {
        DetailsRig rig(SongWithSamples(2));
        // The mixer's per-sample arrays are indexed by sample number, counted from 1, so index 2
        // feeds row 5.
        rig.Mix.SampleVoiceCount[2] = c.Count;
        rig.Disp.UpdateSampleDetails();
        EXPECT_EQ(rig.Screen.Character(22, 5), static_cast<uint8_t>(c.Shown)) << int{c.Count};
        EXPECT_EQ(rig.Screen.Attribute(22, 5) & 0x0F, 10) << int{c.Count};
    }
}

TEST(SampleDetails, RateAndVolumeColumnsWhileTheSampleSounds) {
    // Four volume steps change the shown number by a factor of four: 12, 8 and 4 give 96, 24 and
    // 6. Rates above 99999 are held there to fit five digits. Volume 0 blanks both fields, even
    // though a rate of 22050 is still set.
    const struct {
        uint8_t Volume;
        uint32_t Rate;
        const char *Frequency, *Shown;
    } cases[] = {
        {15, 22050, "22050", "255"},  {1, 5, "    5", "  2"},       {8, 99999, "99999", " 24"},
        {12, 100000, "99999", " 96"}, {4, 1234567, "99999", "  6"}, {0, 22050, "     ", "   "},
    };
    for (const auto& c : cases) {
        DetailsRig rig(SongWithSamples(1));
        rig.Mix.SampleVolumeNow[1] = c.Volume;
        rig.Mix.SampleRateHz[1] = c.Rate;
        rig.Disp.UpdateSampleDetails();
        EXPECT_EQ(rig.TextAt(24, 4, 5), c.Frequency) << int{c.Volume} << " " << c.Rate;
        EXPECT_EQ(rig.TextAt(30, 4, 3), c.Shown) << int{c.Volume} << " " << c.Rate;
        EXPECT_EQ(rig.Screen.Attribute(24, 4) & 0x0F, 11);
    }
}

TEST(SampleDetails, PositionBarFollowsThePlayPosition) {
    // The filled cells are position x 46 div length, at most 45. 50 of 100 gives 23, 1 of 3 gives
    // 15, and 46 of 46 would give 46 but is cut to 45. The 65535 case has a product far beyond 16
    // bits. The colour follows the volume, and at volume 0 the cells are still written, in
    // attribute 0.
    const struct {
        uint16_t Length, Position;
        uint8_t Volume;
        int Filled;
        uint8_t Attribute;
    } cases[] = {
        {46, 0, 15, 0, 11},    {46, 1, 15, 1, 11},       {46, 23, 14, 23, 11},
        {46, 45, 4, 45, 1},    {46, 46, 2, 45, 1},       {100, 50, 9, 23, 2},
        {100, 99, 12, 45, 10}, {65535, 65534, 6, 45, 9}, {3, 1, 0, 15, 0},
    };
    for (const auto& c : cases) {
        DetailsRig rig(SongWithSamples(1, {c.Length}));
        rig.Mix.SamplePositionNow[1] = c.Position;
        rig.Mix.SampleVolumeNow[1] = c.Volume;
        rig.Disp.UpdateSampleDetails();
        // The bar covers columns 34 to 78. Cells beyond the filled part must be spaces yet carry
        // the same attribute as the filled ones.
        for (int k = 0; k < 45; ++k) {
            const uint8_t want = k < c.Filled ? 0xCD : ' ';
            ASSERT_EQ(rig.Screen.Character(34 + k, 4), want)
                << c.Length << "/" << c.Position << " " << k;
            ASSERT_EQ(rig.Screen.Attribute(34 + k, 4), c.Attribute)
                << c.Length << "/" << c.Position;
        }
        EXPECT_EQ(rig.Screen.Character(79, 4), 0xB3) << "the frame stays";
        EXPECT_EQ(rig.Disp.Cells.CellCount, 1) << "the next single text is still written";
    }
}

TEST(SampleDetails, SampleWithoutDataGetsNoBar) {
    // A length of 0 cannot be a divisor for the bar, so sample 1 must be passed over even at
    // volume 15. Sample 2, updated in the same call, shows that the rows after it are still
    // handled.
    DetailsRig rig(SongWithSamples(2, {0, 8}));
    rig.Mix.SampleVolumeNow[1] = 15;
    rig.Mix.SampleVolumeNow[2] = 15;
    rig.Mix.SamplePositionNow[2] = 4;
    rig.Disp.UpdateSampleDetails();
    for (int k = 0; k < 45; ++k) {
        EXPECT_EQ(rig.Screen.Character(34 + k, 4), ' ');
        EXPECT_EQ(rig.Screen.Attribute(34 + k, 4), 10) << "the frame row's attribute stays";
    }
    EXPECT_EQ(rig.Screen.Character(34 + 22, 5), 0xCD);  // 4 x 46 div 8 = 23 cells
    EXPECT_EQ(rig.Screen.Character(34 + 23, 5), ' ');
}

TEST(SampleDetails, SixtyThreeSamplesScrollBetweenOneAndFortyFive) {
    DetailsRig rig(SongWithSamples(63));
    // The last useful top is 63 - 19 + 1 = 45, reached on press 44. The six presses after that
    // check that the list stops there.
    for (int press = 1; press <= 50; ++press) {
        rig.BlockWithKey(scan::Down);
        EXPECT_EQ(rig.Disp.SampleDetails.SampleListTop, std::min(1 + press, 45)) << press;
        // 0xFF marks the key as done, and this is expected also for presses that no longer move
        // the list.
        EXPECT_EQ(rig.Program.LastExtendedKey, 0xFF);
    }
    EXPECT_EQ(rig.TextAt(1, 4, 2), "45");
    EXPECT_EQ(rig.TextAt(1, 22, 2), "63");
    EXPECT_EQ(rig.TextAt(10, 22, 5), "  126");
    EXPECT_EQ(rig.Screen.Attribute(1, 4) & 0x0F, 11);

    for (int press = 1; press <= 50; ++press) {
        rig.BlockWithKey(scan::Up);
        EXPECT_EQ(rig.Disp.SampleDetails.SampleListTop, std::max(45 - press, 1)) << press;
    }
    EXPECT_EQ(rig.TextAt(1, 4, 2), " 1");
    EXPECT_EQ(rig.TextAt(1, 22, 2), "19");

    // The place is kept when the screen is drawn again.
    rig.BlockWithKey(scan::Down);
    rig.BlockWithKey(scan::Down);
    rig.Disp.DrawSampleDetailsScreen();
    EXPECT_EQ(rig.TextAt(1, 4, 2), " 3");
}

TEST(SampleDetails, FewSamplesDoNotScroll) {
    // 19 samples fill the 19 rows exactly, so the top has nowhere to go from 1. The Down key is
    // still consumed.
    DetailsRig rig(SongWithSamples(19));
    rig.BlockWithKey(scan::Down);
    EXPECT_EQ(rig.Disp.SampleDetails.SampleListTop, 1);
    EXPECT_EQ(rig.Program.LastExtendedKey, 0xFF);
    rig.BlockWithKey(scan::Up);
    EXPECT_EQ(rig.Disp.SampleDetails.SampleListTop, 1);
    EXPECT_EQ(rig.TextAt(1, 22, 2), "19");
}

// A song whose first row starts looped sample 1 at pitch 1.0 on `channels` channels.
SongBuilder SampleOnChannels(int channels) {
    SongBuilder b;
    // The loop from 0 keeps the sample sounding however many blocks are rendered. Without it the
    // 200 values could run out before the screen is updated.
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(200, 1), 0, {UnitStep}));
    PatternSpec p;
    p.Rows.resize(8);
    for (int c = 0; c < channels; ++c) p.Rows[0][c] = Cell::Note(1, 0, 15);
    b.Order.push_back(b.AddPattern(p));
    return b;
}

TEST(SampleDetails, ShowsWhatTheMixerPlays) {
    const struct {
        int Channels;
        char Shown;
    } cases[] = {{1, '1'}, {3, '3'}, {15, 'F'}, {16, '*'}};
    for (const auto& c : cases) {
        // Here the mixer fills the per-sample fields itself by rendering, where the tests above
        // write them by hand.
        DetailsRig rig(SampleOnChannels(c.Channels));
        rig.Mix.RenderBlock();
        rig.Mix.RenderBlock();
        rig.Disp.UpdateSampleDetails();
        EXPECT_EQ(rig.Screen.Character(22, 4), static_cast<uint8_t>(c.Shown)) << c.Channels;
        // Pitch 1.0 is written for 22050 Hz output, so the sample plays at 22050 Hz.
        EXPECT_EQ(rig.TextAt(24, 4, 5), "22050") << c.Channels;
        EXPECT_EQ(rig.TextAt(30, 4, 3), "255") << c.Channels;
        // The first bar cell needs a position of at least 5 in this sample: 4 x 46 div 200 is 0, 5
        // x 46 div 200 is 1.
        EXPECT_EQ(rig.Screen.Character(34, 4), 0xCD) << c.Channels;
    }
}

TEST(SampleDetails, FinishedOneShotSampleShowsBlankFields) {
    SongBuilder b;
    // With no loop start the 20 values are used up within the two rendered blocks, so the count,
    // rate, volume and bar must all be blank again.
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(20, 1), std::nullopt, {UnitStep}));
    PatternSpec p;
    p.Rows.resize(8);
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    b.Order.push_back(b.AddPattern(p));
    DetailsRig rig(b);
    rig.Mix.RenderBlock();
    rig.Mix.RenderBlock();
    rig.Disp.UpdateSampleDetails();
    EXPECT_EQ(rig.Screen.Character(22, 4), ' ');
    EXPECT_EQ(rig.TextAt(24, 4, 5), "     ");
    EXPECT_EQ(rig.TextAt(30, 4, 3), "   ");
    EXPECT_EQ(rig.TextAt(34, 4, 45), std::string(45, ' '));
}

}  // namespace
}  // namespace vyx
