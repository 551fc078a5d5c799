// Running the player: the parameter texts and arguments, and the sequences of one
// song, all songs and the playlist, driven by a stand-in player that logs each run and
// ends as a script says.
#include "starter/player_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>

#include "platform/console/key_buffer.h"
#include "starter/key_handlers.h"
#include "starter/playlist.h"
#include "starter/settings.h"
#include "tests/dos/temp_directory.h"
#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::AddEntry;
using testing::ConsoleRig;
using testing::RecordingKeyFeed;
using testing::TempDirectory;
using testing::TextOf;

// ---- Parameter texts ------------------------------------------------------------------

StarterSettings DefaultSettings() {
    StarterSettings settings;
    // The option texts are derived from the fields, so both Build calls must follow the last
    // change to the settings; ParameterText would otherwise join texts that don't fit them.
    LocateChoices(settings);
    BuildBlasterOption(settings);
    BuildMixRateOption(settings);
    return settings;
}

// /NOLOOP has no fixed place: it is missing for a single song, comes after the frequency when all
// files are played, and stands right behind the song for a playlist. The order is part of what is
// checked, so the texts are compared whole.
TEST(ParameterText, DefaultsForEachWayOfPlaying) {
    const StarterSettings settings = DefaultSettings();
    EXPECT_EQ(ParameterText(settings, PlayKind::Single, "SONG"), "SONG /BLASTER22071 /44KHZ /MAIN");
    EXPECT_EQ(ParameterText(settings, PlayKind::AllFiles, "SONG"),
              "SONG /BLASTER22071 /44KHZ /NOLOOP /MAIN");
    EXPECT_EQ(ParameterText(settings, PlayKind::Playlist, "SONG"),
              "SONG /NOLOOP /BLASTER22071 /44KHZ /MAIN");
}

// The Blaster option packs three values into five hex digits: three for the port, one for the IRQ
// and one for the DMA channel. Port 0x260, IRQ 15 and DMA 7 thus give 260F7. The factor multiplies
// 11025 Hz, so 1, 2 and 4 become 11KHZ, 22KHZ and 44KHZ. The mode index selects the last word,
// with all of 0 to 5 covered.
TEST(ParameterText, FollowsTheSettings) {
    struct Case {
        uint16_t Port;
        uint8_t Irq, Dma;
        uint16_t Factor;
        uint8_t Mode;
        const char* Expected;
    };
    const Case cases[] = {
        {0x220, 7, 1, 1, 0, "S /BLASTER22071 /11KHZ /MAIN"},
        {0x220, 7, 1, 2, 1, "S /BLASTER22071 /22KHZ /SCOPE"},
        {0x220, 11, 1, 4, 2, "S /BLASTER220B1 /44KHZ /SMPDETAILS"},
        {0x260, 15, 7, 4, 5, "S /BLASTER260F7 /44KHZ /FIREWORKS"},
        {0x210, 12, 3, 1, 3, "S /BLASTER210C3 /11KHZ /PATTERN"},
        {0x240, 2, 5, 2, 4, "S /BLASTER24025 /22KHZ /WAVEFORM"},
    };
    for (const Case& c : cases) {
        StarterSettings settings;
        settings.Blaster = BlasterSettings{c.Port, c.Irq, c.Dma};
        settings.MixRateFactor = c.Factor;
        settings.ModeIndex = c.Mode;
        BuildBlasterOption(settings);
        BuildMixRateOption(settings);
        EXPECT_EQ(ParameterText(settings, PlayKind::Single, "S"), c.Expected);
    }
}

// Host options come first and "--" closes them, so nothing after it can be taken for an option of
// the host. The song name is one element of the vector and needs no quoting, even with a space in
// it, and the options lose the leading space they have in the joined text.
TEST(ParameterText, EachPartIsOneArgumentAfterTheHostOptions) {
    TextScreen screen;
    KeyBuffer keys;
    Console console(screen, keys);
    DosFileSystem files;
    DosEnvironment environment;
    StarterServices services{console, files,   environment, {"--video=none", "--audio=null"},
                             nullptr, nullptr, {}};
    const StarterSettings settings = DefaultSettings();
    EXPECT_EQ(PlayerArguments(settings, services, PlayKind::Playlist, "my song"),
              (std::vector<std::string>{"--video=none", "--audio=null", "--", "my song", "/NOLOOP",
                                        "/BLASTER22071", "/44KHZ", "/MAIN"}));
}

// The names that gain ".vyx" here have a dot as the fourth character from the end, which is where
// a three-letter extension starts. It is the position that counts, not the extension: in "a.b.c"
// the dot before "b.c" matches, while "a.bc" and "a.bcde" have theirs one place off and stay as
// they are.
TEST(ParameterText, TheSongIsNamedSoThePlayerOpensTheListedFile) {
    const struct {
        const char* Listed;
        const char* Given;
    } cases[] = {
        {"SONG", "SONG"},
        {"my song", "my song"},
        // The player would open "song.mod" itself, not the listed "song.mod.vyx".
        {"song.mod", "song.mod.vyx"},
        {"a.b.c", "a.b.c.vyx"},
        {".abc", ".abc.vyx"},
        {"a.bc", "a.bc"},
        {"a.bcde", "a.bcde"},
        {"abc", "abc"},
        // After "--" a name that looks like an option stays a name.
        {"--help", "--help"},
    };
    for (const auto& c : cases) EXPECT_EQ(SongArgument(c.Listed), c.Given) << c.Listed;
}

// ---- Runs through the stand-in player -------------------------------------------------

struct LoggedRun {
    // The first field of a log line; the fields after it are the arguments, without the program's
    // own name.
    std::string Directory;
    std::vector<std::string> Arguments;
};

class PlayerRunsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Rig.Files.CurrentDirectory = Songs.Path;
        Rig.Environment.Set("VYX_STAND_IN_LOG", (Work.Path / "log").string());
        Rig.Environment.Set("VYX_STAND_IN_CODES", (Work.Path / "codes").string());
        Rig.Services.PlayerProgram = STAND_IN_PLAYER_PATH;
        Rig.Services.HostArguments = {"--video=none"};
        // No keys are scripted, yet a message that waits for one is still answered, so tests can
        // count several messages in a row.
        Feed = std::make_unique<RecordingKeyFeed>(Rig.Keys, Rig.Screen, std::vector<KeyPress>{});
        Rig.Output.SetKeyFeed(Feed.get());
        State->Settings = DefaultSettings();
    }

    void AddFiles(int count) {
        // The number in the name equals the entry's index in the table, counted from 1. Names
        // relies on this to turn entry numbers into song names.
        for (int i = 1; i <= count; ++i)
            AddEntry(*State, "S" + std::to_string(i), "title", "composer");
    }
    void AddToList(std::vector<int> entries) {
        // AddToPlaylist takes the entry under the cursor. With the cursor on row 1 and the entry
        // at the top of the view, that is the wanted one: entry + 1 - 1.
        for (int entry : entries) {
            State->FileListView = ListView{1, static_cast<int16_t>(entry)};
            AddToPlaylist(*State, Rig.Output);
        }
        // The view goes back to its start, so a later PlayAllFiles or PlaySingle does not begin at
        // the last entry added. ResolvePlaylist then ties the playlist places to rows of the file
        // table, which has to happen before they are played.
        State->FileListView = ListView{};
        ResolvePlaylist(*State);
    }
    void Script(const std::vector<std::string>& endings) {
        // Opening the file empties it, so a second call replaces the script. The stream is closed
        // on return, which puts all lines on disk before a player starts.
        std::ofstream codes(Work.Path / "codes");
        for (const std::string& ending : endings) codes << ending << '\n';
    }
    std::vector<LoggedRun> Runs() const {
        // If no player ran there is no log; the stream then fails at once and the result is empty,
        // which the tests for "plays nothing" depend on. Fields are split at tabs, so a song name
        // with spaces stays whole.
        std::vector<LoggedRun> runs;
        std::ifstream log(Work.Path / "log");
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream fields(line);
            LoggedRun run;
            std::getline(fields, run.Directory, '\t');
            std::string argument;
            while (std::getline(fields, argument, '\t')) run.Arguments.push_back(argument);
            runs.push_back(run);
        }
        return runs;
    }
    // The song names of the runs, in order.
    std::vector<std::string> Played() const {
        // Index 2 is the song because SetUp passes exactly one host argument, followed by "--". A
        // test that changes HostArguments can't use this method as it stands. A run with too few
        // arguments gives "?", which makes the comparison fail instead of reading past the end.
        std::vector<std::string> names;
        for (const LoggedRun& run : Runs())
            names.push_back(run.Arguments.size() > 2 ? run.Arguments[2] : "?");
        return names;
    }
    static std::vector<std::string> Names(std::vector<int> entries) {
        std::vector<std::string> names;
        for (int entry : entries) names.push_back("S" + std::to_string(entry));
        return names;
    }

    // Songs is the current directory of the starter; the log and the script are kept apart from it
    // in Work.
    TempDirectory Songs;
    TempDirectory Work;
    ConsoleRig Rig;
    std::unique_ptr<StarterState> State = std::make_unique<StarterState>();
    // Rig.Output is given a plain pointer to this object, so it has to stay alive as long as
    // anything is played.
    std::unique_ptr<RecordingKeyFeed> Feed;
};

TEST_F(PlayerRunsTest, PlaySingleRunsTheEntryUnderTheCursorInTheSongDirectory) {
    AddFiles(20);
    // Row 3 of a view whose top entry is 5 is entry 5 + 3 - 1 = 7, hence S7 below.
    State->FileListView = ListView{3, 5};
    std::vector<std::string> calls;
    // Each call notes how many runs the log holds at that moment, which is how the order of
    // suspending, playing and resuming becomes visible.
    Rig.Services.SuspendHost = [&] { calls.push_back("suspend:" + std::to_string(Runs().size())); };
    Rig.Services.ResumeHost = [&] { calls.push_back("resume:" + std::to_string(Runs().size())); };
    Script({"99"});
    PlaySingle(*State, Rig.Services);

    const std::vector<LoggedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The temporary path may lead through symbolic links, while the player logs the directory it
    // really finds itself in; canonical resolves them before the comparison.
    EXPECT_EQ(std::filesystem::path(runs[0].Directory), std::filesystem::canonical(Songs.Path));
    EXPECT_EQ(runs[0].Arguments,
              (std::vector<std::string>{"--video=none", "--", "S7", "/BLASTER22071", "/44KHZ", "/MAIN"}));
    // The host screen is given up before the player starts and taken back after it ends.
    EXPECT_EQ(calls, (std::vector<std::string>{"suspend:0", "resume:1"}));
    EXPECT_EQ(State->FileListView.CursorRow, 3);
    EXPECT_EQ(State->FileListView.TopEntry, 5);
    // Exit code 99 means that the user stopped the player. It is not a failure, so no message
    // appears.
    EXPECT_TRUE(Feed->Screens.empty());
}

TEST_F(PlayerRunsTest, PlayAllFilesPassesNoLoopAndTheChildsEnvironment) {
    AddFiles(2);
    Script({"0", "99"});
    PlayAllFiles(*State, Rig.Services);
    const std::vector<LoggedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].Arguments, (std::vector<std::string>{"--video=none", "--", "S2", "/BLASTER22071",
                                                           "/44KHZ", "/NOLOOP", "/MAIN"}));
}

// Endings steer the sequence: 0 goes to the next entry, 15 to the previous one, and 99 stops. Any
// other code used here, or a signal, also goes on to the next entry but counts as a failure. Each
// list closes with 99, since this sequence goes round and has no end of its own.
struct AllFilesCase {
    const char* Name;
    int Files;
    // Top comes before row here, the reverse of the order in ListView, so the test swaps them when
    // it builds the view.
    int StartTop, StartRow;
    std::vector<std::string> Endings;
    std::vector<int> Played;
    int EndTop, EndRow;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the bytes of the struct would be dumped.
void PrintTo(const AllFilesCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayAllFilesSequence : public PlayerRunsTest,
                             public ::testing::WithParamInterface<AllFilesCase> {};

TEST_P(PlayAllFilesSequence, FollowsTheExitCodes) {
    const AllFilesCase& c = GetParam();
    AddFiles(c.Files);
    State->FileListView =
        ListView{static_cast<uint8_t>(c.StartRow), static_cast<int16_t>(c.StartTop)};
    Script(c.Endings);
    PlayAllFiles(*State, Rig.Services);
    // The scripted failures stay short of a whole round, so the sequence has to pass over them
    // without a message.
    EXPECT_EQ(Played(), Names(c.Played));
    EXPECT_EQ(State->FileListView.TopEntry, c.EndTop);
    EXPECT_EQ(State->FileListView.CursorRow, c.EndRow);
    EXPECT_TRUE(Feed->Screens.empty());
}

const std::vector<int> OneToFive = {1, 2, 3, 4, 5};

// The end positions follow from the entry that was stopped. The list has 17 rows, or fewer if
// there are fewer files, and its middle row is 9 for 100 files, 3 for five and 2 for three. An
// entry up to the middle keeps top 1 and stands on its own row; a later one is put on the middle
// row. Entry 50 of 100 thus gets top 50 - 9 + 1 = 42 and row 9, even if it started on row 10 of
// top 41. Entry 100 gets top 92, although the view then reaches past the last file.
INSTANTIATE_TEST_SUITE_P(
    PlayerRuns, PlayAllFilesSequence,
    ::testing::Values(
        AllFilesCase{
            "OneFileNextAndPreviousRunItAgain", 1, 1, 1, {"0", "15", "99"}, {1, 1, 1}, 1, 1},
        AllFilesCase{"PreviousOnTheFirstRunsTheLast", 3, 1, 1, {"15", "0", "99"}, {1, 3, 1}, 1, 1},
        AllFilesCase{"NextAfterTheLastRunsTheFirst", 3, 1, 3, {"0", "99"}, {3, 1}, 1, 1},
        AllFilesCase{"PreviousInTheMiddle", 3, 1, 3, {"15", "15", "99"}, {3, 2, 1}, 1, 1},
        AllFilesCase{"ExitCodeOneMovesOn", 3, 1, 1, {"1", "0", "99"}, {1, 2, 3}, 2, 2},
        AllFilesCase{"OtherCodesMoveOn", 3, 1, 1, {"100", "203", "99"}, {1, 2, 3}, 2, 2},
        AllFilesCase{"AChildEndedBySignalMovesOn",
                     3,
                     1,
                     1,
                     {"signal:2", "signal:15", "99"},
                     {1, 2, 3},
                     2,
                     2},
        AllFilesCase{
            "StoppedOnEntry5Of100", 100, 1, 1, {"0", "0", "0", "0", "99"}, OneToFive, 1, 5},
        AllFilesCase{"StoppedOnEntry50Of100", 100, 41, 10, {"99"}, {50}, 42, 9},
        AllFilesCase{"StoppedOnEntry50Of100AfterWalking", 100, 42, 8, {"0", "99"}, {49, 50}, 42, 9},
        AllFilesCase{"StoppedOnTheLastOfFive", 5, 1, 5, {"99"}, {5}, 3, 3},
        AllFilesCase{"StoppedOnTheFirstOfFive", 5, 1, 5, {"0", "99"}, {5, 1}, 1, 1},
        AllFilesCase{"StoppedOnTheLastOf100", 100, 1, 1, {"15", "99"}, {1, 100}, 92, 9},
        // A failure that is not a whole round does not stop the sequence.
        AllFilesCase{"FailuresShortOfARound",
                     3,
                     1,
                     1,
                     {"1", "1", "0", "1", "1", "99"},
                     {1, 2, 3, 1, 2, 3},
                     2,
                     2}),
    [](const ::testing::TestParamInfo<AllFilesCase>& param) {
        // GoogleTest builds the test's name from this, so each Name must be unique in its suite
        // and made of letters, digits or underscores.
        return std::string(param.param.Name);
    });

TEST_F(PlayerRunsTest, PlayAllFilesStopsWhenAWholeRoundFails) {
    AddFiles(3);
    State->FileListView = ListView{2, 1};
    // An exit code of 1, a signal and exit code 100 all count as failures. Three in a row equal
    // the number of files, so the sequence ends before the "0" is reached.
    Script({"1", "signal:9", "100", "0"});
    PlayAllFiles(*State, Rig.Services);
    EXPECT_EQ(Played(), Names({2, 3, 1}));
    ASSERT_EQ(Feed->Screens.size(), 1u);
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 12, 34), "none of the songs could be played.");
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 16, 19), "any key to continue");
    // Attribute counts columns and rows from 0 and TextOf from 1, so this is the first cell of the
    // message at column 30, row 12. 0x0C is light red on black.
    EXPECT_EQ(Feed->Screens[0].Attribute(29, 11), 0x0C);
    // The list stays where it was.
    EXPECT_EQ(State->FileListView.CursorRow, 2);
    EXPECT_EQ(State->FileListView.TopEntry, 1);
}

TEST_F(PlayerRunsTest, APlayerThatCannotStartStopsTheSequenceWithAMessage) {
    AddFiles(3);
    Rig.Services.PlayerProgram = Work.Path / "missing" / "vyxplay";
    // Failing to start is not treated like a song that failed: the first attempt ends the
    // sequence, without trying the other two entries.
    PlayAllFiles(*State, Rig.Services);
    ASSERT_EQ(Feed->Screens.size(), 1u);
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 12, 32), "the player could not be started:");
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 14, 25), "No such file or directory");
    const std::string program = Rig.Services.PlayerProgram.string();
    // From column 30 to column 80 there is room for 51 characters. A longer path loses its
    // beginning, so the program's own name remains readable.
    const std::string shown = program.substr(program.size() > 51 ? program.size() - 51 : 0);
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 13, static_cast<int>(shown.size())), shown);

    PlaySingle(*State, Rig.Services);
    EXPECT_EQ(Feed->Screens.size(), 2u);
    // Looping must not turn this error into endless attempts. The count of screens is a running
    // total, so each of the three ways of playing adds exactly one.
    State->Songs.LoopPlaylist = true;
    AddToList({1, 2});
    PlayPlaylist(*State, Rig.Services);
    EXPECT_EQ(Feed->Screens.size(), 3u);
}

TEST_F(PlayerRunsTest, AFailedSinglePlayShowsWhatThePlayerSaid) {
    AddFiles(2);
    Script({"1 vyxplay: S1.vyx: \x1b]0;title\x07No such file or directory", "0", "99",
            "100 vyxplay: " + std::string(200, 'x') + ": Input/output error", "signal:11"});
    PlaySingle(*State, Rig.Services);
    ASSERT_EQ(Feed->Screens.size(), 1u);
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 12, 34), "the player ended with exit code 1:");
    // The terminal sequence in the text is shown, not sent.
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 13, 51), "vyxplay: S1.vyx: \\x1B]0;title\\x07No such file or di");
    // The text is broken at 51 characters, not between words. Each control byte takes four columns
    // as \xNN: 17 for "vyxplay: S1.vyx: ", 4 + 8 + 4 for the sequence and 18 for "No such file or
    // di" make 51, and the rest goes to the next row.
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 14, 7), "rectory");
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 16, 19), "any key to continue");

    // A player that played, or was stopped, says nothing.
    PlaySingle(*State, Rig.Services);
    PlaySingle(*State, Rig.Services);
    EXPECT_EQ(Feed->Screens.size(), 1u);

    // A long line keeps its end, which has the reason.
    PlaySingle(*State, Rig.Services);
    ASSERT_EQ(Feed->Screens.size(), 2u);
    EXPECT_EQ(TextOf(Feed->Screens[1], 30, 12, 36), "the player ended with exit code 100:");
    // Rows 13 to 15 hold 3 * 51 = 153 characters, but the text has 9 + 200 + 20 = 229. The
    // beginning is dropped, so the last row is full and its final 20 characters are the reason.
    EXPECT_EQ(TextOf(Feed->Screens[1], 30, 15, 51).substr(51 - 20), ": Input/output error");

    PlaySingle(*State, Rig.Services);
    ASSERT_EQ(Feed->Screens.size(), 3u);
    EXPECT_EQ(TextOf(Feed->Screens[2], 30, 12, 31), "the player ended with signal 11");
}

TEST_F(PlayerRunsTest, PlayersThatEndAtOnceSlowDownAndStopTheSequence) {
    // A player that ends at once, every time, without an error: the sequence would
    // start it hundreds of times a second for ever.
    AddFiles(1);
    // More endings than the ten runs expected, so it is the sequence that stops and not the script
    // that runs out.
    Script(std::vector<std::string>(30, "0"));
    PlayAllFiles(*State, Rig.Services);
    EXPECT_EQ(Runs().size(), 10u);
    ASSERT_EQ(Feed->Screens.size(), 1u);
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 12, 43), "the player ended at once 10 times in a row.");

    // Esc typed while the sequence waits stops it at once.
    std::filesystem::remove(Work.Path / "log");
    // Both keys are in the buffer before the first run. The "x" is no stop key and must not hide
    // the Esc (27) behind it.
    Rig.Keys.Push(KeyPress{'x', 0});
    Rig.Keys.Push(KeyPress{27, 0});
    State->Songs.LoopPlaylist = true;
    AddToList({1});
    PlayPlaylist(*State, Rig.Services);
    // Three runs take place although Esc was there from the start: the keys are looked at only
    // while the sequence waits, and it first does so after the third player that ended at once.
    // Stopping this way adds no message.
    EXPECT_EQ(Runs().size(), 3u);
    EXPECT_EQ(Feed->Screens.size(), 1u);
}

// Played holds places in the playlist, not file numbers, so that a mix-up of the two shows; the
// test translates them.
struct PlaylistCase {
    const char* Name;
    bool Looped;
    int StartRow;
    std::vector<std::string> Endings;
    std::vector<int> Played;  // playlist places
};

void PrintTo(const PlaylistCase& c, std::ostream* out) {
    *out << c.Name;
}

class PlayPlaylistSequence : public PlayerRunsTest,
                             public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(PlayPlaylistSequence, FollowsTheExitCodes) {
    const PlaylistCase& c = GetParam();
    // Places 1 to 3 hold the files S5, S2 and S9.
    AddFiles(10);
    AddToList({5, 2, 9});
    State->Songs.LoopPlaylist = c.Looped;
    State->PlaylistView = ListView{static_cast<uint8_t>(c.StartRow), 1};
    Script(c.Endings);
    PlayPlaylist(*State, Rig.Services);
    // Places count from 1, so index 0 is only a filler.
    const int files[] = {0, 5, 2, 9};
    std::vector<int> played;
    for (int place : c.Played) played.push_back(files[place]);
    EXPECT_EQ(Played(), Names(played));
    // Unlike PlayAllFiles, which moves its list to the stopped entry, the playlist keeps its
    // cursor where playing began.
    EXPECT_EQ(State->PlaylistView.CursorRow, c.StartRow);
    EXPECT_TRUE(Feed->Screens.empty());
}

// Without looping, the sequence ends by itself after the last place, whatever the exit code; spare
// endings in the script show that no further run follows. Going back from the first place repeats
// it: starting at 2, the codes 15, 15, 0, 0, 0 play 2, 1, 1, 2, 3. With looping, both ends are
// joined, so 15 on the first place leads to the third and the script needs a 99 to finish.
INSTANTIATE_TEST_SUITE_P(
    PlayerRuns, PlayPlaylistSequence,
    ::testing::Values(
        PlaylistCase{
            "OnceThroughEndsAfterTheLast", false, 1, {"0", "1", "signal:2", "0"}, {1, 2, 3}},
        PlaylistCase{"OnceFromTheMiddle", false, 2, {"0", "0", "0"}, {2, 3}},
        PlaylistCase{
            "OncePreviousOnTheFirstRunsItAgain", false, 1, {"15", "0", "0", "0"}, {1, 1, 2, 3}},
        PlaylistCase{
            "OncePreviousFromTheSecond", false, 2, {"15", "15", "0", "0", "0"}, {2, 1, 1, 2, 3}},
        PlaylistCase{"OnceStopped", false, 1, {"0", "99"}, {1, 2}},
        PlaylistCase{"LoopedPreviousOnTheFirstRunsTheLast", true, 1, {"15", "99"}, {1, 3}},
        PlaylistCase{"LoopedNextAfterTheLastRunsTheFirst", true, 3, {"0", "0", "99"}, {3, 1, 2}},
        PlaylistCase{
            "LoopedGoesRound", true, 1, {"0", "0", "0", "0", "1", "99"}, {1, 2, 3, 1, 2, 3}}),
    [](const ::testing::TestParamInfo<PlaylistCase>& param) {
        return std::string(param.param.Name);
    });

TEST_F(PlayerRunsTest, PlayPlaylistClearsTheScreenAndPassesNoLoopFirst) {
    AddFiles(3);
    AddToList({3});
    Rig.Output.MoveCursor(1, 1);
    Rig.Output.WriteText("old screen");
    Script({"0"});
    PlayPlaylist(*State, Rig.Services);
    EXPECT_EQ(Rig.Text(1, 1, 10), std::string(10, ' '));
    const std::vector<LoggedRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Arguments, (std::vector<std::string>{"--video=none", "--", "S3", "/NOLOOP",
                                                           "/BLASTER22071", "/44KHZ", "/MAIN"}));
}

TEST_F(PlayerRunsTest, PlayPlaylistFollowsThePlayOrderAndTheSortedTable) {
    AddFiles(4);
    AddToList({1, 2, 3, 4});
    // The table sorted backwards: the file with FileId i now stands at 5 - i.
    std::reverse(State->Files.FileName.begin() + 1, State->Files.FileName.begin() + 5);
    std::reverse(State->Files.FileId.begin() + 1, State->Files.FileId.begin() + 5);
    ResolvePlaylist(*State);
    // PlayOrder gives the place to play at each step. Step 1 takes place 3, which holds FileId 3;
    // that file now stands in row 2, and its name is still S3. Had the places not been resolved
    // again after the sorting, row 3 with S2 would be played.
    State->Songs.PlayOrder[1] = 3;
    State->Songs.PlayOrder[2] = 1;
    State->Songs.PlayOrder[3] = 4;
    State->Songs.PlayOrder[4] = 2;
    Script({"0", "0", "0", "0"});
    PlayPlaylist(*State, Rig.Services);
    EXPECT_EQ(Played(), Names({3, 1, 4, 2}));
}

TEST_F(PlayerRunsTest, AnEmptyPlaylistOrACursorBelowItPlaysNothing) {
    AddFiles(3);
    for (bool looped : {false, true}) {
        State->Songs.LoopPlaylist = looped;
        // On the second pass the playlist still holds the two songs of the first, so it has to be
        // emptied again.
        State->Songs.Length = 0;
        PlayPlaylist(*State, Rig.Services);
        AddToList({1, 2});
        // Top 3 and row 1 select place 3, one past the two songs in the list.
        State->PlaylistView = ListView{1, 3};
        PlayPlaylist(*State, Rig.Services);
    }
    EXPECT_TRUE(Runs().empty());
}

TEST_F(PlayerRunsTest, ALoopedPlaylistStopsWhenAWholeRoundFails) {
    AddFiles(3);
    AddToList({1, 2});
    State->Songs.LoopPlaylist = true;
    // A round is the length of the playlist, here two, and not the three files in the table.
    Script({"1", "1"});
    PlayPlaylist(*State, Rig.Services);
    EXPECT_EQ(Played(), Names({1, 2}));
    ASSERT_EQ(Feed->Screens.size(), 1u);
    EXPECT_EQ(TextOf(Feed->Screens[0], 30, 12, 34), "none of the songs could be played.");
}

// ---- Through the screens' keys --------------------------------------------------------

TEST_F(PlayerRunsTest, CtrlEnterPlaysAllAndRedrawsTheListOnTheStoppedEntry) {
    AddFiles(3);
    Script({"0", "99"});
    // Code 10 is what Ctrl+Enter delivers; plain Enter is 13.
    HandleKey(*State, Rig.Services, 10, false);
    EXPECT_EQ(Played(), Names({1, 2}));
    // Three entries: the middle row is 2, on which entry 2 stands.
    EXPECT_EQ(State->FileListView.CursorRow, 2);
    EXPECT_EQ(Rig.Text(5, 1, 5), "files");
    // The first list row is screen row 5, so list row 2 is on screen row 6. The colour 0x4A on the
    // same row is the cursor bar.
    EXPECT_EQ(Rig.Text(5, 6, 4), "   2");
    EXPECT_EQ(Rig.Attribute(5, 6), 0x4A);
    EXPECT_FALSE(Rig.Screen.CursorVisible());
}

TEST_F(PlayerRunsTest, EnterOnAShuffledPlaylistPlaysItsOrderAndThenResetsIt) {
    AddFiles(6);
    AddToList({1, 2, 3, 4, 5, 6});
    State->CurrentScreen = StarterScreen::Playlist;
    State->Songs.RandomOrder = true;
    Script({"0", "0", "0", "0", "0", "0"});
    HandleKey(*State, Rig.Services, 13, false);

    // The same shuffle from a generator in its start state.
    StarterState fresh;
    // The same length is needed, and no shuffle may come before this one, because each shuffle
    // moves the generator on. Place i holds file i, so the play order can be compared directly
    // with the song names.
    fresh.Songs.Length = 6;
    ShufflePlaylist(fresh);
    std::vector<int> expected;
    for (int i = 1; i <= 6; ++i) expected.push_back(fresh.Songs.PlayOrder[i]);
    EXPECT_EQ(Played(), Names(expected));
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(State->Songs.PlayOrder[i], i);
    EXPECT_EQ(Rig.Text(5, 1, 8), "playlist");
}

// ---- Shuffle --------------------------------------------------------------------------

std::vector<int> Shuffled(StarterState& state, int length) {
    // The state is taken by reference so that the generator's progress carries over to the next
    // call. Index 0 of PlayOrder is no place and is left out.
    state.Songs.Length = static_cast<uint16_t>(length);
    ShufflePlaylist(state);
    return std::vector<int>(state.Songs.PlayOrder.begin() + 1,
                            state.Songs.PlayOrder.begin() + 1 + length);
}

TEST(ShufflePlaylist, GivesAPermutation) {
    for (int length : {1, 2, 7, 99, 100}) {
        StarterState state;
        std::vector<int> order = Shuffled(state, length);
        // Once sorted, the order must be exactly 1 to length; a place that is missing or appears
        // twice would show as a difference.
        std::sort(order.begin(), order.end());
        std::vector<int> all(static_cast<std::size_t>(length));
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(order, all) << length;
    }
}

TEST(ShufflePlaylist, RepeatsAcrossStartsAndGoesOnWithinOne) {
    auto first = std::make_unique<StarterState>();
    auto second = std::make_unique<StarterState>();
    const std::vector<int> a = Shuffled(*first, 20);
    EXPECT_EQ(Shuffled(*second, 20), a);
    std::vector<int> identity(20);
    std::iota(identity.begin(), identity.end(), 1);
    // Guards against a shuffle that leaves everything in place, which the comparison of the two
    // states alone would accept. The generator's start is fixed, so this can't fail by chance.
    EXPECT_NE(a, identity);
    // The next shuffle of the same run continues the sequence instead of repeating.
    EXPECT_NE(Shuffled(*first, 20), a);
}

}  // namespace
}  // namespace vyx
