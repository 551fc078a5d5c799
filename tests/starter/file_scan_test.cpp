/*
 * Writes small song files into a temporary directory and checks the file table that the starter
 * makes of them. The directory scan collects names by extension, the header pass then reads each
 * file and keeps only the valid ones, and the trimming pass finishes the texts. All three work on
 * the same table in that order, and the first two also write their progress at the cursor. Table
 * entries are counted from 1.
 */
#include "starter/file_scan.h"

#include <gtest/gtest.h>

#include "tests/dos/temp_directory.h"
#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::ConsoleRig;
using testing::SongHeaderBytes;
using testing::TempDirectory;
using testing::WriteSongFiles;

class FileScanTest : public ::testing::Test {
  protected:
    // The scan looks in the rig's current directory, so it has to point at the temporary one
    // before a test calls ScanAndRead.
    void SetUp() override { Rig.Files.CurrentDirectory = Dir.Path; }

    // Scan and header pass as at start-up, from column 1 of rows 1 and 2.
    void ScanAndRead() {
        Rig.Output.MoveCursor(1, 1);
        ScanDirectory(State.Files, Rig.Output, Rig.Files);
        Rig.Output.MoveCursor(1, 2);
        ReadHeaders(State.Files, Rig.Output, Rig.Files);
        TrimTexts(State.Files);
    }

    TempDirectory Dir;
    ConsoleRig Rig;
    StarterState State;
};

// The second file has empty texts and year 0, which the table reports as NoYear. The last number
// given for the first file is its length in bytes.
TEST_F(FileScanTest, ReadsTheFieldsOfValidHeaders) {
    Dir.WriteFile("SONG1.vyx", SongHeaderBytes("First song", "Composer A", 1995, 300));
    Dir.WriteFile("SONG2.vyx", SongHeaderBytes("", "", 0));
    ScanAndRead();
    const FileTable& t = State.Files;
    ASSERT_EQ(t.FileCount, 2);
    EXPECT_EQ(t.FoundCount, 2);
    EXPECT_EQ(t.InvalidCount, 0);
    EXPECT_EQ(t.FileName[1], "SONG1");
    EXPECT_EQ(t.FileTitle[1].View(), "First song");
    EXPECT_EQ(t.FileComposer[1].View(), "Composer A");
    EXPECT_EQ(t.FileYear[1], 1995);
    EXPECT_EQ(t.FileSize[1], 300);
    EXPECT_EQ(t.FileId[1], 1);
    EXPECT_EQ(t.FileTitle[2].Length, 0);
    EXPECT_EQ(t.FileComposer[2].Length, 0);
    EXPECT_EQ(t.FileYear[2], NoYear);
    EXPECT_EQ(t.FileId[2], 2);
}

// A file of 57 bytes is just long enough and one of 56 is not. All five names count as found, and
// the header pass splits them into one valid and four invalid.
TEST_F(FileScanTest, HeaderLengthsAndFormatDecideValidity) {
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Valid;
    };
    const Case cases[] = {
        {"exact57", SongHeaderBytes("t", "c", 1, 57), true},
        {"short56", SongHeaderBytes("t", "c", 1, 56), false},
        {"empty", "", false},
        {"version3", SongHeaderBytes("t", "c", 1, 70, 3), false},
        {"magic", "VYXk" + SongHeaderBytes("t", "c", 1).substr(4), false},
    };
    for (const Case& c : cases) Dir.WriteFile(std::string(c.Name) + ".vyx", c.Bytes);
    ScanAndRead();
    EXPECT_EQ(State.Files.FoundCount, 5);
    EXPECT_EQ(State.Files.FileCount, 1);
    EXPECT_EQ(State.Files.InvalidCount, 4);
    EXPECT_EQ(State.Files.FileName[1], "exact57");
    EXPECT_EQ(State.Files.FileSize[1], 57);
}

TEST_F(FileScanTest, DirectoriesAndUnreadableEntriesCountAsInvalid) {
    std::filesystem::create_directory(Dir.Path / "folder.vyx");
    Dir.WriteFile("good.vyx", SongHeaderBytes("t", "c", 1));
    // The link's target is never created, so the name can be listed but its header cannot be read.
    std::filesystem::create_symlink(Dir.Path / "missing", Dir.Path / "dangling.vyx");
    ScanAndRead();
    EXPECT_EQ(State.Files.FoundCount, 3);
    EXPECT_EQ(State.Files.FileCount, 1);
    EXPECT_EQ(State.Files.InvalidCount, 2);
    EXPECT_EQ(State.Files.FileName[1], "good");
}

// The entries at 1, 3 and 5 move to 1, 2 and 3 with their titles. Ids follow the compacted places,
// so "e" gets 3 and not 5.
TEST_F(FileScanTest, ValidEntriesAreCompactedToTheFront) {
    Dir.WriteFile("a.vyx", SongHeaderBytes("A", "", 1));
    Dir.WriteFile("b.vyx", "junk");
    Dir.WriteFile("c.vyx", SongHeaderBytes("C", "", 1));
    Dir.WriteFile("d.vyx", "junk");
    Dir.WriteFile("e.vyx", SongHeaderBytes("E", "", 1));
    ScanAndRead();
    const FileTable& t = State.Files;
    ASSERT_EQ(t.FileCount, 3);
    EXPECT_EQ(t.FileName[1], "a");
    EXPECT_EQ(t.FileName[2], "c");
    EXPECT_EQ(t.FileName[3], "e");
    EXPECT_EQ(t.FileTitle[3].View(), "E");
    EXPECT_EQ(t.FileId[3], 3);
}

// Only the last extension counts: "a.b.vyx" keeps the stem "a.b", while "song.vyx.bak" is passed
// over. The expected order is by byte value, with "U" before "a" and "." before "_".
TEST_F(FileScanTest, NamesMatchWithoutRegardToCaseAndKeepTheirWholeStem) {
    Dir.WriteFile("Upper.VYX", SongHeaderBytes("u", "", 1));
    Dir.WriteFile("a.b.vyx", SongHeaderBytes("ab", "", 1));
    Dir.WriteFile("a_rather_long_name.Vyx", SongHeaderBytes("long", "", 1));
    Dir.WriteFile("other.txt", SongHeaderBytes("x", "", 1));
    Dir.WriteFile("song.vyx.bak", SongHeaderBytes("x", "", 1));
    ScanAndRead();
    const FileTable& t = State.Files;
    ASSERT_EQ(t.FileCount, 3);
    EXPECT_EQ(t.FileName[1], "Upper");
    EXPECT_EQ(t.FileName[2], "a.b");
    EXPECT_EQ(t.FileName[3], "a_rather_long_name");
    EXPECT_EQ(t.FileTitle[3].View(), "long");
}

TEST_F(FileScanTest, TitlesKeepTheirFirst25BytesAndInnerZerosAndSpaces) {
    Dir.WriteFile("a.vyx",
                  SongHeaderBytes("123456789012345678901234567890", "12345678901234567890", 65535));
    // The explicit lengths carry the zeros into the header, where a plain literal would end at the
    // first one. The zero at the end of the composer is dropped; the spaces at the end of the
    // title stay.
    Dir.WriteFile("b.vyx",
                  SongHeaderBytes(std::string_view("ab\0cd  ", 7), std::string_view(" x\0", 3), 1));
    ScanAndRead();
    const FileTable& t = State.Files;
    EXPECT_EQ(t.FileTitle[1].View(), "1234567890123456789012345");
    EXPECT_EQ(t.FileComposer[1].View(), "12345678901234567890");
    // The highest 16-bit year, 65535, means no year just as 0 does.
    EXPECT_EQ(t.FileYear[1], NoYear);
    EXPECT_EQ(t.FileTitle[2].View(), std::string_view("ab\0cd  ", 7));
    EXPECT_EQ(t.FileComposer[2].View(), " x");
}

TEST_F(FileScanTest, CounterAndPercentageStandRightOfTheCursor) {
    Dir.WriteFile("a.vyx", SongHeaderBytes("a", "", 1));
    Dir.WriteFile("b.vyx", SongHeaderBytes("b", "", 1));
    Dir.WriteFile("c.vyx", "x");
    Rig.Output.MoveCursor(1, 1);
    Rig.Output.WriteText("searching files...");
    ScanDirectory(State.Files, Rig.Output, Rig.Files);
    // The label takes 18 columns, then come a blank, the count right-aligned in four columns and
    // another blank. The junk file is counted too, since no header has been read yet.
    EXPECT_EQ(Rig.Text(1, 1, 24), "searching files...    3 ");
    Rig.Output.MoveCursor(1, 2);
    Rig.Output.WriteText("reading file headers...");
    ReadHeaders(State.Files, Rig.Output, Rig.Files);
    EXPECT_EQ(Rig.Text(1, 2, 29), "reading file headers... 100% ");
}

// The header pass runs here with no entries, so its percentage has no files to be reckoned from.
TEST_F(FileScanTest, EmptyDirectoryFindsNothing) {
    ScanAndRead();
    EXPECT_EQ(State.Files.FoundCount, 0);
    EXPECT_EQ(State.Files.FileCount, 0);
    EXPECT_EQ(State.Files.InvalidCount, 0);
    EXPECT_FALSE(State.Files.TooManyFiles);
}

// Exactly 2000 files still fit, so the flag stays clear. The names count from zero, which makes
// the last one s1999.
TEST_F(FileScanTest, TwoThousandFilesAreAllTaken) {
    WriteSongFiles(Dir, 2000);
    ScanAndRead();
    EXPECT_EQ(State.Files.FoundCount, 2000);
    EXPECT_EQ(State.Files.FileCount, 2000);
    EXPECT_FALSE(State.Files.TooManyFiles);
    EXPECT_EQ(State.Files.FileName[2000], "s1999");
    EXPECT_EQ(Rig.Text(2, 1, 4), "2000");
}

// The file beyond the limit still shows in the counter as 2001 and sets the flag, but it gets no
// entry, so the counts stay at 2000.
TEST_F(FileScanTest, TheTwoThousandAndFirstFileStopsTheSearch) {
    WriteSongFiles(Dir, 2001);
    ScanAndRead();
    EXPECT_EQ(State.Files.FoundCount, 2000);
    EXPECT_EQ(State.Files.FileCount, 2000);
    EXPECT_TRUE(State.Files.TooManyFiles);
    EXPECT_EQ(State.Files.FileName[2000], "s1999");
    EXPECT_EQ(Rig.Text(2, 1, 4), "2001");
}

}  // namespace
}  // namespace vyx
