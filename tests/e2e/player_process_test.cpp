// vyxplay as a user or the starter runs it: a process with host options, scripted keys,
// the WAV clock and no screen. Exit codes, the song end, the sound file against the
// mixer's own whole-song render, cards that do not answer, snapshots, and bad files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/mixer/render_song.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"
#include "tests/e2e/e2e_songs.h"
#include "tests/e2e/test_directory.h"
#include "authoring/song_builder.h"

#include <sndfile.h>

extern char** environ;

namespace vyx {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int ExitCode = -1;
    std::string Out, Err;
    double Seconds = 0;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class PlayerProcess : public test::TestDirectory {
protected:
    PlayerProcess() : TestDirectory("vyx_e2e_") {}

    void SetUp() override {
        TestDirectory::SetUp();
        Wav = (Dir / "out.wav").string();
    }

    std::string Write(const std::string& name, const SongBuilder& song) {
        const std::string path = (Dir / name).string();
        song.Save(path);
        return path;
    }

    // Runs vyxplay with these arguments, standard input empty, and the environment
    // of this test without BLASTER unless `blaster` gives one.
    ProcessRun Run(const std::vector<std::string>& args, const std::string& blaster = "") {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "BLASTER=", 8) != 0) environment.emplace_back(*e);
        if (!blaster.empty()) environment.push_back("BLASTER=" + blaster);
        std::vector<char*> envp, argv;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {VYXPLAY_PATH};
        all.insert(all.end(), args.begin(), args.end());
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string out = (Dir / "stdout").string(), err = (Dir / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ProcessRun run;
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.Out = ReadFile(out);
        run.Err = ReadFile(err);
        return run;
    }

    std::vector<uint8_t> WavData() const {
        const std::string bytes = ReadFile(Wav);
        if (bytes.size() < 44) return {};
        return std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
    }

    std::string Wav;
};

// The mixer's own render of a song file from its start to the first wrap of its loop.
RenderedSong RenderFile(const std::string& path, uint8_t mixRateFactor) {
    SongStore song;
    song.MixRateFactor = mixRateFactor;
    if (LoadSong(song, path).Result != LoadResult::Loaded) return {};
    FindHighestChannel(song);
    BuildPatternList(song);
    RescalePitches(song);
    Sequencer timing(song);
    BuildTimeTable(song, timing);
    return RenderSong(song, 1000000);
}

TEST_F(PlayerProcess, ExitCodesFromKeys) {
    const std::string song = Write("song.vyx", e2e::MusicSong(4));
    // On the sample details screen a key pressed after turn n ends the loop in turn
    // n + 1; the file then holds the two silent halves and the blocks of turns 1 to n.
    struct Case {
        std::string Keys;
        int ExitCode;
        size_t Halves;
    };
    const Case cases[] = {
        {"--keys=6:PgDn", 0, 8},
        {"--keys=6:PgUp", 15, 8},
        {"--keys=6:Esc", 99, 8},
        {"--keys=3:Down,5:Up,7:Left,12:Esc", 99, 14},
    };
    for (const Case& c : cases) {
        const ProcessRun run = Run({song, "/11KHZ", "/SMPDETAILS", "--video=none", "--audio=wav:" + Wav, c.Keys});
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Keys << run.Err;
        EXPECT_EQ(WavData().size(), c.Halves * 384) << c.Keys;
        EXPECT_EQ(run.Err, "") << c.Keys;
    }
    // On the main screen the key is taken in a block in which the heard row changed.
    const ProcessRun main = Run({song, "--video=none", "--audio=wav:" + Wav, "--keys=6:PgUp"});
    EXPECT_EQ(main.ExitCode, 15);
}

TEST_F(PlayerProcess, NoLoopRendersTheSongToItsEndBitForBit) {
    struct Case {
        std::string Song;
        std::string Rate;
        uint8_t Factor;
    };
    const Case cases[] = {
        {Write("small.vyx", e2e::MusicSong(2)), "/11KHZ", 1},
        {Write("small22.vyx", e2e::MusicSong(1)), "/22khz", 2},
        {DEMO_SONG_PATH, "/44KHZ", 4},
    };
    for (const Case& c : cases) {
        const ProcessRun run = Run({c.Song, c.Rate, "/NOLOOP", "--video=none", "--audio=wav:" + Wav});
        EXPECT_EQ(run.ExitCode, 0) << c.Song << run.Err;
        const RenderedSong expected = RenderFile(c.Song, c.Factor);
        ASSERT_TRUE(expected.LoopHeard) << c.Song;
        const size_t half = expected.BlockLength;
        const std::vector<uint8_t> data = WavData();
        // The run ends in the block that first hears the wrap; that block is rendered
        // but the card never plays it.
        EXPECT_EQ(data.size(), (expected.BlockCount + 1) * half) << c.Song;
        ASSERT_GE(data.size(), 2 * half);
        EXPECT_TRUE(std::all_of(data.begin(), data.begin() + long(2 * half), [](uint8_t v) { return v == 128; }));
        const std::vector<uint8_t> heard(data.begin() + long(2 * half), data.end());
        const std::vector<uint8_t> rendered(expected.Output.begin(), expected.Output.end() - long(half));
        EXPECT_TRUE(heard == rendered) << c.Song;
    }
}

TEST_F(PlayerProcess, TheWavHeaderDescribesTheCardsOutput) {
    const std::string song = Write("song.vyx", e2e::MusicSong(1));
    for (const auto& [rate, hz] : {std::pair{"/11KHZ", 10989u}, {"/22KHZ", 22222u}, {"/44KHZ", 43478u}}) {
        ASSERT_EQ(Run({song, rate, "--video=none", "--audio=wav:" + Wav, "--keys=3:Esc"}).ExitCode, 99);
        const std::string bytes = ReadFile(Wav);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        uint32_t sampleRate = 0, dataSize = 0;
        std::memcpy(&sampleRate, bytes.data() + 24, 4);
        std::memcpy(&dataSize, bytes.data() + 40, 4);
        EXPECT_EQ(sampleRate, hz) << rate;
        EXPECT_EQ(dataSize + 44 + (dataSize & 1), bytes.size()) << rate;
    }
}

TEST_F(PlayerProcess, CardsThatDoNotAnswer) {
    const std::string song = Write("song.vyx", e2e::MusicSong(1));
    // Nothing at the port the driver was given: it knows at once.
    const ProcessRun port =
        Run({song, "/BLASTER22071", "--card=A240 I5 D3", "--video=none", "--audio=null", "--keys=3:Esc"});
    // The main screen is drawn before the card starts; without a screen its text comes
    // first on standard output.
    const std::string message = "Error initializing Soundblaster\n";
    EXPECT_EQ(port.ExitCode, 1);
    ASSERT_GE(port.Out.size(), message.size());
    EXPECT_EQ(port.Out.substr(port.Out.size() - message.size()), message);
    EXPECT_LT(port.Seconds, 1.5);
    // The card answers but interrupts on another line: the player gives up after 2 s.
    const ProcessRun line =
        Run({song, "/BLASTER22071", "--card=A220 I5 D1", "--video=none", "--audio=null", "--keys=3:Esc"});
    EXPECT_EQ(line.ExitCode, 1);
    ASSERT_GE(line.Out.size(), message.size());
    EXPECT_EQ(line.Out.substr(line.Out.size() - message.size()), message);
    EXPECT_GE(line.Seconds, 2.0);
    EXPECT_LT(line.Seconds, 5.0);
}

TEST_F(PlayerProcess, TheBlasterVariableMatchesTheCardUnlessTheHostHasOne) {
    const std::string song = Write("song.vyx", e2e::MusicSong(1));
    const std::vector<std::string> args = {song, "--card=A240 I5 D3", "--video=none", "--audio=wav:" + Wav,
                                           "--keys=3:Esc"};
    EXPECT_EQ(Run(args).ExitCode, 99);
    const ProcessRun host = Run(args, "A220 I7 D1 T6");
    EXPECT_EQ(host.ExitCode, 1);
    EXPECT_EQ(host.Out.rfind("Error initializing Soundblaster"), host.Out.size() - 32) << host.Out;
    EXPECT_EQ(Run({song, "--video=none", "--audio=wav:" + Wav, "--keys=3:Esc"}, "a220 i7 d1").ExitCode, 99);
}

TEST_F(PlayerProcess, SnapshotsOfTheMainScreen) {
    SongBuilder built = e2e::MusicSong(2);
    built.Title = "Snapshot title";
    built.Composer = "Snap composer";
    const std::string song = Write("snap.vyx", built);
    const std::string text = (Dir / "main.txt").string(), picture = (Dir / "main.png").string();
    const ProcessRun run = Run({song, "--video=none", "--audio=wav:" + Wav, "--snapshot=20:" + text,
                                "--snapshot=21:" + picture, "--keys=22:Esc"});
    ASSERT_EQ(run.ExitCode, 99) << run.Err;

    std::vector<std::string> lines;
    std::ifstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 50u);
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += lines[size_t(row)] + "\n";
    EXPECT_NE(screen.find("Snapshot title"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Snap composer"), std::string::npos) << screen;
    EXPECT_NE(screen.find("File: " + song.substr(0, 20)), std::string::npos) << screen;
    for (int row = 25; row < 50; ++row) {
        EXPECT_EQ(lines[size_t(row)].size(), 160u) << row;
        EXPECT_EQ(lines[size_t(row)].find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The screens are not echoed to standard output; the snapshot is how a batch run
    // sees them.
    EXPECT_EQ(run.Out.find("Snapshot title"), std::string::npos) << run.Out;
}

TEST_F(PlayerProcess, FilesThatCannotBePlayed) {
    SongBuilder foreign = e2e::MusicSong(1);
    foreign.Magic = {'R', 'I', 'F', 'F'};
    const std::string notSong = Write("foreign.vyx", foreign);
    SongBuilder cut = e2e::MusicSong(1);
    cut.CutAt = cut.Bytes().size() - 10;
    const std::string truncated = Write("cut.vyx", cut);
    const std::string missing = (Dir / "missing").string();
    const std::vector<std::string> host = {"--video=none", "--audio=wav:" + Wav, "--keys=3:Esc"};

    auto run = [&](const std::string& song) {
        std::vector<std::string> args = {song};
        args.insert(args.end(), host.begin(), host.end());
        return Run(args);
    };
    const ProcessRun absent = run(missing);
    EXPECT_EQ(absent.ExitCode, 1);
    EXPECT_EQ(absent.Err, "vyxplay: " + missing + ".vyx: No such file or directory\n");
    const ProcessRun other = run(notSong);
    EXPECT_EQ(other.ExitCode, 1);
    EXPECT_EQ(other.Err, "vyxplay: " + notSong + ": not a VYX song\n");
    const ProcessRun shortFile = run(truncated);
    EXPECT_EQ(shortFile.ExitCode, 100);
    EXPECT_EQ(shortFile.Err.rfind("vyxplay: " + truncated + ": read error at byte ", 0), 0u) << shortFile.Err;
    // A pipe that nobody writes to is refused at once instead of waited on.
    const std::string fifo = (Dir / "fifo.vyx").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ProcessRun pipe = run(fifo);
    EXPECT_EQ(pipe.ExitCode, 1);
    EXPECT_EQ(pipe.Err, "vyxplay: " + fifo + ": not a regular file\n");
    EXPECT_LT(pipe.Seconds, 2.0);
    // Nothing was played, so no sound file was made.
    EXPECT_FALSE(fs::exists(Wav));
}

// A looping song rendered into a file ends on its own: once through by default, as
// often as --loops asks, or after --time; the render is the same bytes, wherever it
// goes.
TEST_F(PlayerProcess, FileRendersEndOnTheirOwn) {
    const std::string song = Write("loop.vyx", e2e::MusicSong(1));
    const std::vector<std::string> base = {song, "/11KHZ", "--video=none", "--audio=wav:" + Wav};
    auto render = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return WavData();
    };
    const std::vector<uint8_t> once = render({"/NOLOOP"});
    ASSERT_GT(once.size(), 4 * 384u);
    const std::string onceFile = ReadFile(Wav);
    EXPECT_EQ(render({}), once);
    EXPECT_EQ(render({"--loops=1"}), once);
    EXPECT_EQ(render({"/NOLOOP", "--loops=3"}), once);  // /NOLOOP keeps its meaning
    const std::vector<uint8_t> twice = render({"--loops=2"});
    const std::vector<uint8_t> thrice = render({"--loops=3"});
    // Each further time adds the loop's length, the same every time.
    ASSERT_GT(twice.size(), once.size());
    EXPECT_EQ(thrice.size() - twice.size(), twice.size() - once.size());
    EXPECT_TRUE(std::equal(once.begin(), once.end() - 384, twice.begin()));
    // --time ends a render that would never end, within a block of the time.
    const std::vector<uint8_t> timed = render({"--loops=0", "--time=0.5"});
    EXPECT_GE(timed.size(), 10989u / 2);
    EXPECT_LE(timed.size(), 10989u / 2 + 4 * 384);
    EXPECT_TRUE(std::equal(timed.begin(), timed.end() - 384, twice.begin()));

    // "wav:-": the same file on standard output, with its sizes when that is a file and
    // "as long as the stream" in a pipe.
    const ProcessRun toFile = Run({song, "/11KHZ", "--video=none", "--audio=wav:-"});
    ASSERT_EQ(toFile.ExitCode, 0) << toFile.Err;
    ASSERT_EQ(toFile.Out.size(), 44 + once.size());
    EXPECT_EQ(toFile.Out, onceFile);
    const std::string piped = (Dir / "piped.wav").string();
    ASSERT_EQ(std::system(("'" + std::string(VYXPLAY_PATH) + "' '" + song +
                           "' /11KHZ --video=none --audio=wav:- </dev/null | cat > '" + piped + "'")
                              .c_str()),
              0);
    // The screen cannot share standard output with the sound.
    const ProcessRun both = Run({song, "--video=terminal", "--audio=wav:-"});
    EXPECT_EQ(both.ExitCode, 1);
    EXPECT_EQ(both.Err, "vyxplay: --audio=wav:- and --video=terminal both need standard output\n");
    EXPECT_EQ(both.Out, "");
    const std::string stream = ReadFile(piped);
    ASSERT_EQ(stream.size(), 44 + once.size());
    // The card's real rate at 11 kHz, as in the file; the data's size is sox's value
    // for "up to the end of the stream".
    EXPECT_EQ(stream.substr(24, 8), toFile.Out.substr(24, 8));
    EXPECT_EQ(stream.substr(24, 4), std::string("\xED\x2A\x00\x00", 4));  // 10989 Hz
    EXPECT_EQ(stream.substr(40, 4), std::string("\x00\xF0\xFF\x7F", 4));
    EXPECT_EQ(stream.substr(44), toFile.Out.substr(44));
}

// A render that cannot be written says why and fails; it never leaves a half-written
// file under the name asked for, nor replaces an older file there.
TEST_F(PlayerProcess, WavWriteErrorsAreReported) {
    const std::string song = Write("loop.vyx", e2e::MusicSong(2));
    const ProcessRun full = Run({song, "--video=none", "--audio=wav:/dev/full"});
    EXPECT_EQ(full.ExitCode, 1);
    EXPECT_EQ(full.Err, "vyxplay: /dev/full: No space left on device\n");

    { std::ofstream(Wav) << "older render"; }
    // A file size limit of 16 KB stands in for a full disk (the signal it sends is
    // ignored, so the write fails with EFBIG).
    const std::string command = "trap '' XFSZ; ulimit -f 32; exec '" + std::string(VYXPLAY_PATH) + "' '" + song +
                                "' --video=none --audio=wav:'" + Wav + "' </dev/null 2>'" + (Dir / "err").string() +
                                "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFile(Dir / "err"), "vyxplay: " + Wav + ": File too large\n");
    EXPECT_EQ(ReadFile(Wav), "older render");
    for (const auto& entry : fs::directory_iterator(Dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".vyx-")) << entry.path();
    // A file that can be written keeps the older file's mode.
    fs::permissions(Wav, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(Run({song, "--video=none", "--audio=wav:" + Wav}).ExitCode, 0);
    EXPECT_EQ(fs::status(Wav).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(Wav).substr(0, 4), "RIFF");
    // A link to the file stays a link; the file it names gets the render.
    const std::string link = (Dir / "link.wav").string();
    fs::create_symlink(Wav, link);
    { std::ofstream(Wav) << "older render"; }
    ASSERT_EQ(Run({song, "--video=none", "--audio=wav:" + link}).ExitCode, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(Wav).substr(0, 4), "RIFF");
}

// With no screen, no terminal and nothing to press, the player says so; it still ends
// when told how long to play.
TEST_F(PlayerProcess, NoScreenAndNoTerminalIsSaid) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const std::string song = Write("song.vyx", e2e::MusicSong(2));
    const ProcessRun run = Run({song, "--audio=null", "--time=0.3"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "vyxplay: no screen and no terminal for keys: playing until the song ends (/NOLOOP, "
                       "--loops, --time) or a signal stops it\n");
    EXPECT_EQ(run.Out, "");
    EXPECT_LT(run.Seconds, 3.0);
}

// Several songs are played in turn: Page Down goes on (a song that cannot be read is
// skipped with its error), Esc stops, and the exit code is the last song's.
TEST_F(PlayerProcess, SeveralSongsInTurn) {
    const std::string a = Write("a.vyx", e2e::MusicSong(4)), b = Write("b.vyx", e2e::MusicSong(4));
    const std::string missing = (Dir / "missing.vyx").string();
    struct Case {
        std::vector<std::string> Songs;
        std::string Keys;
        int ExitCode;
        size_t Halves;
        std::string Err;
    };
    const Case cases[] = {
        {{a, b}, "--keys=6:PgDn", 0, 16, ""},
        {{a, missing, b}, "--keys=6:PgDn", 0, 16, "vyxplay: " + missing + ": No such file or directory\n"},
        {{missing, a}, "--keys=6:PgDn", 0, 8, "vyxplay: " + missing + ": No such file or directory\n"},
        {{a, missing}, "--keys=6:PgDn", 1, 8, "vyxplay: " + missing + ": No such file or directory\n"},
        {{a, b}, "--keys=6:Esc", 99, 8, ""},
        {{a, b}, "--keys=6:PgUp", 15, 8, ""},  // nothing before the first song
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Songs;
        for (const char* arg : {"/11KHZ", "/SMPDETAILS", "--video=none"}) args.push_back(arg);
        args.push_back("--audio=wav:" + Wav);
        args.push_back(c.Keys);
        const ProcessRun run = Run(args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Keys << " " << c.Songs.size() << run.Err;
        EXPECT_EQ(WavData().size(), c.Halves * 384) << c.Keys << " " << c.Songs.size();
        EXPECT_EQ(run.Err, c.Err);
    }
}

// --info takes several songs; --json gives each song's facts as one JSON object a line.
TEST_F(PlayerProcess, InfoOnSeveralSongs) {
    SongBuilder titled = e2e::MusicSong(1);
    titled.Title = "Say \"hi\" \\ bye";
    const std::string a = Write("a.vyx", titled), b = Write("b.vyx", e2e::MusicSong(2));
    const std::string missing = (Dir / "missing.vyx").string();
    const ProcessRun text = Run({"--info", a, missing, b});
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(text.Err, "vyxplay: " + missing + ": No such file or directory\n");
    EXPECT_EQ(text.Out.find("File:             " + a + "\n"), 0u) << text.Out;
    EXPECT_NE(text.Out.find("\n\nFile:             " + b + "\n"), std::string::npos) << text.Out;

    // The path goes to the terminal made safe, in both forms.
    const std::string hostile = Write("t\x1b]0;owned\x07.vyx", e2e::MusicSong(1));
    const ProcessRun safe = Run({"--info", hostile});
    EXPECT_EQ(safe.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(safe.Out.find("t\\x1B]0;owned\\x07.vyx"), std::string::npos) << safe.Out;
    const ProcessRun safeJson = Run({"--info", "--json", hostile});
    EXPECT_NE(safeJson.Out.find("t\\u001b]0;owned\\u0007.vyx"), std::string::npos) << safeJson.Out;

    const ProcessRun json = Run({"--info", "--json", a, b});
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = json.Out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(json.Out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << json.Out;
    EXPECT_EQ(lines[0].rfind("{\"file\":\"" + a + "\",\"title\":\"Say \\\"hi\\\" \\\\ bye\",", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("{\"file\":\"" + b + "\",", 0), 0u) << lines[1];
    for (const std::string& line : lines) {
        EXPECT_EQ(line.back(), '}');
        for (const char* key : {"\"positions\":", "\"playing_seconds\":", "\"message\":["})
            EXPECT_NE(line.find(key), std::string::npos) << key;
    }
}

// With no sound server, the sound libraries' complaints stay off the terminal; the
// player's own notice is what is said, before the screen opens and again at the end.
TEST_F(PlayerProcess, NoSoundServerGivesOneNoticeAndNoLibraryChatter) {
    ::unsetenv("DISPLAY");
    ::unsetenv("SDL_AUDIODRIVER");
    ::setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + (Dir / "no-server").string()).c_str(), 1);
    const std::string song = Write("song.vyx", e2e::MusicSong(1));
    const ProcessRun run = Run({song, "--video=none", "--time=0.2"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = run.Err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(run.Err.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << run.Err;
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0].rfind("vyxplay: no audio device (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("), playing silently"), std::string::npos) << lines[0];
    // -q: not a word but errors; -v: what is played, as it starts.
    const ProcessRun quiet = Run({song, "--video=none", "--time=0.2", "-q"});
    EXPECT_EQ(quiet.ExitCode, 0) << quiet.Err;
    EXPECT_EQ(quiet.Err, "");
    const ProcessRun verbose = Run({song, "--video=none", "--time=0.2", "-qv"});
    EXPECT_EQ(verbose.Err.rfind("vyxplay: playing: " + song, 0), 0u) << verbose.Err;
    EXPECT_NE(verbose.Err.find("channels, mixed at 44100 Hz\nvyxplay: sound: "), std::string::npos) << verbose.Err;
}

// -o renders into any format libsndfile writes, or WAV to standard output for a pipe;
// the other players' options mean what the DOS switches do, in any order.
TEST_F(PlayerProcess, OutputOptionRendersEveryFormatAndPipes) {
    const std::string song = Write("song.vyx", e2e::MusicSong(2));
    const std::string wav = (Dir / "dos.wav").string();
    ASSERT_EQ(Run({song, "/11KHZ", "/NOLOOP", "--video=none", "--audio=wav:" + wav}).ExitCode, 0);
    const std::string dos = ReadFile(wav);
    ASSERT_GT(dos.size(), 44u + 4 * 384);
    // The same render, told the other players' way round.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-n", song, "-r", "11", "-o", Wav}, {"--rate=11", "-no", Wav, song},
          {"-o" + Wav, "--no-loop", song, "--rate", "11025"}, {song, "-nr11", "--output", Wav}}) {
        const ProcessRun run = Run(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(ReadFile(Wav), dos) << args[0] << " " << args[1];
    }
    // FLAC holds the same samples; the WAV and the FLAC read back alike.
    const std::string flac = (Dir / "song.flac").string();
    ASSERT_EQ(Run({song, "-n", "-r", "11", "-o", flac}).ExitCode, 0);
    const auto samples = [](const std::string& path, int& rate) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<short> read(file != nullptr ? static_cast<size_t>(info.frames) : 0);
        if (file != nullptr) sf_read_short(file, read.data(), info.frames), sf_close(file);
        rate = info.samplerate;
        return read;
    };
    int wavRate = 0, flacRate = 0;
    const std::vector<short> fromWav = samples(wav, wavRate), fromFlac = samples(flac, flacRate);
    EXPECT_EQ(wavRate, 10989);
    EXPECT_EQ(flacRate, 10989);
    EXPECT_EQ(fromWav.size(), dos.size() - 44);
    EXPECT_EQ(fromFlac, fromWav);
    // --format wins over the name; --audio=wav: is WAV whatever the name; a name whose
    // extension is no format is refused before anything is played.
    const std::string named = (Dir / "song.data").string();
    ASSERT_EQ(Run({song, "-n", "-r", "11", "-o", named, "--format=FLAC"}).ExitCode, 0);
    EXPECT_EQ(ReadFile(named).substr(0, 4), "fLaC");
    ASSERT_EQ(Run({song, "/NOLOOP", "/11KHZ", "--video=none", "--audio=wav:" + flac}).ExitCode, 0);
    EXPECT_EQ(ReadFile(flac), dos);
    const ProcessRun unknown = Run({song, "-o", (Dir / "song.xyz").string()});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_EQ(unknown.Err.rfind("vyxplay: " + (Dir / "song.xyz").string() + ": no sound format for the extension .xyz (formats: wav, ", 0), 0u) << unknown.Err;
    EXPECT_FALSE(fs::exists(Dir / "song.xyz"));

    // Real pipes into sox: the rate and the length come through, from both forms.
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    for (const char* form : {"-o -", "--audio=wav:-"}) {
        const std::string out = (Dir / "piped.flac").string();
        const std::string command = "'" + std::string(VYXPLAY_PATH) + "' '" + song + "' -n -r 11 " + form +
                                    " </dev/null 2>/dev/null | sox - '" + out + "' 2>'" + (Dir / "sox.err").string() +
                                    "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << form;
        EXPECT_EQ(ReadFile(Dir / "sox.err"), "") << form;  // sox takes the header without a word
        int rate = 0;
        EXPECT_EQ(samples(out, rate), fromWav) << form;
        EXPECT_EQ(rate, 10989) << form;
    }
}

// The entries of an extended M3U file that --playlist wrote: its paths, in order.
std::vector<std::string> PlayedSongs(const std::string& m3u) {
    std::vector<std::string> songs;
    std::ifstream in(m3u);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') songs.push_back(line);
    return songs;
}

// An .m3u list plays its songs in order, relative paths from the list's directory and
// absolute ones as they are; what it names that is not there is left out with a line.
// --playlist writes what was played, -Z plays a permutation and -R goes round.
TEST_F(PlayerProcess, PlaylistsShuffleAndRepeat) {
    fs::create_directories(Dir / "lists" / "sub");
    const std::string a = Write("a.vyx", e2e::MusicSong(1)), b = Write("lists/sub/b.vyx", e2e::MusicSong(1));
    const std::string c = Write("lists/C.VYX", e2e::MusicSong(1));
    const std::string list = (Dir / "lists" / "list.m3u").string();
    {
        std::ofstream out(list, std::ios::binary);
        out << "#EXTM3U\r\n#EXTINF:3,A song\r\n" << a << "\r\n# a comment\r\n\r\nsub/b.vyx\r\nnot-here.vyx\r\n"
            << "c\r\n";  // found as the command line finds it: .vyx added, any letter case
    }
    const std::string played = (Dir / "played.m3u").string();
    const std::vector<std::string> keys = {"--video=none", "--audio=wav:" + Wav, "--keys=3:PgDn",
                                           "--playlist=" + played};
    std::vector<std::string> args = {list};
    args.insert(args.end(), keys.begin(), keys.end());
    const ProcessRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "vyxplay: " + list + ":7: not-here.vyx: No such file, left out\n");
    const std::string lists = (Dir / "lists").string();
    const std::vector<std::string> inOrder = {a, lists + "/sub/b.vyx", c};
    EXPECT_EQ(PlayedSongs(played), inOrder);
    EXPECT_NE(ReadFile(played).find("#EXTINF:"), std::string::npos);

    args.push_back("-Z");
    ASSERT_EQ(Run(args).ExitCode, 0);
    std::vector<std::string> shuffled = PlayedSongs(played);
    std::sort(shuffled.begin(), shuffled.end());
    std::vector<std::string> sorted = inOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shuffled, sorted);

    // -R: after the last song the first again, until a signal ends the run.
    std::vector<std::string> all = {VYXPLAY_PATH, a, c, "-R", "--video=none", "--audio=wav:/dev/null",
                                    "--keys=2:PgDn", "--playlist=" + played};
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 500 && PlayedSongs(played).size() < 5; ++i) ::usleep(20000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    const std::vector<std::string> round = PlayedSongs(played);
    ASSERT_GE(round.size(), 5u);
    for (size_t i = 0; i < round.size(); ++i) EXPECT_EQ(round[i], i % 2 == 0 ? a : c) << i;
}

TEST_F(PlayerProcess, BadHostOptions) {
    const std::string song = Write("song.vyx", e2e::MusicSong(1));
    const ProcessRun unknown = Run({song, "--speed=2"});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_EQ(unknown.Err, "vyxplay: unknown option --speed=2\n");
    const ProcessRun audio = Run({song, "--audio=tape", "--video=none"});
    EXPECT_EQ(audio.ExitCode, 1);
    EXPECT_NE(audio.Err.find("--audio=tape"), std::string::npos);
    const ProcessRun card = Run({song, "--card=Q9", "--video=none", "--audio=null"});
    EXPECT_EQ(card.ExitCode, 1);
    EXPECT_NE(card.Err.find("--card=Q9"), std::string::npos) << card.Err;
    // A value from the command line is written back made safe.
    const ProcessRun escape = Run({song, "--card=A2\x1b[2J\xc2\x9b", "--video=none", "--audio=null"});
    EXPECT_EQ(escape.ExitCode, 1);
    EXPECT_EQ(escape.Err.find('\x1b'), std::string::npos) << escape.Err;
    EXPECT_EQ(escape.Err.find("\xc2\x9b"), std::string::npos) << escape.Err;
    EXPECT_NE(escape.Err.find("--card=A2\\x1B[2J\\xC2\\x9B"), std::string::npos) << escape.Err;
    const ProcessRun help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("--audio=auto|sdl|null|wav:FILE"), std::string::npos);
}

}  // namespace
}  // namespace vyx
