// The starter's settings: the BLASTER variable, the settings file read at start and
// written at the end, and hand-edited files.
#include "starter/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "starter/playlist.h"
#include "starter/starter.h"
#include "tests/dos/temp_directory.h"
#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::AddEntry;
using testing::ConsoleRig;
using testing::TempDirectory;

// ---- BLASTER --------------------------------------------------------------------------

struct BlasterCase {
    const char* Text;
    uint16_t Port;
    uint8_t Irq, Dma;
};

TEST(ReadBlasterVariable, TakesTheDigitsAfterTheLetters) {
    const BlasterCase cases[] = {
        {"A220 I5 D1 H5 P330 T6", 0x220, 5, 1},
        {"a220 i5 d1 h5 p330 t6", 0x220, 5, 1},
        {"T6 D3 I7 A240", 0x240, 7, 3},
        {"A2b0 I7 D1", 0x2B0, 7, 1},
        // The seven characters between "9" and "A" are worth 0.
        {"A2:? I; D@", 0x200, 0, 0},
        // I10 means IRQ 1: one digit only.
        {"A220 I10 D1", 0x220, 1, 1},
        // A missing letter takes its digits from the start of the text.
        {"I5 D1", 0x050, 5, 1},
        {"A220 D1", 0x220, 10, 1},
        // Digits beyond the end of the text are worth 0.
        {"A2", 0x200, 10, 10},
    };
    for (const BlasterCase& c : cases) {
        DosEnvironment environment;
        environment.Set("BLASTER", c.Text);
        StarterSettings settings;
        ReadBlasterVariable(settings, environment);
        EXPECT_EQ(settings.Blaster.BasePort, c.Port) << c.Text;
        EXPECT_EQ(settings.Blaster.IrqNumber, c.Irq) << c.Text;
        EXPECT_EQ(settings.Blaster.DmaChannel, c.Dma) << c.Text;
    }
}

TEST(ReadBlasterVariable, NoVariableGivesNoPort) {
    for (bool set : {false, true}) {
        DosEnvironment environment;
        if (set) environment.Set("BLASTER", "");
        StarterSettings settings;
        ReadBlasterVariable(settings, environment);
        EXPECT_EQ(settings.Blaster.BasePort, 0);
    }
}

// ---- Start-up with the variable and the file ------------------------------------------

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { Rig.Files.CurrentDirectory = Dir.Path; }

    void WriteConfig(const std::string& text) { Dir.WriteFile("vyxstart.cfg", text); }
    std::string Config() const { return Dir.ReadFile("vyxstart.cfg"); }
    // Start-up steps 1 to 4: the variable, the file, the choices and the options.
    StarterSettings& Start() {
        InitializeStarter(*State, Rig.Services);
        return State->Settings;
    }

    TempDirectory Dir;
    ConsoleRig Rig;
    std::unique_ptr<StarterState> State = std::make_unique<StarterState>();
};

TEST_F(SettingsTest, WithoutVariableAndFileTheDefaultsStand) {
    const StarterSettings& settings = Start();
    EXPECT_EQ(settings.Blaster.BasePort, 0x220);
    EXPECT_EQ(settings.Blaster.IrqNumber, 7);
    EXPECT_EQ(settings.Blaster.DmaChannel, 1);
    EXPECT_FALSE(settings.BlasterSet);
    EXPECT_EQ(settings.ModeIndex, 0);
    EXPECT_EQ(settings.MixRateFactor, 4);
    EXPECT_TRUE(settings.SavedPlaylistNames.empty());
}

TEST_F(SettingsTest, AVariableConfirmsTheCard) {
    Rig.Environment.Set("BLASTER", "A240 I5 D3 H5 P330 T6");
    const StarterSettings& settings = Start();
    EXPECT_EQ(settings.Blaster.BasePort, 0x240);
    EXPECT_EQ(settings.Blaster.IrqNumber, 5);
    EXPECT_EQ(settings.Blaster.DmaChannel, 3);
    EXPECT_TRUE(settings.BlasterSet);
    EXPECT_EQ(settings.IrqChoice, 3);
    EXPECT_EQ(settings.DmaChoice, 2);
    EXPECT_EQ(settings.BlasterOption, " /BLASTER24053");
}

TEST_F(SettingsTest, TheFilesIrqAndDmaWinOverTheVariableButNotItsPort) {
    Rig.Environment.Set("BLASTER", "A240 I5 D1");
    WriteConfig("0\r\n2\r\n1\r\n260\r\n11\r\n5\r\n");
    const StarterSettings& settings = Start();
    EXPECT_EQ(settings.Blaster.BasePort, 0x240);
    EXPECT_EQ(settings.Blaster.IrqNumber, 11);
    EXPECT_EQ(settings.Blaster.DmaChannel, 5);
    EXPECT_EQ(settings.ModeIndex, 2);
    EXPECT_EQ(settings.MixRateFactor, 1);
    EXPECT_EQ(settings.BlasterOption, " /BLASTER240B5");
    EXPECT_EQ(settings.MixRateOption, " /11KHZ");
}

TEST_F(SettingsTest, AnIrqOutsideTheChoicesFromTheVariableFallsBackToTheDefault) {
    Rig.Environment.Set("BLASTER", "A220 I10 D0");
    const StarterSettings& settings = Start();
    EXPECT_EQ(settings.Blaster.IrqNumber, 7);
    EXPECT_EQ(settings.Blaster.DmaChannel, 1);
    EXPECT_EQ(settings.BlasterOption, " /BLASTER22071");
}

struct BrokenFile {
    const char* Name;
    const char* Text;
    std::vector<std::string> Names;
    uint8_t Mode;
    uint16_t Factor;
    uint8_t Irq, Dma;
};

void PrintTo(const BrokenFile& c, std::ostream* out) {
    *out << c.Name;
}

// What was in force before the file: the variable's IRQ 5 and DMA 3 and the start-up's
// mode 0 and factor 4.
class HandEditedFile : public SettingsTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(HandEditedFile, KeepsTheValuesInForceBefore) {
    const BrokenFile& c = GetParam();
    Rig.Environment.Set("BLASTER", "A220 I5 D3");
    WriteConfig(c.Text);
    const StarterSettings& settings = Start();
    EXPECT_EQ(settings.SavedPlaylistNames, c.Names);
    EXPECT_EQ(settings.ModeIndex, c.Mode);
    EXPECT_EQ(settings.MixRateFactor, c.Factor);
    EXPECT_EQ(settings.Blaster.IrqNumber, c.Irq);
    EXPECT_EQ(settings.Blaster.DmaChannel, c.Dma);
    EXPECT_EQ(settings.BlasterOption, " /BLASTER220" + std::string(1, "0123456789ABCDEF"[c.Irq]) +
                                          std::string(1, static_cast<char>('0' + c.Dma)));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HandEditedFile,
    ::testing::Values(
        BrokenFile{"Empty", "", {}, 0, 4, 5, 3},
        BrokenFile{"EndsAfterTheNames", "1\r\nSONG\r\n", {"SONG"}, 0, 4, 5, 3},
        BrokenFile{"EndsAfterTheFactor", "0\r\n3\r\n2\r\n", {}, 3, 2, 5, 3},
        BrokenFile{"FewerNamesThanTheLength", "3\r\nA\r\nB\r\n", {"A", "B"}, 0, 4, 5, 3},
        BrokenFile{"LengthNotANumber", "two\r\nA\r\n1\r\n1\r\n220\r\n11\r\n5\r\n", {}, 0, 4, 5, 3},
        BrokenFile{"LengthAbove100", "101\r\nA\r\n1\r\n1\r\n", {}, 0, 4, 5, 3},
        BrokenFile{"ModeAbove5", "0\r\n6\r\n2\r\n", {}, 0, 2, 5, 3},
        BrokenFile{"NegativeMode", "0\r\n-1\r\n2\r\n", {}, 0, 2, 5, 3},
        BrokenFile{"FactorNotOneTwoOrFour", "0\r\n1\r\n3\r\n", {}, 1, 4, 5, 3},
        BrokenFile{"NumbersWithText", "0\r\n4x\r\n1\r\n220\r\n12 \r\n7\r\n", {}, 0, 1, 12, 7},
        BrokenFile{
            "IrqAndDmaOutsideTheirTables", "0\r\n1\r\n1\r\n220\r\n9\r\n2\r\n", {}, 1, 1, 5, 3},
        BrokenFile{
            "LineFeedsOnlyAndNoLastLineEnd", "1\nSONG\n5\n1\n220\n15\n7", {"SONG"}, 5, 1, 15, 7},
        // A number skips spaces, tabs and empty lines before it, and whatever follows
        // it on its line.
        // A name holding a line-end byte (written by an older starter) stays one line,
        // so the numbers after it keep their places.
        BrokenFile{"ACarriageReturnInsideAName", "2\r\na\rb\r\nSONG\r\n3\r\n1\r\n220\r\n11\r\n5\r\n",
                   {"a\rb", "SONG"}, 3, 1, 11, 5},
        BrokenFile{"ALineFeedInsideAName", "1\r\nx\ny\r\n3\r\n2\r\n220\r\n12\r\n6\r\n",
                   {"x\ny"}, 3, 2, 12, 6},
        BrokenFile{"CarriageReturnsOnly", "1\rSONG\r4\r2\r", {"SONG"}, 4, 2, 5, 3},
        BrokenFile{"BlanksAroundNumbers",
                   " 1 names\r\nSONG\r\n\r\n\t2 mode\r\n\r\n 1\r\n220\r\n3\r\n6 dma\r\n",
                   {"SONG"},
                   2,
                   1,
                   3,
                   6}),
    [](const ::testing::TestParamInfo<BrokenFile>& param) {
        return std::string(param.param.Name);
    });

// ---- The file written at the end ------------------------------------------------------

class SavedSettings : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        AddEntry(*State, "SONG1", "one", "a");
        AddEntry(*State, "SONG2", "two", "b");
        AddEntry(*State, "SONG3", "three", "c");
        State->Settings.Blaster = BlasterSettings{0x220, 7, 1};
    }
    void Playlist(std::vector<uint16_t> ids) {
        State->Songs.Length = static_cast<uint16_t>(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) State->Songs.PlaylistIds[i + 1] = ids[i];
    }
};

TEST_F(SavedSettings, TheLayoutWithAndWithoutTheCard) {
    Playlist({1, 2});
    State->Settings.BlasterSet = true;
    EXPECT_EQ(SettingsFileText(*State), "2\r\nSONG1\r\nSONG2\r\n0\r\n4\r\n220\r\n7\r\n1\r\n");

    State->Settings.BlasterSet = false;
    State->Settings.ModeIndex = 5;
    State->Settings.MixRateFactor = 2;
    EXPECT_EQ(SettingsFileText(*State), "2\r\nSONG1\r\nSONG2\r\n5\r\n2\r\n");

    Playlist({});
    State->Settings.BlasterSet = true;
    State->Settings.Blaster = BlasterSettings{0x260, 15, 7};
    EXPECT_EQ(SettingsFileText(*State), "0\r\n5\r\n2\r\n260\r\n15\r\n7\r\n");
}

TEST_F(SavedSettings, NamesAreTakenThroughTheIdentityAtSaving) {
    Playlist({3, 1, 3});
    // A sort that was never followed by opening the playlist screen.
    std::reverse(State->Files.FileName.begin() + 1, State->Files.FileName.begin() + 4);
    std::reverse(State->Files.FileId.begin() + 1, State->Files.FileId.begin() + 4);
    EXPECT_EQ(SettingsFileText(*State), "3\r\nSONG3\r\nSONG1\r\nSONG3\r\n0\r\n4\r\n");
}

TEST_F(SavedSettings, RoundTripThroughTheFile) {
    State->Files.FileName[2] = "a long song name";
    Playlist({2, 3, 2});
    State->Settings.BlasterSet = true;
    State->Settings.ModeIndex = 3;
    State->Settings.MixRateFactor = 1;
    State->Settings.Blaster = BlasterSettings{0x250, 11, 5};
    ASSERT_TRUE(SaveSettings(*State, Rig.Output, Rig.Files));
    EXPECT_EQ(Config(),
              "3\r\na long song name\r\nSONG3\r\na long song name\r\n3\r\n1\r\n250\r\n11\r\n5\r\n");
    // Only the new file is left, with no scratch file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path), {}), 1);

    auto next = std::make_unique<StarterState>();
    next->Files = State->Files;
    StarterSettings& settings = next->Settings;
    LoadSettings(settings, Rig.Files);
    LocateChoices(settings);
    RestorePlaylist(*next);
    EXPECT_EQ(settings.ModeIndex, 3);
    EXPECT_EQ(settings.MixRateFactor, 1);
    EXPECT_EQ(settings.Blaster.IrqNumber, 11);
    EXPECT_EQ(settings.Blaster.DmaChannel, 5);
    EXPECT_EQ(settings.IrqChoice, 5);
    EXPECT_EQ(settings.DmaChoice, 4);
    // The port line is not read back: the port comes from the variable or the default.
    EXPECT_EQ(settings.Blaster.BasePort, 0x220);
    ASSERT_EQ(next->Songs.Length, 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(next->Songs.PlaylistIds[i], State->Songs.PlaylistIds[i]);
        EXPECT_EQ(next->Songs.PlaylistPositions[i], State->Songs.PlaylistIds[i]);
        EXPECT_EQ(next->Songs.PlayOrder[i], i);
    }
}

TEST_F(SavedSettings, NamesTheLineFormatCannotHoldAreLeftOut) {
    for (const char* name : {"line\nfeed", "carriage\rreturn", "both\r\n", "\n"}) {
        State->Files.FileName[2] = name;
        Playlist({1, 2, 3, 2});
        EXPECT_EQ(SettingsFileText(*State), "2\r\nSONG1\r\nSONG3\r\n0\r\n4\r\n");
    }
}

TEST_F(SavedSettings, AFullFileOfTheLongestNamesIsReadWhole) {
    const std::string longest(LongestSavedName, 'n');
    std::string text = "100\r\n";
    for (int i = 0; i < MaxPlaylist; ++i) text += longest + "\r\n";
    text += "5\r\n4\r\n260\r\n15\r\n7\r\n";
    ASSERT_EQ(text.size(), MaxSettingsFileBytes);
    WriteConfig(text);
    StarterSettings settings;
    LoadSettings(settings, Rig.Files);
    EXPECT_EQ(settings.SavedPlaylistNames, std::vector<std::string>(MaxPlaylist, longest));
    EXPECT_EQ(settings.ModeIndex, 5);
    EXPECT_EQ(settings.Blaster.IrqNumber, 15);
    EXPECT_EQ(settings.Blaster.DmaChannel, 7);
}

TEST_F(SavedSettings, NothingBeyondWhatAValidFileHoldsIsRead) {
    // The numbers stand after more blank space than a valid file can hold, so they
    // are never reached; a huge file costs no more than a full one.
    WriteConfig("0\r\n" + std::string(MaxSettingsFileBytes, ' ') + "3\r\n2\r\n");
    StarterSettings settings;
    LoadSettings(settings, Rig.Files);
    EXPECT_EQ(settings.ModeIndex, 0);
    EXPECT_EQ(settings.MixRateFactor, 4);

    // A sparse file of a gigabyte is read in no time and little memory.
    WriteConfig("1\r\nSONG\r\n2\r\n");
    std::filesystem::resize_file(Dir.Path / "vyxstart.cfg", std::uintmax_t{1} << 30);
    LoadSettings(settings, Rig.Files);
    EXPECT_EQ(settings.SavedPlaylistNames, std::vector<std::string>{"SONG"});
    EXPECT_EQ(settings.ModeIndex, 2);
}

// A file's mode as it is usually written (0644), so that a failure says it plainly.
std::string ModeText(std::filesystem::perms mode) {
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode));
    return text;
}

TEST_F(SavedSettings, AReplacedFileKeepsItsModeAndOwner) {
    using std::filesystem::perms;
    for (perms mode : {perms::owner_read | perms::owner_write,
                       perms::owner_read | perms::owner_write | perms::group_read,
                       perms::owner_all | perms::group_all | perms::others_all}) {
        WriteConfig("0\r\n0\r\n4\r\n");
        std::filesystem::permissions(Dir.Path / "vyxstart.cfg", mode);
        ASSERT_TRUE(SaveSettings(*State, Rig.Output, Rig.Files));
        EXPECT_EQ(ModeText(std::filesystem::status(Dir.Path / "vyxstart.cfg").permissions()),
                  ModeText(mode));
    }
    // A file that was not there gets the usual permissions under the usual umask.
    std::filesystem::remove(Dir.Path / "vyxstart.cfg");
    const mode_t old_mask = ::umask(022);
    const bool saved = SaveSettings(*State, Rig.Output, Rig.Files);
    ::umask(old_mask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(ModeText(std::filesystem::status(Dir.Path / "vyxstart.cfg").permissions()), "0644");

    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    const std::string path = (Dir.Path / "vyxstart.cfg").string();
    ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
    ASSERT_TRUE(SaveSettings(*State, Rig.Output, Rig.Files));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 12345u);
    EXPECT_EQ(after.st_gid, 23456u);
}

TEST_F(SavedSettings, RestoringDropsNamesWithoutAnExactMatch) {
    State->Settings.SavedPlaylistNames = {"song1", "SONG2", "SONG9", "SONG2 ", "SONG3", "SONG2"};
    RestorePlaylist(*State);
    ASSERT_EQ(State->Songs.Length, 3);
    EXPECT_EQ(State->Songs.PlaylistIds[1], 2);
    EXPECT_EQ(State->Songs.PlaylistIds[2], 3);
    EXPECT_EQ(State->Songs.PlaylistIds[3], 2);
}

TEST_F(SavedSettings, AFileThatCannotBeWrittenIsSaidAndTheOldOneKept) {
    // A directory in the file's place: the new file is written but cannot replace it.
    std::filesystem::create_directory(Dir.Path / "vyxstart.cfg");
    Rig.Output.MoveCursor(1, 3);
    EXPECT_FALSE(SaveSettings(*State, Rig.Output, Rig.Files));
    EXPECT_EQ(Rig.Text(1, 3, 19), "failed to save cfg.");
    EXPECT_EQ(Rig.Screen.CursorY, 3);  // a line end followed: row 4, counted from 0
    EXPECT_TRUE(std::filesystem::is_directory(Dir.Path / "vyxstart.cfg"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path), {}), 1);

    // A directory that is not there at all: nothing can be created.
    Rig.Files.CurrentDirectory = Dir.Path / "gone";
    Rig.Output.MoveCursor(1, 10);
    EXPECT_FALSE(SaveSettings(*State, Rig.Output, Rig.Files));
    EXPECT_EQ(Rig.Text(1, 10, 19), "failed to save cfg.");
}

TEST_F(SavedSettings, AWholeRunWithoutVariableWritesNoCardLines) {
    // Through the whole program: one song file, the default settings, Esc.
    State = std::make_unique<StarterState>();
    Dir.WriteFile("tune.vyx", testing::SongHeaderBytes("Tune", "Someone", 1994));
    testing::RecordingKeyFeed feed(Rig.Keys, Rig.Screen, {KeyPress{'p', 0}});
    Rig.Output.SetKeyFeed(&feed);
    EXPECT_EQ(RunStarter(*State, Rig.Services), 0);
    EXPECT_FALSE(State->SaveFailed);
    EXPECT_EQ(Config(), "1\r\ntune\r\n0\r\n4\r\n");
}

}  // namespace
}  // namespace vyx
