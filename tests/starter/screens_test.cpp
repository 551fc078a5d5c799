/*
 * These tests draw the starter's file list and playlist screens onto a text console rig and read
 * back both characters and colour attributes. Expected rows are built once as strings in the
 * screen's own character codes. Each test sets up a StarterState, draws the fixed parts with a
 * Draw...Screen call and then, where entries matter, the list with a Draw...Rows call. That order
 * counts, because the rows are checked inside a frame that is already there. Columns and rows
 * count from 1, and list row 1 is screen row 5.
 */
#include "starter/screens.h"

#include <gtest/gtest.h>

#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::AddEntry;
using testing::ConsoleRig;

// n must not be negative: the cast would turn -1 into a huge length.
std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// The frame rows, spelled out run by run.
const std::string TopRow = "\xDA" + Repeat('\xCD', 4) + "\xC2" + Repeat('\xCD', 8) + "\xC2" +
                           Repeat('\xCD', 25) + "\xC2" + Repeat('\xCD', 20) + "\xC2" +
                           Repeat('\xCD', 4) + "\xC2" + Repeat('\xCD', 6) + "\xBF";
// The literal is broken before "filename" because a \x escape takes in every hexadecimal digit
// after it, and f is one. The y of "year" is not, so that piece needs no break.
const std::string HeadingRow =
    "\xBA num\xBA"
    "filename\xBA title" +
    Repeat(' ', 19) + "\xBA composer" + Repeat(' ', 11) + "\xBAyear\xBA size \xBA";
const std::string JointRow = "\xC3" + Repeat('\xCD', 4) + "\xC5" + Repeat('\xCD', 8) + "\xC5" +
                             Repeat('\xCD', 25) + "\xC5" + Repeat('\xCD', 20) + "\xC5" +
                             Repeat('\xCD', 4) + "\xC5" + Repeat('\xCD', 6) + "\xB4";
// Rows 5, 7 and so on to 21 have the double outer bars \xBA, the even rows between them the single
// \xB3. The inner bars are the same in both.
const std::string OddRow = "\xBA    \xB3" + Repeat(' ', 8) + "\xB3" + Repeat(' ', 25) + "\xB3" +
                           Repeat(' ', 20) + "\xB3    \xB3      \xBA";
const std::string EvenRow = "\xB3    \xB3" + Repeat(' ', 8) + "\xB3" + Repeat(' ', 25) + "\xB3" +
                            Repeat(' ', 20) + "\xB3    \xB3      \xB3";
const std::string BottomRow = "\xC0" + Repeat('\xCD', 4) + "\xC1" + Repeat('\xCD', 8) + "\xC1" +
                              Repeat('\xCD', 25) + "\xC1" + Repeat('\xCD', 20) + "\xC1" +
                              Repeat('\xCD', 4) + "\xC1" + Repeat('\xCD', 6) + "\xBE";
const std::string Title = "\xFA\xF9+VYXPLAY\xF9STARTER+\xF9\xFA v.03\xE1";

// Each test gets a new fixture, so State starts from its defaults and nothing drawn by another
// test is left on the console.
class ScreensTest : public ::testing::Test {
  protected:
    // Checks a text and that all its cells have one attribute.
    void ExpectCells(int column, int row, const std::string& text, uint8_t attribute) {
        EXPECT_EQ(Rig.Text(column, row, static_cast<int>(text.size())), text) << "row " << row;
        // The ASSERT leaves only this helper, at the first wrong cell. A wrongly coloured text is
        // thus reported once per call, and the calling test goes on to its next check.
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            ASSERT_EQ(Rig.Attribute(column + i, row), attribute)
                << "column " << column + i << " row " << row;
        }
    }
    void ExpectFrame(uint8_t attribute) {
        ExpectCells(4, 2, TopRow, attribute);
        ExpectCells(4, 3, HeadingRow, attribute);
        ExpectCells(4, 4, JointRow, attribute);
        // The 17 list rows are checked as empty ones, so this helper fits only a screen on which
        // no entries have been drawn.
        for (int row = 5; row <= 21; ++row)
            ExpectCells(4, row, row % 2 ? OddRow : EvenRow, attribute);
        ExpectCells(4, 22, BottomRow, attribute);
    }

    StarterState State;
    ConsoleRig Rig;
};

// ExpectCells compares as many cells as its text is long, so a frame string that came out too
// short would leave the right edge unchecked. The sum is 7 bars and fields of 4, 8, 25, 20, 4 and
// 6: 74 cells, columns 4 to 77.
TEST_F(ScreensTest, FrameRowsAre74CellsWide) {
    for (const std::string* row :
         {&TopRow, &HeadingRow, &JointRow, &OddRow, &EvenRow, &BottomRow}) {
        EXPECT_EQ(row->size(), 74u);
    }
    EXPECT_EQ(Title.size(), 27u);
}

TEST_F(ScreensTest, FileListScreenWithDefaults) {
    DrawFileListScreen(State, Rig.Output);
    ExpectCells(27, 1, Title, 0x0E);
    ExpectCells(5, 1, "files", 0x0A);
    ExpectCells(60, 1, "M(o)de: MAIN        ", 0x0A);
    ExpectFrame(0x0A);
    ExpectCells(4, 23, "list is unsorted.          ", 0x0A);
    ExpectCells(34, 23, "(F)ilename (T)itle (C)omposer (Y)ear (S)ize", 0x0A);
    ExpectCells(4, 24, "(Strg+) ENTER: play (all loop)   P: add to playlist   SPACE: show playlist",
                0x0C);
    ExpectCells(4, 25, "(M)ixing Frequency: 44100 Hz" + Repeat(' ', 11), 0x17);
    // Unconfirmed card settings blink.
    ExpectCells(43, 25, "Soundblaster: (A) 220  (I) 7  (D) 1", 0x97);
    // The card text is 35 characters from column 43, so it ends at column 77. Column 78 shows that
    // the blue background stops there.
    EXPECT_EQ(Rig.Attribute(78, 25), 0x07);
    // Bits 4 to 6 of an attribute are the background. They must be 0 after drawing, or text
    // written next would still be on the blue of the last line.
    EXPECT_EQ(Rig.Output.TextAttribute() & 0x70, 0);
}

TEST_F(ScreensTest, FileListScreenShowsSettingsAndSortStatus) {
    State.Settings.BlasterSet = true;
    State.Settings.Blaster = BlasterSettings{0x240, 11, 5};
    State.Settings.MixRateFactor = 1;
    State.Settings.ModeIndex = 2;
    State.SortStatus = "sorted by composer.";
    DrawFileListScreen(State, Rig.Output);
    ExpectCells(60, 1, "M(o)de: SMPDETAILS  ", 0x0A);
    ExpectCells(4, 23, "list is sorted by composer.", 0x0A);
    // The IRQ has a field of two characters, "(I) 7" or "(I)11", so the DMA part stays in place.
    // With BlasterSet true the attribute is 0x17, without the blink bit 0x80 that makes it 0x97.
    ExpectCells(
        4, 25,
        "(M)ixing Frequency: 11025 Hz" + Repeat(' ', 11) + "Soundblaster: (A) 240  (I)11  (D) 5",
        0x17);

    // A shorter mode name leaves nothing of the longer one behind.
    State.Settings.ModeIndex = 0;
    DrawFileListScreen(State, Rig.Output);
    ExpectCells(60, 1, "M(o)de: MAIN" + Repeat(' ', 8), 0x0A);
}

TEST_F(ScreensTest, FileRowsFillTheColumnsAndBlankTheRest) {
    AddEntry(State, "SONG1", "First song", "Composer A", 1995, 300);
    AddEntry(State, "LONGNAMEXYZ", "", "", NoYear, 999999);
    AddEntry(State, "B", "1234567890123456789012345", "12345678901234567890", 5, 57);
    // Cursor row 2 with top entry 1 puts the highlight on screen row 6.
    State.FileListView = ListView{2, 1};
    DrawFileListScreen(State, Rig.Output);
    DrawFileRows(State, Rig.Output, 1);

    ExpectCells(5, 5, "   1", 0x0A);
    ExpectCells(10, 5, "SONG1   ", 0x0A);
    ExpectCells(19, 5, "First song" + Repeat(' ', 15), 0x0A);
    ExpectCells(45, 5, "Composer A" + Repeat(' ', 10), 0x0A);
    ExpectCells(66, 5, "1995", 0x0A);
    ExpectCells(71, 5, "   300", 0x0A);

    // The cursor row is on red; a long name shows its first 8 characters.
    ExpectCells(5, 6, "   2", 0x4A);
    ExpectCells(10, 6, "LONGNAME", 0x4A);
    ExpectCells(19, 6, "(none)" + Repeat(' ', 19), 0x4A);
    ExpectCells(45, 6, "(none)" + Repeat(' ', 14), 0x4A);
    ExpectCells(66, 6, "   ?", 0x4A);
    ExpectCells(71, 6, "999999", 0x4A);
    // Column 9 is the bar between number and file name: the highlight covers the fields and leaves
    // the frame's colour alone.
    EXPECT_EQ(Rig.Attribute(9, 6), 0x0A);

    // Title and composer here are exactly 25 and 20 characters, the full width of their fields, so
    // nothing may be cut off or run into the bar.
    ExpectCells(19, 7, "1234567890123456789012345", 0x0A);
    ExpectCells(45, 7, "12345678901234567890", 0x0A);
    // A year is set to the left of its field, while number and size are set to the right.
    ExpectCells(66, 7, "5   ", 0x0A);
    ExpectCells(71, 7, "    57", 0x0A);

    for (int row = 8; row <= 21; ++row) ExpectCells(4, row, row % 2 ? OddRow : EvenRow, 0x0A);
}

// Songs reach a million bytes and more (imports do); their size keeps to the six columns
// of its field, so the frame's bar after it stays where it is.
TEST_F(ScreensTest, SizesOfAMillionBytesAndMoreFitTheColumn) {
    // The values sit on both sides of each change of format. Digits are cut, not rounded: 9999999
    // shows 9.9M, where rounding would give 10.0M. From 100000000 the decimal is dropped, and the
    // last case is the largest int32_t.
    const struct {
        int32_t Bytes;
        const char* Shown;
    } cases[] = {
        {999999, "999999"},    {1000000, "  1.0M"},   {1234567, "  1.2M"},
        {9999999, "  9.9M"},   {12345678, " 12.3M"},  {99999999, " 99.9M"},
        {100000000, "  100M"}, {2147483647, " 2147M"},
    };
    for (const auto& k : cases) AddEntry(State, "S", "T", "C", 1995, k.Bytes);
    DrawFileListScreen(State, Rig.Output);
    DrawFileRows(State, Rig.Output, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int row = 5 + static_cast<int>(i);
        EXPECT_EQ(Rig.Text(71, row, 6), cases[i].Shown) << cases[i].Bytes;
        EXPECT_EQ(Rig.Text(77, row, 1), row % 2 ? "\xBA" : "\xB3") << cases[i].Bytes;
    }
}

TEST_F(ScreensTest, FileRowsFromALaterTopBlankRowsDrawnBefore) {
    for (int i = 1; i <= 20; ++i) AddEntry(State, "N" + std::to_string(i), "T", "C", 1990, i);
    DrawFileListScreen(State, Rig.Output);
    DrawFileRows(State, Rig.Output, 1);
    // The view is set by hand: with 20 entries the movement keys would stop at top entry 4. Only
    // entries 19 and 20 are left to show, and the screen is not drawn again, so DrawFileRows
    // itself has to clear the 15 rows below them.
    State.FileListView = ListView{1, 19};
    DrawFileRows(State, Rig.Output, 19);
    ExpectCells(5, 5, "  19", 0x4A);
    ExpectCells(5, 6, "  20", 0x0A);
    for (int row = 7; row <= 21; ++row) ExpectCells(4, row, row % 2 ? OddRow : EvenRow, 0x0A);
}

TEST_F(ScreensTest, PlaylistScreenAndRows) {
    AddEntry(State, "FIRST", "One", "Ann", 1990, 10);
    AddEntry(State, "SECOND", "Two", "Bob", 1991, 20);
    AddEntry(State, "THIRD", "Three", "Cid", 1992, 30);
    // PlaylistPositions is filled from index 1 and holds places in the file list: 3 then 1 gives
    // THIRD, FIRST. The number column counts playlist places, so THIRD shows 1, and SECOND, which
    // is not on the playlist, must not appear.
    State.Songs.Length = 2;
    State.Songs.PlaylistPositions[1] = 3;
    State.Songs.PlaylistPositions[2] = 1;
    State.PlaylistView = ListView{2, 1};
    State.Settings.ModeIndex = 5;
    DrawPlaylistScreen(State, Rig.Output);
    DrawPlaylistRows(State, Rig.Output, 1);

    ExpectCells(27, 1, Title, 0x0E);
    ExpectCells(5, 1, "playlist", 0x0C);
    ExpectCells(60, 1, "M(o)de: FIREWORKS", 0x0C);
    ExpectCells(4, 2, TopRow, 0x0C);
    ExpectCells(5, 23, "ENTER: play     move (U)p / (D)own     (Del)ete     SPACE: show fileslist",
                0x0C);
    ExpectCells(41, 24, "play (L)ooped [ ]", 0x0C);
    ExpectCells(41, 25, "play (R)andom [ ]", 0x0C);

    ExpectCells(5, 5, "   1", 0x0C);
    ExpectCells(10, 5, "THIRD   ", 0x0C);
    ExpectCells(66, 5, "1992", 0x0C);
    ExpectCells(5, 6, "   2", 0x1C);
    ExpectCells(10, 6, "FIRST   ", 0x1C);
    ExpectCells(71, 6, "    10", 0x1C);
    for (int row = 7; row <= 21; ++row) ExpectCells(4, row, row % 2 ? OddRow : EvenRow, 0x0C);

    State.Songs.LoopPlaylist = true;
    State.Songs.RandomOrder = true;
    DrawPlaylistScreen(State, Rig.Output);
    ExpectCells(41, 24, "play (L)ooped [X]", 0x0C);
    ExpectCells(41, 25, "play (R)andom [X]", 0x0C);
}

// The cursor is not drawn either: a highlighted row 5 would have 0x1C cells, and ExpectFrame wants
// 0x0C throughout.
TEST_F(ScreensTest, EmptyPlaylistShowsOnlyTheFrame) {
    DrawPlaylistScreen(State, Rig.Output);
    DrawPlaylistRows(State, Rig.Output, 1);
    ExpectFrame(0x0C);
}

TEST(PortDigits, AreThreeUpperCaseHexadecimalDigits) {
    EXPECT_EQ(PortDigits(0x220), "220");
    EXPECT_EQ(PortDigits(0x2A0), "2A0");
    // Small values are filled up with zeros, so the result keeps its width of three.
    EXPECT_EQ(PortDigits(0x0F), "00F");
}

}  // namespace
}  // namespace vyx
