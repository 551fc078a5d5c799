// The main information screen and the instructions screen, cell by cell: the static
// drawing, the date and name variants, the level meter, the CPU indicator, the rates
// and bars, the pattern statistics, the message records, and the screen of a built
// song after some blocks have played.
#include <gtest/gtest.h>

#include "tests/display/display_rig.h"

namespace vyx {
namespace {

using test::DisplayRig;
using test::ToneSong;

// Builds text from character codes. Box characters above 0x7F can be listed as plain numbers this
// way, and a letter after one cannot be swallowed by a hex escape, as the C of "\xC4C" would be.
std::string Bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

// Checks text and colours separately, cell by cell. Columns and rows count from 1 in Text,
// Attribute and AttributesAre.
TEST(DrawMainScreen, StaticScreenOfABuiltSong) {
    // Two positions of 16 rows of half a second: 16 s at every rate.
    const SongBuilder builder = ToneSong(4, 2, 16, 11025);
    DisplayRig rig(builder, 4);
    rig.Program.SongFileName = "TEST.VYX";
    // Set by hand, since the length shown beside the time and the average data rate both come from
    // this value. At 16 seconds they are "0:16" and the file size divided by 16.
    rig.Program.SongSeconds = 16;
    rig.Disp.PrepareStartScreen();

    EXPECT_EQ(rig.Text(16, 1, 11), "-=VYXPLAY=-");
    EXPECT_TRUE(rig.AttributesAre(16, 1, 11, 4));
    EXPECT_EQ(rig.Text(27, 1, 7), " v0.05\xE1");
    EXPECT_TRUE(rig.AttributesAre(27, 1, 7, 3));
    EXPECT_EQ(rig.Text(13, 2, 21), "Song Name: Test Tune ");
    EXPECT_TRUE(rig.AttributesAre(13, 2, 20, 9));
    EXPECT_EQ(rig.Text(14, 3, 16), "Composer: Tester");
    EXPECT_EQ(rig.Text(18, 4, 19), "Date: March 5, 1996");
    EXPECT_TRUE(rig.AttributesAre(18, 4, 19, 9));
    EXPECT_EQ(rig.Text(44, 4, 5), "Loop:");
    EXPECT_EQ(rig.Text(18, 5, 31), "Sequencer:               1 - 2 ");
    EXPECT_TRUE(rig.AttributesAre(18, 5, 30, 2));
    // With looping switched off, the word "deactivated" stands in these eleven cells, so blanks
    // are the sign that looping is on.
    EXPECT_EQ(rig.Text(41, 6, 11), std::string(11, ' ')) << "looping is on";
    EXPECT_EQ(rig.Text(20, 6, 9), "Pattern: ");
    EXPECT_EQ(rig.Text(16, 7, 13), "Pattern Row: ");
    EXPECT_EQ(rig.Text(12, 8, 23), "Offset In Patterndata: ");
    EXPECT_TRUE(rig.AttributesAre(12, 8, 22, 3));
    EXPECT_EQ(rig.Text(13, 9, 21), "Pattern Size (Bytes):");
    EXPECT_EQ(rig.Text(2, 10, 32), "Pattern Header & Tables (Bytes):");
    EXPECT_EQ(rig.Text(3, 11, 31), "Position in Patterndata (Byte):");
    EXPECT_EQ(rig.Text(3, 12, 32), "Avg. Bits/Row:       Bytes/Sec: ");
    EXPECT_EQ(rig.Text(16, 13, 18), "Event Flags Bytes:");
    EXPECT_TRUE(rig.AttributesAre(16, 13, 18, 8));
    EXPECT_EQ(rig.Text(2, 14, 6), "Ratio:");
    EXPECT_TRUE(rig.AttributesAre(2, 14, 6, 8));
    EXPECT_EQ(rig.Text(12, 14, 22), "Pure Music Data Bytes:");
    EXPECT_TRUE(rig.AttributesAre(12, 14, 22, 7));

    // The time, its heading and the song's length.
    EXPECT_EQ(rig.Text(42, 11, 11), Bytes({0xC4, 0xCD}) + " Time: " + Bytes({0xCD, 0xC4}));
    // The part before the slash is still blank. The elapsed time is written later, by the updates.
    EXPECT_EQ(rig.Text(41, 12, 12), "      / 0:16");
    EXPECT_TRUE(rig.AttributesAre(42, 11, 11, 2));

    // The rails around the message line.
    for (int row : {16, 18}) {
        EXPECT_EQ(rig.Text(41, row, 40), std::string(40, '\xC4')) << row;
        EXPECT_EQ(rig.Attribute(41, row), 4);
        EXPECT_EQ(rig.Attribute(42, row), 6);
        // The colours run inward from both ends: one cell of 4, one of 6, then 36 cells of 12,
        // which makes the 40 cells of the rail.
        EXPECT_TRUE(rig.AttributesAre(43, row, 36, 12));
        EXPECT_EQ(rig.Attribute(79, row), 6);
        EXPECT_EQ(rig.Attribute(80, row), 4);
    }
    // The empty level meter, its ticks and its scale.
    EXPECT_EQ(rig.Text(41, 19, 39), std::string(36, '\xB0') + " dB");
    EXPECT_TRUE(rig.AttributesAre(41, 19, 36, 3));
    EXPECT_TRUE(rig.AttributesAre(77, 19, 3, 2));
    const std::string bar = "\xB3";
    // A tick stands in every sixth cell, and one cell is worth one decibel. Column 70 is 0 dB, so
    // column 46 is -24 and column 76 is +6, matching the scale on the row below.
    EXPECT_EQ(rig.Text(41, 20, 36), "     " + bar + "     " + bar + "     " + bar + "     " + bar +
                                        "     " + bar + "     " + bar);
    for (int column : {46, 52, 58, 64}) EXPECT_EQ(rig.Attribute(column, 20), 2) << column;
    EXPECT_EQ(rig.Attribute(70, 20), 6);
    EXPECT_EQ(rig.Attribute(76, 20), 4);
    EXPECT_EQ(rig.Text(41, 21, 38), "    -24   -18   -12   -6     0     +6 ");
    EXPECT_TRUE(rig.AttributesAre(41, 21, 29, 2));
    EXPECT_TRUE(rig.AttributesAre(70, 21, 6, 6));
    EXPECT_TRUE(rig.AttributesAre(76, 21, 3, 4));

    // The volume, the rates and the instructions hint.
    EXPECT_EQ(rig.Text(41, 22, 40), "(V)olume Att.: -8.5 dB   (I)nstructions ");
    EXPECT_TRUE(rig.AttributesAre(41, 22, 14, 3));
    EXPECT_TRUE(rig.AttributesAre(56, 22, 8, 3));
    EXPECT_TRUE(rig.AttributesAre(66, 22, 14, 7));
    EXPECT_EQ(rig.Text(41, 23, 30), "Mixing at 44100 Hz, 8 Bit Mono");
    const size_t fileSize = builder.Bytes().size();
    // Adding half of the 16 seconds before dividing rounds to the nearest whole number. A file of
    // 1000 bytes would give 1008 / 16 = 63 for the exact 62.5.
    const std::string rate = std::to_string((fileSize + 8) / 16);
    EXPECT_EQ(rig.Text(41, 24, 26 + rate.size() + 8),
              "Effective Avg. Data Rate: " + rate + " Bytes/s");
    EXPECT_EQ(rig.Text(41, 14, 38), "Sample Data Processing Rate:       K/s");
    EXPECT_TRUE(rig.AttributesAre(41, 14, 38, 9));

    // The file statistics of the left half.
    const size_t patternData = builder.PatternData().size();
    // The song's two patterns are equally large, so the biggest, the smallest and the average size
    // are all half of the pattern data.
    const std::string lines[] = {
        "File: TEST.VYX  " + std::to_string(fileSize) + " Bytes",
        "Message Block: 0 Bytes",
        "Patterndata Size Total: " + std::to_string(patternData) + " Bytes",
        "Biggest Pattern: " + std::to_string(patternData / 2) + " Bytes",
        "Smallest Pattern: " + std::to_string(patternData / 2) + " Bytes",
        "Average Pattern Size: " + std::to_string(patternData / 2) + " Bytes",
        "Pitch Tables Size: 12 Bytes",
        "Sample Data: 64 Bytes",
        "Patterndata Progress:",
    };
    for (int k = 0; k < 9; ++k) {
        const std::string& line = lines[k];
        // One column more than the line is compared. The blank there shows that a number has no
        // extra digit behind it.
        EXPECT_EQ(rig.Text(1, 16 + k, static_cast<int>(line.size()) + 1), line + " ") << k;
        EXPECT_TRUE(rig.AttributesAre(1, 16 + k, static_cast<int>(line.size()), k < 8 ? 8 : 7))
            << k;
    }
}

// Draws the frames on an empty screen and compares five distinct rows of 28 cells. The upper box
// belongs to the samples and the lower one, joined to its right end, to the channels.
TEST(DrawChannelBoxes, FramesAndLetters) {
    DisplayRig rig;
    rig.Disp.DrawChannelBoxes();
    const std::string rows[] = {
        Bytes({0xC9, 0xCD, 0xCD, 0xD1, 'S',  0xCD, 0xD1, 'A',  0xCD, 0xD1, 'M',  0xCD, 0xD1, 'P',
               0xCD, 0xD1, 'L',  0xCD, 0xD1, 'E',  0xCD, 0xD1, 'S',  0xCD, 0xD1, 0xCD, 0xCD, 0xBB}),
        Bytes({0xBA, ' ',  ' ', 0xB3, ' ',  ' ', 0xB3, ' ',  ' ', 0xB3, ' ',  ' ', 0xB3, ' ',
               ' ',  0xB3, ' ', ' ',  0xB3, ' ', ' ',  0xB3, ' ', ' ',  0xB3, ' ', ' ',  0xBA}),
        Bytes({0xC8, 0xCD, 0xCD, 0xD8, 0xCD, 0xCD, 0xD8, 0xCD, 0xCD, 0xD8, 0xCD, 0xCD, 0xD8, 0xCD,
               0xCD, 0xD8, 0xCD, 0xCD, 0xD8, 0xCD, 0xCD, 0xD8, 0xCD, 0xCD, 0xD8, 0xCD, 0xCD, 0xB9}),
        Bytes({' ', ' ',  ' ', 0xB3, ' ',  ' ', 0xB3, ' ',  ' ', 0xB3, ' ',  ' ', 0xB3, ' ',
               ' ', 0xB3, ' ', ' ',  0xB3, ' ', ' ',  0xB3, ' ', ' ',  0xB3, ' ', ' ',  0xBA}),
        Bytes({' ',  ' ',  ' ', 0xC0, 'C',  0xC4, 0xC1, 'H',  0xC4, 0xC1, 'A',  0xC4, 0xC1, 'N',
               0xC4, 0xC1, 'N', 0xC4, 0xC1, 'E',  0xC4, 0xC1, 'L',  0xC4, 0xC1, 'S',  0xC4, 0xBD}),
    };
    // Screen row for each entry of rows. Rows 8 and 11 repeat the contents of rows 2 and 10 and
    // are compared after the loop.
    const int screenRows[] = {1, 2, 9, 10, 12};
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(rows[k].size(), 28u);
        EXPECT_EQ(rig.Text(52, screenRows[k], 28), rows[k]) << screenRows[k];
        for (int i = 0; i < 28; ++i) {
            const char ch = rows[k][i];
            // Letters have colour 12 and the frame colour 6. The comparison works whether char is
            // signed or not: a box character is then either negative or above 'Z', never inside A
            // to Z.
            EXPECT_EQ(rig.Attribute(52 + i, screenRows[k]), ch >= 'A' && ch <= 'Z' ? 12 : 6)
                << screenRows[k] << " " << i;
        }
    }
    EXPECT_EQ(rig.Text(52, 8, 28), rows[1]);
    EXPECT_EQ(rig.Text(52, 11, 28), rows[3]);
}

// Covers the fallback texts. A year of 0 hides the whole date, a month outside 1 to 12 is dropped,
// and a day of 0 is dropped together with its comma.
TEST(DrawMainScreen, NamesDatesAndLoopVariants) {
    struct Case {
        uint16_t Year;
        uint8_t Month;
        uint8_t Day;
        const char* Date;
    };
    const Case cases[] = {
        {0, 3, 5, "Date: (unknown)"},        {1995, 0, 0, "Date: 1995"},
        {1995, 3, 5, "Date: March 5, 1995"}, {1995, 12, 0, "Date: December 1995"},
        {1995, 0, 31, "Date: 31, 1995"},     {1995, 13, 5, "Date: 5, 1995"},
        {1995, 255, 0, "Date: 1995"},
    };
    for (const Case& c : cases) {
        DisplayRig rig;
        rig.Song->Header.Year = c.Year;
        rig.Song->Header.Month = c.Month;
        rig.Song->Header.Day = c.Day;
        rig.Program.LoopEnabled = false;
        rig.Disp.DrawMainScreen();
        // The two blanks after the date reveal leftovers, for example a comma or a day behind
        // "Date: 1995".
        const std::string want = std::string(c.Date) + "  ";
        EXPECT_EQ(rig.Text(18, 4, static_cast<int>(want.size())), want);
        EXPECT_EQ(rig.Text(13, 2, 18), "Song Name: (none) ");
        EXPECT_EQ(rig.Text(14, 3, 20), "Composer: (unknown) ");
        EXPECT_EQ(rig.Text(41, 6, 11), "deactivated");
        EXPECT_TRUE(rig.AttributesAre(41, 6, 11, 2));
    }
}

// The rate is rounded to the nearest byte: 1234 / 3 = 411.3 gives 411, and 1235 / 2 = 617.5 gives
// 618. Zero seconds would be a division by zero, so the length is taken as 1.
TEST(DrawMainScreen, DataRateAndAverageWithoutTheirDivisors) {
    struct Case {
        uint32_t FileSize;
        uint16_t Seconds;
        const char* Rate;
    };
    // A song of less than half a second counts as one second.
    const Case cases[] = {{1234, 0, "1234 Bytes/s"},
                          {1234, 3, "411 Bytes/s "},
                          {1235, 2, "618 Bytes/s "},
                          {1234, 1, "1234 Bytes/s"}};
    for (const Case& c : cases) {
        DisplayRig rig;
        rig.Song->FileSizeTotal = c.FileSize;
        // The store has pattern data but no count of patterns. The average then has nothing to
        // divide by and is shown as 0.
        rig.Song->Header.PatternDataSize = 500;
        rig.Program.SongSeconds = c.Seconds;
        rig.Disp.DrawMainScreen();
        EXPECT_EQ(rig.Text(67, 24, 12), c.Rate) << c.Seconds;
        EXPECT_EQ(rig.Text(1, 21, 30), "Average Pattern Size: 0 Bytes ");
    }
}

// Cells filled are decibels plus 30. A peak of 128 is half of 256, which is -6 dB and gives 24
// cells; 512 gives +6 dB and the full 36. Peaks of 8 and below light no cell.
TEST(DrawLevelMeter, BarAndTitleColourFollowThePeak) {
    struct Case {
        uint16_t Peak;
        // A peak of 0 has no logarithm and is reported as -128. At the upper end the value stops
        // at 6: a peak of 2048 would be 18 dB.
        int8_t Decibels;
        int Green, Yellow, Red;  // full cells of each kind; the rest light shade
        uint8_t TitleAttribute;
    };
    // 20 x log10(peak / 256), truncated toward zero, at most 6.
    const Case cases[] = {
        {0, -128, 0, 0, 0, 4},   {8, -30, 0, 0, 0, 4},    {9, -29, 1, 0, 0, 4},
        {128, -6, 24, 0, 0, 6},  {255, 0, 29, 1, 0, 14},  {256, 0, 29, 1, 0, 14},
        {300, 1, 29, 1, 1, 15},  {500, 5, 29, 1, 5, 15},  {512, 6, 29, 1, 6, 15},
        {2048, 6, 29, 1, 6, 15}, {47, -14, 16, 0, 0, 4},  {96, -8, 22, 0, 0, 6},
        {144, -4, 26, 0, 0, 12}, {192, -2, 28, 0, 0, 13}, {240, 0, 29, 1, 0, 14},
    };
    for (const Case& c : cases) {
        DisplayRig rig;
        rig.Mix.PeakLevel = c.Peak;
        rig.Disp.DrawLevelMeter();
        EXPECT_EQ(rig.Disp.Main.LevelDecibels, c.Decibels) << c.Peak;
        int column = 41;
        // Checks one run of equal cells and moves column past it, so the calls below must come in
        // the order the bar is drawn. A count of 0 leaves column where it is.
        auto expectRun = [&](int count, uint8_t character, uint8_t attribute) {
            EXPECT_EQ(rig.Text(column, 19, count), std::string(count, static_cast<char>(character)))
                << c.Peak << " at " << column;
            EXPECT_TRUE(rig.AttributesAre(column, 19, count, attribute)) << c.Peak;
            column += count;
        };
        expectRun(c.Green, 0xDB, 10);
        // Cell 30, the one at 0 dB, is the single yellow cell. Green ends before it and red starts
        // after it.
        expectRun(c.Yellow, 0xDB, 14);
        expectRun(c.Red, 0xDB, 12);
        expectRun(36 - c.Green - c.Yellow - c.Red, 0xB0, 3);
        EXPECT_EQ(rig.Text(77, 19, 1), " ") << "the meter never passes 36 cells";
        EXPECT_EQ(rig.Text(16, 1, 11), "-=VYXPLAY=-");
        // The meter also writes the title, in a colour that follows the peak. The rest of the
        // screen is not drawn in this test, so both text and colour come from this call.
        EXPECT_TRUE(rig.AttributesAre(16, 1, 11, c.TitleAttribute)) << c.Peak;
    }
}

// A store and a heard snapshot with chosen values, for the numbers of the screen.
struct StatisticsRig : DisplayRig {
    // Runs after the base rig is built and then replaces its song numbers and heard row. The tests
    // change single values of it afterwards, before they draw.
    StatisticsRig() {
        SongStore& s = *Song;
        s.Header.PositionCount = 2;
        s.Header.LoopStartPosition = 1;
        s.Header.LoopEndPosition = 2;
        // Positions count from 1 and the tables from 0, so position 2 uses the second entries: its
        // pattern starts at byte 100, and 88200 samples, or two seconds, come before it.
        s.OrderTable = {0, 100};
        s.TimeTable = {0, 88200};
        s.DistinctPatternCount = 2;
        s.LastRowSamples = 5292;
        // This is a reference into the ring, so the assignments below change the row that the
        // display treats as heard.
        SequencerSnapshot& heard = Seq.SnapshotRing[PlaybackSlot];
        heard.Position = 2;
        heard.PatternNumber = 2;
        heard.PatternSize = 40;
        heard.PatternHeaderSize = 10;
        heard.BitPosition = (100 + 10 + 20) * 8;  // 20 bytes into the row data
        heard.PatternOffset = 100;
        // Counted in bits but shown in whole bytes with the remainder dropped: 100 bits appear as
        // 12 and 300 bits as 37.
        heard.EventFlagBits = 100;
        heard.MusicDataBits = 300;
        heard.RowSamples = 5292;
        // Row indexes start at 0. Index 4 is the fifth row, and averages per row divide by 5.
        Seq.HeardRowIndex = 4;
        Seq.HeardLastRowIndex = 15;
        Loop.RowChanged = true;
        Loop.IdleCount = 60000;
    }
};

// Works through the numbers planted by StatisticsRig, first the fields and then the bars. Its last
// part shows when the bit rate figures are recalculated.
TEST(UpdateMainScreen, PositionAndPatternStatistics) {
    StatisticsRig rig;
    rig.Disp.DrawMainScreen();
    rig.Disp.UpdateMainScreen();

    EXPECT_EQ(rig.Text(29, 5, 10), "   2 /   2");
    EXPECT_EQ(rig.Text(29, 6, 10), "   2 /   2");
    EXPECT_EQ(rig.Text(30, 7, 9), "  4 /  15");
    EXPECT_TRUE(rig.AttributesAre(29, 5, 10, 2));
    EXPECT_EQ(rig.Text(35, 9, 4), "  40");
    EXPECT_EQ(rig.Text(34, 10, 5), "   10");
    EXPECT_EQ(rig.Text(34, 11, 5), "   20");
    EXPECT_TRUE(rig.AttributesAre(34, 11, 5, 3));
    // 8 x 20 bytes over 5 rows; 4 bytes a row at 44100 / 5292 rows a second.
    EXPECT_EQ(rig.Text(3, 12, 37), "Avg. Bits/Row: 32    Bytes/Sec: 33.3 ");
    EXPECT_EQ(rig.Text(34, 8, 5), "  100");
    EXPECT_EQ(rig.Text(34, 13, 5), "   12");
    EXPECT_TRUE(rig.AttributesAre(34, 13, 5, 8));
    EXPECT_EQ(rig.Text(34, 14, 5), "   37");
    EXPECT_TRUE(rig.AttributesAre(34, 14, 5, 7));
    // 88200 samples before the position and 4 rows of 5292: 2.48 s.
    EXPECT_EQ(rig.Text(41, 12, 12), " 0:02 / 0:00");

    // The pattern progress: 10 of 40 bytes of header and tables, 20 of row data.
    EXPECT_EQ(rig.Text(1, 25, 60), std::string(60, '\xCD'));
    // The bar's 80 cells stand for the 40 bytes of the pattern. 10 bytes fill 20 cells and 20
    // bytes fill 40, which leaves the last 20 blank.
    EXPECT_TRUE(rig.AttributesAre(1, 25, 20, 11));
    EXPECT_TRUE(rig.AttributesAre(21, 25, 40, 7));
    EXPECT_EQ(rig.Text(61, 25, 20), std::string(20, ' '));
    // The ratio of music data to event flags: round(38 x 300 / 400) = 29.
    EXPECT_EQ(rig.Text(1, 15, 39), std::string(38, '\xDF') + " ");
    EXPECT_TRUE(rig.AttributesAre(1, 15, 29, 7));
    // The cells left over from the 29 belong to the event flags, so the two colours always fill
    // the 38 cells together here.
    EXPECT_TRUE(rig.AttributesAre(30, 15, 9, 8));

    // The statistics that depend on the bytes into the pattern wait for a change.
    rig.Screen.SetCell(18, 11, 'X', 3);
    rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(19, 12, 1), "X");
    // Five bytes further in the same row makes 25 bytes: 8 x 25 / 5 = 40 bits a row. The changed
    // byte count is what triggers the new text.
    rig.Seq.SnapshotRing[PlaybackSlot].BitPosition += 8 * 5;
    rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(17, 12, 3), " 40");
    EXPECT_EQ(rig.Disp.Main.LastShownBytesIntoPattern, 25);
}

// With RowChanged false the position, the progress bar and the CPU indicator stay blank. Keys are
// also left in the queue, so P must not change the mode yet.
TEST(UpdateMainScreen, NothingButTheGridsAndMeterWithoutANewRow) {
    StatisticsRig rig;
    rig.Disp.DrawMainScreen();
    rig.Loop.RowChanged = false;
    rig.Press('P');
    rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(29, 5, 10), std::string(10, ' '));
    EXPECT_EQ(rig.Text(1, 25, 10), std::string(10, ' '));
    EXPECT_EQ(rig.Text(36, 23, 3), "   ");
    EXPECT_FALSE(rig.Keys.Empty());
    EXPECT_EQ(rig.Program.DisplayMode, MainMode);
}

// The bar must stay within its 80 cells for sizes that do not fit together. Size 0 draws nothing
// instead of dividing by it, and 60 bytes of data in a pattern of 40 would need 120 cells but get
// the 60 left after the header.
TEST(UpdateMainScreen, ProgressBarOfAnEmptyOrOverfullPattern) {
    struct Case {
        uint16_t Size;
        uint16_t Header;
        uint32_t Bytes;
        int HeaderCells, DataCells;
    };
    const Case cases[] = {
        {0, 10, 20, 0, 0}, {40, 40, 0, 80, 0}, {40, 10, 60, 20, 60}, {80, 0, 79, 0, 79}};
    for (const Case& c : cases) {
        StatisticsRig rig;
        SequencerSnapshot& heard = rig.Seq.SnapshotRing[PlaybackSlot];
        heard.PatternSize = c.Size;
        heard.PatternHeaderSize = c.Header;
        // The reader's position is absolute and in bits, so pattern offset, header and row data
        // are added up before the conversion.
        heard.BitPosition = (100 + c.Header + c.Bytes) * 8;
        rig.Disp.DrawProgressBar();
        EXPECT_TRUE(rig.AttributesAre(1, 25, c.HeaderCells, 11)) << c.Size;
        EXPECT_TRUE(rig.AttributesAre(1 + c.HeaderCells, 25, c.DataCells, 7)) << c.Size;
        const int filled = c.HeaderCells + c.DataCells;
        EXPECT_EQ(rig.Text(1, 25, filled), std::string(filled, '\xCD')) << c.Size;
        EXPECT_EQ(rig.Text(1 + filled, 25, 80 - filled), std::string(80 - filled, ' ')) << c.Size;
    }
}

// The time is the start of the position plus the heard rows, rounded to the nearest second. At
// 22050 samples a row lasts half a second, so 21 rows are 10.5 s and show as 0:11, and 250 rows
// are 125 s or 2:05.
TEST(UpdateMainScreen, ElapsedTimeOfEveryKindOfPosition) {
    struct Case {
        const char* Name;
        uint16_t Position;
        uint8_t Row;
        uint16_t RowSamples;
        const char* Time;
    };
    const Case cases[] = {
        {"before the first row is heard", 0, 0, 0, " 0:00"},
        {"inside the loop", 2, 4, 5292, " 0:02"},
        {"halves round up", 1, 21, 22050, " 0:11"},
        {"minutes", 1, 250, 22050, " 2:05"},
        // After the loop the table holds nothing; the time counts on from the loop's end.
        {"after the loop", 3, 0, 5292, " 1:00"},
        {"beyond the song", 900, 2, 22050, " 1:01"},
    };
    for (const Case& c : cases) {
        StatisticsRig rig;
        // The loop still ends at position 2, so a third position lies after it.
        rig.Song->Header.PositionCount = 3;
        rig.Song->OrderTable = {0, 100, 200};
        rig.Song->TimeTable = {0, 88200, 0};
        // 60 seconds of samples. Position 3 starts from this length and shows 1:00; position 900,
        // with two rows of half a second, shows 1:01.
        rig.Song->SongLength = 60 * 44100;
        rig.Seq.SnapshotRing[PlaybackSlot].Position = c.Position;
        rig.Seq.SnapshotRing[PlaybackSlot].RowSamples = c.RowSamples;
        rig.Seq.HeardRowIndex = c.Row;
        rig.Disp.WriteElapsedTime();
        EXPECT_EQ(rig.Text(41, 12, 5), c.Time) << c.Name;
        EXPECT_TRUE(rig.AttributesAre(41, 12, 5, 2)) << c.Name;
    }
}

// The rate is cut to tenths, not rounded, with 1024 bytes to a K. For 89 bytes a block it is 2555
// bytes a second, or 2.495 K, and shows as 2.4.
TEST(UpdateMainScreen, ProcessingRateAndItsBar) {
    struct Case {
        uint32_t BytesPerBlock;
        const char* Text;
        // One full cell stands for 2.5 K, so 40 cells are reached at 100.0 K and the bar grows no
        // further.
        int FullCells;
        // A remainder that is too small for a full cell can appear as one more cell in the darker
        // colour 1. At 99.9 K the 39 full cells cover 97.5 and the remaining 2.4 gives the half
        // cell.
        bool HalfCell;
    };
    // Bytes per block x 11025 / 384 blocks a second, in tenths of a K.
    const Case cases[] = {
        {0, "  0.0", 0, false},      {47, "  1.3", 0, true},
        {89, "  2.4", 0, true},      {90, "  2.5", 1, false},
        {3566, " 99.9", 39, true},   {3567, "100.0", 40, false},
        {10000, "280.3", 40, false}, {0xFFFFFFFF, "6553.5", 40, false},
    };
    for (const Case& c : cases) {
        StatisticsRig rig;
        // The largest 32-bit value is among the inputs to show that the text stops at 6553.5
        // instead of wrapping round to a small rate.
        rig.Mix.SampleBytesPerBlock = c.BytesPerBlock;
        rig.Disp.UpdateMainScreen();
        const std::string text = c.Text;
        EXPECT_EQ(rig.Text(70, 14, static_cast<int>(text.size())), text) << c.BytesPerBlock;
        EXPECT_TRUE(rig.AttributesAre(70, 14, 5, 9));
        EXPECT_EQ(rig.Text(41, 15, c.FullCells), std::string(c.FullCells, '\xDF'));
        EXPECT_TRUE(rig.AttributesAre(41, 15, c.FullCells, 9)) << c.BytesPerBlock;
        int column = 41 + c.FullCells;
        if (c.HalfCell) {
            EXPECT_EQ(rig.Text(column, 15, 1), "\xDF") << c.BytesPerBlock;
            EXPECT_EQ(rig.Attribute(column, 15), 1) << c.BytesPerBlock;
            ++column;
        }
        EXPECT_EQ(rig.Text(column, 15, 81 - column), std::string(81 - column, ' '))
            << c.BytesPerBlock;
        // The stored rate is in tenths and is limited to the 100.0 K of the bar, although the text
        // may show more, such as 280.3.
        EXPECT_LE(rig.Disp.Main.ProcessingRate, 1000);
        // A full bar ends with a run of no blanks; the CPU indicator after it is
        // still written.
        EXPECT_EQ(rig.Text(36, 23, 3), "CPU") << c.BytesPerBlock;
        EXPECT_TRUE(rig.AttributesAre(36, 23, 3, 10)) << c.BytesPerBlock;
    }
}

// The steps are tested on both sides of each limit. The limit itself belongs to the busier step:
// 5000 still blinks and 5001 does not.
TEST(UpdateMainScreen, CpuIndicatorThresholds) {
    struct Case {
        // Signed, so a negative count is possible. It falls into the lowest step together with 0.
        int32_t Idle;
        uint8_t Attribute;
    };
    // 0x84 is colour 4 with bit 7 set, which a text screen normally shows as blinking.
    const Case cases[] = {{-1, 0x84}, {0, 0x84},   {5000, 0x84},   {5001, 4},
                          {10000, 4}, {10001, 6},  {25000, 6},     {25001, 2},
                          {50000, 2}, {50001, 10}, {INT32_MAX, 10}};
    for (const Case& c : cases) {
        StatisticsRig rig;
        rig.Loop.IdleCount = c.Idle;
        rig.Disp.UpdateMainScreen();
        EXPECT_EQ(rig.Text(36, 23, 3), "CPU");
        EXPECT_TRUE(rig.AttributesAre(36, 23, 3, c.Attribute)) << c.Idle;
    }
}

// The cells stand nine to a row and three columns apart. Sample n is at column 53 + 3 x ((n - 1)
// mod 9), so sample 9 is at column 77 and sample 10 starts the second row. A playing sample shows
// its rate, a silent one its number.
TEST(DrawSampleGrid, PlayingSilentAndFastSamples) {
    DisplayRig rig;
    SongStore& s = *rig.Song;
    s.Header.SampleCount = 12;
    for (int n = 1; n <= 12; ++n) s.SampleTable[n].Length = 100;
    s.SampleTable[5].Length = 0;
    // Placed where sample 5 would be written. It has to survive the drawing, since a sample of
    // length 0 is skipped and not blanked.
    rig.Screen.SetCell(64, 1, 'Z', 7);  // sample 5's cell
    rig.Mix.SampleVolumeNow[1] = 15;
    rig.Mix.SampleRateKHz[1] = 22;
    rig.Mix.SampleVolumeNow[2] = 4;
    // Too large for the two digits of a cell. The value is limited to 99, and the limit is written
    // back into the mixer's table, as the check further down shows.
    rig.Mix.SampleRateKHz[2] = 150;
    rig.Mix.SampleVolumeNow[10] = 9;
    rig.Mix.SampleRateKHz[10] = 8;
    rig.Seq.SampleTrigger[1] = 3;
    rig.Seq.SampleTrigger[3] = 2;  // a trigger on a silent sample shows no colour
    rig.Disp.DrawSampleGrid();

    EXPECT_EQ(rig.Text(53, 2, 2), "22");
    // The high digit is the background and carries the trigger count of 3, the low digit is the
    // colour that follows the volume. Sample 2 is quieter and has no trigger, which gives 0x01.
    EXPECT_EQ(rig.Attribute(53, 2), 0x3B);
    EXPECT_EQ(rig.Text(56, 2, 2), "99");
    EXPECT_EQ(rig.Attribute(56, 2), 0x01);
    EXPECT_EQ(rig.Mix.SampleRateKHz[2], 99);
    EXPECT_EQ(rig.Text(59, 2, 2), "03");
    EXPECT_EQ(rig.Attribute(59, 2), 0x08);
    EXPECT_EQ(rig.Text(65, 2, 2), "Z ") << "a sample without data keeps its cell";
    EXPECT_EQ(rig.Text(77, 2, 2), "09");
    EXPECT_EQ(rig.Text(53, 3, 2), " 8");
    EXPECT_EQ(rig.Attribute(53, 3), 0x02);
    EXPECT_EQ(rig.Text(56, 3, 2), "11");
    EXPECT_EQ(rig.Text(62, 3, 2), "  ") << "only SampleCount samples are shown";
    EXPECT_EQ(rig.Seq.SampleTrigger[1], 2);
    // The count runs down for a silent sample too, even though its cell shows no flash.
    EXPECT_EQ(rig.Seq.SampleTrigger[3], 1);
    // The background colour must be cleared after the last cell, or the next text written through
    // the console would inherit it.
    EXPECT_EQ(rig.Con.TextAttribute() & 0x70, 0);

    // The flash fades over three blocks.
    const uint8_t fade[] = {0x2B, 0x1B, 0x0B, 0x0B};
    // The first drawing has already used the count of 3, so these four show 2, 1, 0 and 0 as
    // background. At 0 the count stays put.
    for (uint8_t want : fade) {
        rig.Disp.DrawSampleGrid();
        EXPECT_EQ(rig.Attribute(53, 2), want);
    }
}

// Eight cells a row, so channel c is at column 56 + 3 x (c mod 8), with channel 8 starting row 11.
// A playing channel shows its sample, an idle one its own number, and a muted one two dashes.
TEST(DrawChannelGrid, PlayingIdleAndMutedChannels) {
    DisplayRig rig;
    // This is the highest index, not a count: 9 shows ten channels, 0 to 9, and the cell at column
    // 62 of row 11 would be channel 10.
    rig.Song->HighestChannel = 9;
    rig.Mix.ChannelSampleNow[0] = 7;
    rig.Mix.ChannelVolumeNow[0] = 12;
    rig.Mix.ChannelSampleNow[1] = 7;  // a sample at volume 0 counts as idle
    rig.Mix.ChannelVolumeNow[1] = 0;
    rig.Mix.ChannelSampleNow[9] = 63;
    rig.Mix.ChannelVolumeNow[9] = 3;
    rig.Mix.ChannelEnabled[2] = false;
    rig.Seq.ChannelTrigger[0] = 2;
    rig.Seq.ChannelTrigger[2] = 3;
    rig.Disp.DrawChannelGrid();

    EXPECT_EQ(rig.Text(56, 10, 2), "07");
    EXPECT_EQ(rig.Attribute(56, 10), 0x2A);
    EXPECT_EQ(rig.Text(59, 10, 2), "01");
    EXPECT_EQ(rig.Attribute(59, 10), 0x08);
    EXPECT_EQ(rig.Text(62, 10, 2), "--");
    EXPECT_EQ(rig.Attribute(62, 10), 0x08);
    EXPECT_EQ(rig.Text(65, 10, 2), "03");
    EXPECT_EQ(rig.Text(56, 11, 2), "08");
    EXPECT_EQ(rig.Text(59, 11, 2), "63");
    EXPECT_EQ(rig.Attribute(59, 11), 0x01);
    EXPECT_EQ(rig.Text(62, 11, 2), "  ") << "channels above HighestChannel are not shown";
    EXPECT_EQ(rig.Seq.ChannelTrigger[0], 1);
    // The count only runs down when the flash is shown, so it waits while the channel is muted.
    EXPECT_EQ(rig.Seq.ChannelTrigger[2], 3) << "a muted channel keeps its flash";

    rig.Mix.ChannelEnabled[2] = true;
    rig.Disp.DrawChannelGrid();
    EXPECT_EQ(rig.Text(62, 10, 2), "02");
    // The kept count of 3 appears as soon as the channel is back. An idle channel does show its
    // flash here, over the dim colour 8, unlike a silent sample in the grid above.
    EXPECT_EQ(rig.Attribute(62, 10), 0x38);
}

// Idle channels are numbered in hexadecimal, so the digit matches the key that mutes the channel.
TEST(DrawChannelGrid, HexadecimalDigitsOfTheHighChannels) {
    DisplayRig rig;
    rig.Song->HighestChannel = 15;
    rig.Disp.DrawChannelGrid();
    EXPECT_EQ(rig.Text(56, 11, 23), "08 09 0A 0B 0C 0D 0E 0F");
}

// Puts a message into the smallest song these tests need. The message is taken by value and moved,
// so the caller's own copy remains usable.
SongBuilder MessageSong(MessageSpec message) {
    SongBuilder b = ToneSong(1, 1, 4);
    b.Message = std::move(message);
    return b;
}

// Five records are read by seven calls, so the last two calls show the wrap back to the start. The
// bytes handed to Skipped still produce a line: its 3 is the length of "abc".
TEST(NextMessage, EveryRecordKindAndTheWrap) {
    const std::string longLine(45, 'L');
    MessageSpec message;
    message.Line("Hi").Empty().TwoByteEmpty().Skipped({3, 'a', 'b', 'c'}).Line(longLine);
    DisplayRig rig(MessageSong(message), 4);
    const char* const expected[] = {"Hi", "", "", "abc", nullptr, "Hi", ""};
    for (int k = 0; k < 7; ++k) {
        rig.Disp.NextMessage();
        // A null entry stands for the line of 45 characters, of which only the first 41 are kept.
        const std::string want = expected[k] ? expected[k] : longLine.substr(0, 41);
        EXPECT_EQ(rig.Disp.Main.MessageText, want) << k;
    }
    EXPECT_EQ(rig.Disp.Main.MessageLineCount, 5);
    // After the wrap the index starts again as well: call 6 read the first record and call 7 the
    // second.
    EXPECT_EQ(rig.Disp.Main.MessageIndex, 2);
}

TEST(NextMessage, LineCountAndCutBlocks) {
    {
        MessageSpec message;
        message.Line("one").Line("two").Line("three");
        // The count is smaller than the number of lines in the block. Reading goes back to the
        // start after two lines, and "three" is never reached.
        message.LineCount = 2;
        DisplayRig rig(MessageSong(message), 4);
        std::vector<std::string> seen;
        for (int k = 0; k < 5; ++k) {
            rig.Disp.NextMessage();
            seen.push_back(rig.Disp.Main.MessageText);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "one", "two", "one"}));
        // The fifth call read "one" again. Its record takes two bytes in front of the text plus
        // three letters, so the next one starts at offset 5.
        EXPECT_EQ(rig.Disp.Main.MessageReadOffset, 5);
    }
    {
        // A block that ends inside its line: the rest reads as zero bytes.
        MessageSpec message;
        // The second byte promises ten characters, but only two follow before the block ends.
        message.RawBlock = std::vector<uint8_t>{3, 10, 'a', 'b'};
        DisplayRig rig(MessageSong(message), 4);
        for (int k = 0; k < 4; ++k) rig.Disp.NextMessage();
        EXPECT_EQ(rig.Disp.Main.MessageText.substr(0, 2), "ab");
        // The promised length is kept, so the text is filled up to ten characters rather than
        // shortened to the two that exist.
        EXPECT_EQ(rig.Disp.Main.MessageText.size(), 10u);
    }
}

// The message runs on a countdown of blocks: 100 before the first line, 40 for a line with text
// and 15 for an empty one. Each call of UpdateMainScreen counts as one block.
TEST(UpdateMainScreen, MessageLinesAppearInTurn) {
    MessageSpec message;
    message.Line("Hello").Empty().Line("Hi");
    DisplayRig rig(MessageSong(message), 4);
    rig.Disp.PrepareStartScreen();
    const std::string blank(40, ' ');
    // Runs 99 blocks, one short of the countdown, to show that nothing appears early.
    for (int block = 1; block < 100; ++block) rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(41, 17, 40), blank);
    rig.Disp.UpdateMainScreen();  // the 100th block
    // The line is centred in 40 cells. For "Hello" 35 are left over, and the odd one goes to the
    // right: 17 before and 18 after. The blanks also clear the line shown before.
    EXPECT_EQ(rig.Text(41, 17, 40), std::string(17, ' ') + "Hello" + std::string(18, ' '));
    EXPECT_TRUE(rig.AttributesAre(41, 17, 40, 12));
    EXPECT_EQ(rig.Disp.Main.MessageCountdown, 40);
    // After 39 more blocks the text still stands, and the next call replaces it with the empty
    // line.
    for (int block = 1; block < 40; ++block) rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(58, 17, 5), "Hello");
    rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(41, 17, 40), blank);
    EXPECT_EQ(rig.Disp.Main.MessageCountdown, 15);
    for (int block = 0; block < 15; ++block) rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(41, 17, 40), std::string(19, ' ') + "Hi" + std::string(19, ' '));
}

TEST(UpdateInstructions, MessageThroughTheConsole) {
    MessageSpec message;
    message.Line("Hi").Line("Hello");
    DisplayRig rig(MessageSong(message), 4);
    rig.Disp.PrepareStartScreen();
    rig.Press('I');
    rig.Disp.HandleKeys();
    // A countdown of 1 makes the next update show the next line without running the blocks in
    // between.
    rig.Disp.Main.MessageCountdown = 1;
    rig.Disp.UpdateInstructions();
    // This screen centres from column 40, one further left than the main screen. "Hi" therefore
    // starts at column 59 here and at column 60 there, while "Hello" starts at column 58 on both.
    EXPECT_EQ(rig.Text(40, 17, 41), std::string(19, ' ') + "Hi" + std::string(20, ' '));
    EXPECT_TRUE(rig.AttributesAre(59, 17, 2, 12));
    rig.Disp.Main.MessageCountdown = 1;
    rig.Disp.UpdateInstructions();
    EXPECT_EQ(rig.Text(40, 17, 41), std::string(18, ' ') + "Hello" + std::string(18, ' '));
}

// The mark sits on the message line and must still be there after 300 blocks, three times the
// first countdown. The countdown itself also stands still, so nothing becomes due later.
TEST(UpdateMainScreen, ASongWithoutAMessageLeavesItsLineAlone) {
    DisplayRig rig(ToneSong(1, 1, 4), 4);
    rig.Disp.PrepareStartScreen();
    rig.Screen.SetCell(50, 16, 'Q', 0x1F);
    for (int block = 0; block < 300; ++block) rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(51, 17, 1), "Q");
    EXPECT_EQ(rig.Disp.Main.MessageCountdown, 100);
}

// The help covers rows 1 to 15 of the left half and leaves the file statistics below it and the
// right half as the main screen has them.
TEST(DrawHelpBox, KeySummaryOverTheLeftHalf) {
    DisplayRig rig(ToneSong(2, 1, 4), 4);
    rig.Program.SongFileName = "TUNE.VYX";
    rig.Disp.PrepareStartScreen();
    rig.Press('i');
    rig.Disp.HandleKeys();
    const char* const lines[] = {
        "          keyboard functions",
        "",
        " +/-: increase/decrease sequencer",
        " M: main mode         V: change volume",
        " S: scope mode        T: sample details",
        " H: freeze display when in scope mode",
        " P: pattern mode      K: fireworks mode",
        " W: waveform mode   Esc: quit",
        " 0..9, A..F: mute/unmute channel",
        " spacebar: unmute all channels",
        "",
        " when using \"play all\" in VYXSTART:",
        " PgDwn: next song  PgUp: previous song",
    };
    EXPECT_EQ(rig.Text(1, 1, 40), std::string(40, ' ')) << "the version text is blanked too";
    for (int k = 0; k < 13; ++k) {
        std::string want = lines[k];
        // Each line is filled to the 40 columns of the box before comparing, so remains of the
        // main screen behind a short help line are found as well.
        want.resize(40, ' ');
        EXPECT_EQ(rig.Text(1, 2 + k, 40), want) << k + 2;
        EXPECT_TRUE(rig.AttributesAre(1, 2 + k, 40, 7)) << k + 2;
    }
    EXPECT_EQ(rig.Text(1, 15, 40), std::string(40, ' '));
    EXPECT_EQ(rig.Text(1, 16, 15), "File: TUNE.VYX ");
    EXPECT_EQ(rig.Text(1, 24, 21), "Patterndata Progress:");
    // The right half is the main screen's.
    EXPECT_EQ(rig.Text(41, 23, 10), "Mixing at ");
    EXPECT_EQ(rig.Text(52, 1, 1), "\xC9");

    // The title comes back with the next block's level meter.
    rig.Disp.UpdateInstructions();
    EXPECT_EQ(rig.Text(16, 1, 11), "-=VYXPLAY=-");
}

// Here the numbers come from the real decoder and mixer, not from planted values, so the test ties
// the grids, the time and the flashes to rows that have been played.
TEST(UpdateMainScreen, ABuiltSongAfterSomeBlocks) {
    DisplayRig rig(ToneSong(4, 2, 16, 11025), 4);
    rig.Prime();
    rig.Mix.ChannelEnabled[2] = false;
    rig.Disp.PrepareStartScreen();
    // Lies between 25000 and 50000, which gives the CPU indicator colour 2 below.
    rig.Loop.IdleCount = 30000;

    // The first row of position 2 is heard: its notes flash their cells.
    rig.RenderUntilHeard(2, 0);
    rig.Loop.RowChanged = true;
    rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(29, 5, 10), "   2 /   2");
    EXPECT_EQ(rig.Text(30, 7, 9), "  0 /  15");
    // 16 rows of 22050 samples at 44100 Hz.
    EXPECT_EQ(rig.Text(41, 12, 12), " 0:08 / 0:00");
    EXPECT_EQ(rig.Text(36, 23, 3), "CPU");
    EXPECT_TRUE(rig.AttributesAre(36, 23, 3, 2));
    // Sample 1 plays at its written 22050 Hz; sample 2 is silent.
    EXPECT_EQ(rig.Text(53, 2, 2), "22");
    // Background 3 is the fresh trigger of the row just decoded, and 0x0B is the colour for full
    // volume.
    EXPECT_EQ(rig.Attribute(53, 2), 0x3B);
    EXPECT_EQ(rig.Text(56, 2, 2), "02");
    EXPECT_EQ(rig.Attribute(56, 2), 0x08);
    // Channels 0, 1 and 3 play sample 1 at full volume; channel 2 is muted.
    for (int column : {56, 59, 65}) {
        EXPECT_EQ(rig.Text(column, 10, 2), "01") << column;
        EXPECT_EQ(rig.Attribute(column, 10), 0x3B) << column;
    }
    EXPECT_EQ(rig.Text(62, 10, 2), "--");
    // The song has four channels, so the cell of channel 4 stays empty.
    EXPECT_EQ(rig.Text(68, 10, 2), "  ");
    EXPECT_GT(rig.Disp.Main.ProcessingRate, 0);

    // Five rows on: the decoder has ended the sample's flash, the channels' fade on.
    rig.RenderUntilHeard(2, 5);
    // This is only the second drawing. The channels have gone from 3 to 2 and show 0x2B, while the
    // sample's 0x0B could not come from the drawing alone.
    rig.Disp.UpdateMainScreen();
    EXPECT_EQ(rig.Text(30, 7, 9), "  5 /  15");
    // And 5 rows more: 10.5 s, rounded up.
    EXPECT_EQ(rig.Text(41, 12, 5), " 0:11");
    EXPECT_EQ(rig.Attribute(53, 2), 0x0B);
    EXPECT_EQ(rig.Attribute(56, 10), 0x2B);
    EXPECT_EQ(rig.Seq.ChannelTrigger[2], 3) << "the muted channel keeps its flash";
}

}  // namespace
}  // namespace vyx
