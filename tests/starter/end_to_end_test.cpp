// The starter as a process running the real player beside it: keys for the starter,
// keys for each player, and the sound file the last player run wrote, compared with the
// mixer's own render of the song.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/child_program.h"
#include "platform/dos/environment.h"
#include "player/mixer/render_song.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"
#include "tests/dos/temp_directory.h"
#include "tests/e2e/e2e_songs.h"
#include "vyx_version.h"

namespace vyx {
namespace {

using testing::TempDirectory;

RenderedSong RenderFile(const std::filesystem::path& path, uint8_t mixRateFactor) {
    SongStore song;
    song.MixRateFactor = mixRateFactor;
    if (LoadSong(song, path.string()).Result != LoadResult::Loaded) return {};
    FindHighestChannel(song);
    BuildPatternList(song);
    RescalePitches(song);
    Sequencer timing(song);
    BuildTimeTable(song, timing);
    return RenderSong(song, 1000000);
}

class StarterWithPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        e2e::MusicSong(1).Save((Songs.Path / "alpha.vyx").string());
        e2e::MusicSong(2).Save((Songs.Path / "beta.vyx").string());
        Wav = Work.Path / "out.wav";
    }

    ChildResult Start(const std::vector<std::string>& keys, const std::string& playerKeys = "") {
        std::vector<std::string> arguments = {"--video=none", "--audio=wav:" + Wav.string(),
                                              "--keys=" + keys.front()};
        for (std::size_t i = 1; i < keys.size(); ++i) arguments.back() += "," + keys[i];
        if (!playerKeys.empty()) arguments.push_back("--player-keys=" + playerKeys);
        DosEnvironment environment = DosEnvironment::FromHost();
        environment.Set("BLASTER", "A220 I7 D1");
        return RunChildProgram(VYXSTART_PATH, arguments, environment, Songs.Path);
    }

    // The sample bytes of the sound file: after its 44-byte header.
    std::vector<uint8_t> WavData() const {
        std::ifstream in(Wav, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() < 44) return {};
        return std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
    }

    TempDirectory Songs;
    TempDirectory Work;
    std::filesystem::path Wav;
};

TEST_F(StarterWithPlayer, APlaylistOnceThroughPlaysEachSongToItsEnd) {
    // Both files onto the playlist, its screen, Enter; each run ends at its song's end
    // (/NOLOOP), the playlist after its last place, the starter with Esc.
    const ChildResult run = Start({"P", "Down", "P", "Space", "Enter", "Esc"});
    ASSERT_EQ(run.Outcome, ChildOutcome::Exited);
    EXPECT_EQ(run.ExitCode, 0);

    const RenderedSong expected = RenderFile(Songs.Path / "beta.vyx", 4);
    ASSERT_TRUE(expected.LoopHeard);
    const std::size_t half = expected.BlockLength;
    const std::vector<uint8_t> data = WavData();
    // The last run was beta's: two silent halves, then what the mixer renders up to the
    // block that hears the wrap, which the card never plays.
    ASSERT_EQ(data.size(), (expected.BlockCount + 1) * half);
    EXPECT_TRUE(std::all_of(data.begin(), data.begin() + long(2 * half),
                            [](uint8_t v) { return v == 128; }));
    EXPECT_TRUE(std::equal(data.begin() + long(2 * half), data.end(), expected.Output.begin()));

    std::ifstream settings(Songs.Path / "vyxstart.cfg", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(settings), {}};
    EXPECT_EQ(saved, "2\r\nalpha\r\nbeta\r\n0\r\n4\r\n220\r\n7\r\n1\r\n");
}

TEST_F(StarterWithPlayer, PlayAllAtTheLowRateStopsOnThePlayersEsc) {
    // M lowers the rate to 11025 Hz; Ctrl+Enter plays all from alpha; the player's own
    // Esc ends the first run with 99, which ends the sequence.
    const ChildResult run = Start({"M", "CtrlEnter", "Esc"}, "4:Esc");
    ASSERT_EQ(run.Outcome, ChildOutcome::Exited);
    EXPECT_EQ(run.ExitCode, 0);

    const RenderedSong expected = RenderFile(Songs.Path / "alpha.vyx", 1);
    const std::size_t half = expected.BlockLength;
    ASSERT_EQ(half, 384u);
    const std::vector<uint8_t> data = WavData();
    ASSERT_GT(data.size(), 2 * half);
    EXPECT_EQ(data.size() % half, 0u);
    ASSERT_LT(data.size(), expected.Output.size());
    EXPECT_TRUE(std::equal(data.begin() + long(2 * half), data.end(), expected.Output.begin()));

    std::ifstream settings(Songs.Path / "vyxstart.cfg", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(settings), {}};
    EXPECT_EQ(saved, "0\r\n0\r\n1\r\n220\r\n7\r\n1\r\n");
}

// -V and --version name the starter, its version and the libraries it was built with.
TEST(StarterVersion, NamesTheProgramAndItsLibraries) {
    for (const char* option : {"-V", "--version"}) {
        std::FILE* pipe = ::popen((std::string(VYXSTART_PATH) + " " + option + " </dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option;
        EXPECT_EQ(out.rfind(std::string("vyxstart ") + VyxVersion + "\nlibraries: SDL2 ", 0), 0u) << out;
    }
}

TEST_F(StarterWithPlayer, ADirectoryGivenIsListedPlayedAndKeepsTheSettings) {
    // Started elsewhere, with the song directory named: its second file onto the
    // playlist and played there; the settings file is written beside the songs.
    DosEnvironment environment = DosEnvironment::FromHost();
    environment.Set("BLASTER", "A220 I7 D1");
    const ChildResult run = RunChildProgram(
        VYXSTART_PATH,
        {"--video=none", "--audio=wav:" + Wav.string(), "--keys=Down,P,Enter,Esc",
         "--player-keys=4:Esc", "--", Songs.Path.string()},
        environment, Work.Path, ChildErrors::Copied);
    ASSERT_EQ(run.Outcome, ChildOutcome::Exited);
    EXPECT_EQ(run.ExitCode, 0) << run.ErrorOutput;
    EXPECT_GT(WavData().size(), 0u);
    std::ifstream settings(Songs.Path / "vyxstart.cfg", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(settings), {}};
    EXPECT_EQ(saved, "1\r\nbeta\r\n0\r\n4\r\n220\r\n7\r\n1\r\n");
    EXPECT_FALSE(std::filesystem::exists(Work.Path / "vyxstart.cfg"));
}

TEST_F(StarterWithPlayer, ADirectoryWithoutSongsOrNoDirectoryIsNamed) {
    std::filesystem::create_directory(Work.Path / "empty");
    const struct {
        std::vector<std::string> Arguments;
        std::string Said;
    } cases[] = {
        {{"empty"}, "vyxstart: empty: no song files found\n"},
        {{"missing"}, "vyxstart: missing: No such file or directory\n"},
        {{"out.wav"}, "vyxstart: out.wav: Not a directory\n"},
        {{"empty", "missing"}, "vyxstart: one song directory at most (see --help)\n"},
        {{"--", "--\x1b]0;x\x07"}, "vyxstart: --\\x1B]0;x\\x07: No such file or directory\n"},
    };
    std::ofstream(Work.Path / "out.wav") << "x";
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--video=none", "--keys=Esc"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        const ChildResult run = RunChildProgram(VYXSTART_PATH, arguments, DosEnvironment::FromHost(),
                                                Work.Path, ChildErrors::Copied);
        EXPECT_EQ(run.ExitCode, 1) << c.Said;
        EXPECT_EQ(run.ErrorOutput, c.Said);
    }
}

}  // namespace
}  // namespace vyx
