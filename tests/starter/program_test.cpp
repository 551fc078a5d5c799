/*
 * Runs the starter from the directory scan to its exit code, with songs in a temporary directory
 * and keys from a script. A test writes its files first, then calls Run, and afterwards examines
 * the recorded screens, one for each time the starter waited for a key. Wait(0) is therefore the
 * first report or, if there was nothing to report, the file list. Two tests call FindSongFiles
 * directly, because the lines it writes are gone once the list is drawn. TextOf counts columns and
 * rows from 1, the screen's own Attribute from 0.
 */
#include <gtest/gtest.h>

#include "platform/console/host_link.h"
#include "platform/console/key_buffer.h"
#include "starter/starter.h"
#include "tests/dos/temp_directory.h"
#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::ConsoleRig;
using testing::RecordingKeyFeed;
using testing::SongHeaderBytes;
using testing::TempDirectory;
using testing::TextOf;

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { Rig.Files.CurrentDirectory = Dir.Path; }

    // Returns the starter's exit code. Once the given keys are used up the feed still ends the
    // program, so an empty list is enough for a test that only looks at the first screens.
    int Run(std::vector<KeyPress> keys) {
        Feed = std::make_unique<RecordingKeyFeed>(Rig.Keys, Rig.Screen, std::move(keys));
        Rig.Output.SetKeyFeed(Feed.get());
        return RunStarter(*State, Rig.Services);
    }
    // The files are numbered from s0000, so the name of the n-th file carries n - 1.
    void WriteSongs(int count) { testing::WriteSongFiles(Dir, count); }
    // at() throws if the starter waited fewer times than expected, which fails the test instead of
    // reading past the end.
    const TextScreen& Wait(std::size_t i) const { return Feed->Screens.at(i); }

    TempDirectory Dir;
    ConsoleRig Rig;
    std::unique_ptr<StarterState> State = std::make_unique<StarterState>();
    std::unique_ptr<RecordingKeyFeed> Feed;
};

const std::string AnyKey = "any key to continue";

TEST_F(ProgramTest, NoFilesReportsAndEndsWithExitCodeOne) {
    EXPECT_EQ(Run({}), 1);
    ASSERT_EQ(Feed->Screens.size(), 1u);
    const TextScreen& report = Wait(0);
    EXPECT_EQ(TextOf(report, 30, 14, 15), "no files found.");
    EXPECT_EQ(report.Attribute(29, 13), 0x0C);
    EXPECT_EQ(TextOf(report, 30, 16, 19), AnyKey);
    // Each report has its own row: 12 for too many files, 13 for invalid ones and 14 for none
    // found. Rows that don't apply must stay blank.
    EXPECT_EQ(TextOf(report, 30, 12, 10), std::string(10, ' '));
    EXPECT_EQ(TextOf(report, 30, 13, 10), std::string(10, ' '));
}

TEST_F(ProgramTest, NoFilesInADirectoryAskedForByNameNamesIt) {
    Rig.Services.DirectoryShown = "/srv/music/" + std::string(60, 'd') + "/new";
    EXPECT_EQ(Run({}), 1);
    const TextScreen& report = Wait(0);
    EXPECT_EQ(TextOf(report, 30, 14, 15), "no files found.");
    // The end of a long path, which names the directory itself.
    EXPECT_EQ(TextOf(report, 30, 15, 51), "in " + std::string(44, 'd') + "/new");
    EXPECT_EQ(TextOf(report, 30, 16, 19), AnyKey);
}

TEST_F(ProgramTest, OnlyInvalidFilesReportBothLines) {
    Dir.WriteFile("a.vyx", "not a song");
    // This file does have a header, but with values that the scan refuses; it is counted just like
    // the one that has none.
    Dir.WriteFile("b.vyx", SongHeaderBytes("t", "c", 1, 70, 3));
    EXPECT_EQ(Run({}), 1);
    const TextScreen& report = Wait(0);
    EXPECT_EQ(TextOf(report, 30, 13, 24), "invalid files skipped: 2");
    EXPECT_EQ(TextOf(report, 30, 14, 15), "no files found.");
    EXPECT_EQ(TextOf(report, 30, 16, 19), AnyKey);
}

TEST_F(ProgramTest, SomeInvalidFilesAreReportedThenTheListIsShown) {
    Dir.WriteFile("bad.vyx", "x");
    Dir.WriteFile("good.vyx", SongHeaderBytes("Good song", "Someone", 1993));
    EXPECT_EQ(Run({}), 0);
    // One wait for the report and one for the list: invalid files don't end the program as long as
    // a usable one is left.
    ASSERT_EQ(Feed->Screens.size(), 2u);
    EXPECT_EQ(TextOf(Wait(0), 30, 13, 24), "invalid files skipped: 1");
    EXPECT_EQ(TextOf(Wait(0), 30, 14, 15), std::string(15, ' '));
    const TextScreen& list = Wait(1);
    EXPECT_EQ(TextOf(list, 5, 1, 5), "files");
    EXPECT_EQ(TextOf(list, 10, 5, 8), "good    ");
    EXPECT_EQ(TextOf(list, 19, 5, 9), "Good song");
    EXPECT_EQ(list.Attribute(9, 4), 0x4A);
    EXPECT_FALSE(list.CursorVisible());
}

TEST_F(ProgramTest, EscEndsWithACleanScreenAndTheNormalCursor) {
    WriteSongs(3);
    EXPECT_EQ(Run({}), 0);
    ASSERT_EQ(Feed->Screens.size(), 1u);
    // The list begins on row 5, so the third file is on row 7.
    EXPECT_EQ(TextOf(Wait(0), 5, 7, 4), "   3");
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(TextOf(Rig.Screen, 1, row, 80), std::string(80, ' '));
    EXPECT_EQ(Rig.Screen.Attribute(0, 0), 0x07);
    EXPECT_TRUE(Rig.Screen.CursorVisible());
    EXPECT_EQ(Rig.Screen.CursorStart, CursorUnderlineStart);
}

// Exactly 2000 files is still within the limit, so the first wait is already the list. End puts
// the last entry on row 21, the lowest of the 17 list rows.
TEST_F(ProgramTest, TwoThousandFilesShowNoReport) {
    WriteSongs(2000);
    EXPECT_EQ(Run({ExtendedKey(scan::End)}), 0);
    EXPECT_EQ(TextOf(Wait(0), 5, 1, 5), "files");
    EXPECT_EQ(TextOf(Wait(1), 5, 21, 4), "2000");
    EXPECT_EQ(State->Files.FileCount, 2000);
}

TEST_F(ProgramTest, MoreThanTwoThousandFilesAreReportedAndTheFirst2000Used) {
    WriteSongs(2001);
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(TextOf(Wait(0), 30, 12, 40), "more than 2000 files - only 2000 loaded.");
    EXPECT_EQ(TextOf(Wait(0), 30, 16, 19), AnyKey);
    EXPECT_EQ(State->Files.FileCount, 2000);
    // Slot 0 of the table is not used, so the last file is at index 2000; s2000 was left out.
    EXPECT_EQ(State->Files.FileName[2000], "s1999");
}

TEST_F(ProgramTest, AnExtendedKeyAtTheReportIsReadWhole) {
    Dir.WriteFile("bad.vyx", "x");
    Dir.WriteFile("good.vyx", SongHeaderBytes("Good song", "Someone", 1993));
    // The scan code of Down is the code of "P"; left behind, it would add to the playlist.
    EXPECT_EQ(Run({ExtendedKey(scan::Down)}), 0);
    EXPECT_EQ(Feed->Screens.size(), 2u);
    EXPECT_EQ(State->Songs.Length, 0);
}

TEST_F(ProgramTest, TheSearchLinesStandBelowWhatWasOnTheScreen) {
    WriteSongs(2);
    Dir.WriteFile("bad.vyx", "x");
    Rig.Output.MoveCursor(1, 3);
    Rig.Output.WriteLine("earlier output");
    FindSongFiles(*State, Rig.Services);
    EXPECT_EQ(Rig.Text(1, 3, 14), "earlier output");
    // The counter and the percentage stand one column right of their lines.
    EXPECT_EQ(Rig.Text(1, 4, 24), "searching files...    3 ");
    EXPECT_EQ(Rig.Text(1, 5, 29), "reading file headers... 100% ");
    EXPECT_EQ(State->Files.FileCount, 2);
    EXPECT_EQ(State->Files.InvalidCount, 1);
}

// A host screen that keeps what it was shown.
class PresentedScreens : public HostLink {
  public:
    explicit PresentedScreens(const TextScreen& screen) : Screen(screen) {}
    // Pump and PresentNow both store a copy, so a screen counts as shown whichever of the two the
    // console uses.
    void Pump(int) override { Shown.push_back(Screen); }
    bool HasScreen() const override { return true; }
    void PresentNow() override { Shown.push_back(Screen); }
    // A reference to the live screen; each push_back copies its state at that moment. The screen
    // must outlive this object.
    const TextScreen& Screen;
    std::vector<TextScreen> Shown;
};

TEST_F(ProgramTest, TheSearchLinesAreShownBeforeTheListTakesTheScreen) {
    WriteSongs(3);
    PresentedScreens host(Rig.Screen);
    // Rig's own console has no host, so a second one is built on the same screen and keys,
    // together with services that use it.
    Console console(Rig.Screen, Rig.Keys, &host);
    StarterServices services{console, Rig.Files, Rig.Environment, {}, nullptr, nullptr, {}};
    FindSongFiles(*State, services);
    // front() and back() need at least one element, so the test must end here if nothing was
    // shown.
    ASSERT_FALSE(host.Shown.empty());
    EXPECT_EQ(TextOf(host.Shown.front(), 1, 1, 18), "searching files...");
    // The last screen shown has both lines complete.
    EXPECT_EQ(TextOf(host.Shown.back(), 1, 1, 23), "searching files...    3");
    EXPECT_EQ(TextOf(host.Shown.back(), 1, 2, 28), "reading file headers... 100%");
}

TEST_F(ProgramTest, TheSettingsFileIsReadBeforeTheScanAndItsPlaylistRebuiltAfterIt) {
    WriteSongs(3);
    // Places: s0002, a file that is gone, s0000; then mode 3 (PATTERN) and the factor 1.
    Dir.WriteFile("vyxstart.cfg", "3\r\ns0002\r\ngone\r\ns0000\r\n3\r\n1\r\n");
    EXPECT_EQ(Run({KeyPress{' ', 0}}), 0);
    const TextScreen& list = Wait(0);
    EXPECT_EQ(TextOf(list, 60, 1, 15), "M(o)de: PATTERN");
    EXPECT_EQ(TextOf(list, 4, 25, 28), "(M)ixing Frequency: 11025 Hz");
    const TextScreen& playlist = Wait(1);
    EXPECT_EQ(TextOf(playlist, 5, 1, 8), "playlist");
    EXPECT_EQ(TextOf(playlist, 5, 5, 13), "   1\xB3s0002   ");
    EXPECT_EQ(TextOf(playlist, 5, 6, 13), "   2\xB3s0000   ");
    // The place of the missing file is closed up, so s0000 moves to place 2 and the third row is
    // empty. 0xB3 is the vertical line of the DOS character set.
    EXPECT_EQ(TextOf(playlist, 5, 7, 13), "    \xB3        ");
    // Saved again at the end, without the name that found no file.
    EXPECT_EQ(Dir.ReadFile("vyxstart.cfg"), "2\r\ns0002\r\ns0000\r\n3\r\n1\r\n");
}

TEST_F(ProgramTest, StartsWithTheDefaultSettings) {
    WriteSongs(1);
    EXPECT_EQ(Run({}), 0);
    const StarterSettings& settings = State->Settings;
    EXPECT_EQ(settings.ModeIndex, 0);
    // 4 * 11025 Hz is 44100 Hz, which the option below shortens to 44KHZ.
    EXPECT_EQ(settings.MixRateFactor, 4);
    EXPECT_EQ(settings.Blaster.BasePort, 0x220);
    EXPECT_EQ(settings.Blaster.IrqNumber, 7);
    EXPECT_EQ(settings.Blaster.DmaChannel, 1);
    EXPECT_FALSE(settings.BlasterSet);
    // The option texts begin with a space, so they can be appended directly to the song name.
    EXPECT_EQ(settings.BlasterOption, " /BLASTER22071");
    EXPECT_EQ(settings.MixRateOption, " /44KHZ");
    EXPECT_EQ(TextOf(Wait(0), 43, 25, 12), "Soundblaster");
    EXPECT_EQ(Wait(0).Attribute(42, 24), 0x97);
}

}  // namespace
}  // namespace vyx
