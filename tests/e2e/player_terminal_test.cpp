// vyxplay in a terminal: ended by signals, every back end stops promptly, hands the
// terminal back, finishes its file and exits with 128 + the signal; a stopped player
// ends too. With its output sent elsewhere it still takes keys from the terminal and
// keeps a status line there.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/e2e_songs.h"
#include "tests/e2e/pty_process.h"
#include "tests/e2e/test_directory.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char EnterScreen[] = "\x1b[?1049h";
constexpr char LeaveScreen[] = "\x1b[?1049l";

class PlayerInTerminal : public test::TestDirectory {
  protected:
    PlayerInTerminal() : TestDirectory("vyx_terminal_") {}
    void SetUp() override {
        TestDirectory::SetUp();
        Song = (Dir / "song.vyx").string();
        e2e::MusicSong(2).Save(Song);
    }
    std::string Song;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(PlayerInTerminal, EveryBackEndEndsInOrder) {
    struct Backend {
        const char* Name;
        std::string Audio;
        std::vector<std::pair<std::string, std::string>> Env;
    };
    const std::string wav = (Dir / "out.wav").string();
    // SDL's dummy driver plays through a callback thread as a real device does.
    const Backend backends[] = {
        {"null", "--audio=null", {}},
        {"sdl", "--audio=sdl", {{"SDL_AUDIODRIVER", "dummy"}}},
        {"wav", "--audio=wav:" + wav, {}},
    };
    for (const Backend& backend : backends) {
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
            SCOPED_TRACE(std::string(backend.Name) + " " + strsignal(sig));
            auto env = backend.Env;
            env.emplace_back("TERM", "xterm-256color");
            test::PtyProcess player(
                {VYXPLAY_PATH, Song, "/11KHZ", "--video=terminal", backend.Audio, "--loops=0"},
                env);
            ASSERT_TRUE(player.Started());
            ASSERT_TRUE(player.ReadUntil(EnterScreen, 5s)) << player.Output;
            player.ReadFor(300);
            const size_t before = player.Output.size();
            player.Signal(sig);
            ASSERT_TRUE(player.WaitForEnd(3s)) << "still running";
            ASSERT_TRUE(WIFEXITED(player.Status)) << player.Status;
            EXPECT_EQ(WEXITSTATUS(player.Status), 128 + sig);
            EXPECT_NE(player.Output.find(LeaveScreen, before), std::string::npos);
            if (backend.Audio.starts_with("--audio=wav")) {
                const std::string bytes = ReadFile(wav);
                ASSERT_GT(bytes.size(), 44u);
                uint32_t dataSize = 0;
                std::memcpy(&dataSize, bytes.data() + 40, 4);
                EXPECT_EQ(dataSize + 44 + (dataSize & 1), bytes.size());
            }
        }
    }
}

// A card that never interrupts is waited for up to 2 s; a signal meanwhile still ends
// the player at once.
TEST_F(PlayerInTerminal, ASignalEndsTheWaitForACardThatDoesNotAnswer) {
    test::PtyProcess player({VYXPLAY_PATH, Song, "/BLASTER22071", "--card=A220 I5 D1",
                             "--video=terminal", "--audio=null"},
                            {{"TERM", "xterm"}});
    ASSERT_TRUE(player.ReadUntil(EnterScreen, 5s));
    player.ReadFor(300);
    player.Signal(SIGTERM);
    ASSERT_TRUE(player.WaitForEnd(1s)) << "the wait for the card went on";
    EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 128 + SIGTERM)
        << player.Status;
}

// Ctrl+Z as a shell delivers it: to the player's process group in the foreground.
TEST_F(PlayerInTerminal, AStoppedPlayerEndsOnSigterm) {
    test::PtyProcess player({VYXPLAY_PATH, Song, "--video=terminal", "--audio=null"},
                            {{"TERM", "xterm"}}, 80, 25, test::PtyStart::AsShellJob);
    const pid_t job = player.JobPid();
    ASSERT_GT(job, 0) << player.Output;
    ASSERT_TRUE(player.ReadUntil(EnterScreen, 5s));
    player.ReadFor(200);
    ::kill(-job, SIGTSTP);
    player.ReadWhile([&] { return !test::PtyProcess::IsStopped(job); }, 5s);
    ASSERT_TRUE(test::PtyProcess::IsStopped(job));
    player.ReadFor(100);
    // The terminal is handed back while the player is stopped.
    EXPECT_NE(player.Output.find(LeaveScreen), std::string::npos);
    ::kill(job, SIGTERM);
    ASSERT_TRUE(player.WaitForEnd(3s)) << "a stopped player stayed stopped";
    EXPECT_EQ(WEXITSTATUS(player.Status), 200 + SIGTERM);  // ended by the signal itself
}

TEST_F(PlayerInTerminal, AContinuedPlayerTakesTheScreenBackAndStillEndsInOrder) {
    test::PtyProcess player({VYXPLAY_PATH, Song, "--video=terminal", "--audio=null"},
                            {{"TERM", "xterm"}}, 80, 25, test::PtyStart::AsShellJob);
    const pid_t job = player.JobPid();
    ASSERT_GT(job, 0) << player.Output;
    ASSERT_TRUE(player.ReadUntil(EnterScreen, 5s));
    ::kill(-job, SIGTSTP);
    player.ReadWhile([&] { return !test::PtyProcess::IsStopped(job); }, 5s);
    ASSERT_TRUE(test::PtyProcess::IsStopped(job));
    const size_t stopped = player.Output.size();
    ::kill(-job, SIGCONT);
    player.ReadWhile([&] { return player.Output.find(EnterScreen, stopped) == std::string::npos; },
                     5s);
    EXPECT_NE(player.Output.find(EnterScreen, stopped), std::string::npos);
    player.ReadFor(200);
    ::kill(job, SIGTERM);
    ASSERT_TRUE(player.WaitForEnd(3s));
    EXPECT_EQ(WEXITSTATUS(player.Status), 128 + SIGTERM);
}

// `vyxplay song > log` in a terminal without a display: no screen, but the terminal's
// keys work and are not echoed, a status line tells where the song is, and nothing of
// it lands in the log.
TEST_F(PlayerInTerminal, RedirectedOutputKeepsKeysAndAStatusLine) {
    const std::string log = (Dir / "log").string();
    test::PtyProcess player(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" >'" + log + "'", VYXPLAY_PATH, Song, "--audio=null"},
        {{"TERM", "xterm"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(player.ReadUntil("Esc, PgUp and PgDn work here", 5s)) << player.Output;
    ASSERT_TRUE(player.ReadUntil("position 1/", 3s)) << player.Output;
    EXPECT_NE(player.Output.find(" / --:--"), std::string::npos);
    const size_t before = player.Output.size();
    player.Type("xyz");
    player.ReadFor(300);
    EXPECT_EQ(player.Output.find("xyz", before), std::string::npos) << "keys were echoed";
    player.Type("\x1b");
    ASSERT_TRUE(player.WaitForEnd(3s));
    EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 99) << player.Status;
    EXPECT_EQ(ReadFile(log), "");
    EXPECT_EQ(player.Output.find(EnterScreen), std::string::npos);
}

// libchafa and libpng are opened only when used. On a machine without them the
// oscilloscope is drawn in blocks and a PNG snapshot fails, each saying why on standard
// error once the screen is back; with them, symbols and the snapshot as usual.
TEST_F(PlayerInTerminal, WithoutLibchafaAndLibpngPicturesAreBlocksAndSnapshotsFail) {
    constexpr char UpperHalfBlocks[] = "\u2580\u2580\u2580\u2580\u2580\u2580\u2580\u2580";
    auto has_braille = [](const std::string& text) {
        for (size_t i = text.find('\xe2'); i != std::string::npos && i + 1 < text.size();
             i = text.find('\xe2', i + 1)) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (second >= 0xa0 && second <= 0xa3) return true;  // U+2800 to U+28FF
        }
        return false;
    };
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "without" : "with");
        const fs::path shot = Dir / (hidden ? "without.png" : "with.png");
        std::vector<std::pair<std::string, std::string>> env = {
            {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
        if (hidden) env.emplace_back("LD_PRELOAD", HIDE_LIBRARIES_PATH);
        test::PtyProcess player({VYXPLAY_PATH, Song, "--video=terminal", "--audio=null",
                                 "--terminal-graphics=symbols", "--loops=0",
                                 "--snapshot=2:" + shot.string()},
                                env);
        ASSERT_TRUE(player.ReadUntil(EnterScreen, 5s)) << player.Output;
        auto read_for = [&](std::chrono::milliseconds time) {
            player.ReadWhile([] { return true; }, time);
        };
        read_for(300ms);
        const size_t before = player.Output.size();
        player.Type("S");
        read_for(1000ms);
        const size_t picture_end = player.Output.size();
        player.Type("\x1b");
        ASSERT_TRUE(player.WaitForEnd(5s)) << "still running";
        EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 99) << player.Status;
        const std::string picture = player.Output.substr(before, picture_end - before);
        const size_t left = player.Output.find(LeaveScreen, picture_end);
        ASSERT_NE(left, std::string::npos);
        const std::string after = player.Output.substr(left);
        if (hidden) {
            EXPECT_NE(picture.find(UpperHalfBlocks), std::string::npos) << "no blocks";
            EXPECT_FALSE(has_braille(picture));
            EXPECT_NE(after.find("vyxplay: cannot load libchafa"), std::string::npos) << after;
            EXPECT_NE(after.find("; the picture is drawn in blocks\r\n"), std::string::npos)
                << after;
            EXPECT_NE(player.Output.find("vyxplay: cannot load libpng"), std::string::npos);
            EXPECT_FALSE(fs::exists(shot));
        } else {
            EXPECT_TRUE(has_braille(picture)) << "no symbols";
            EXPECT_EQ(player.Output.find("cannot load"), std::string::npos) << player.Output;
            EXPECT_GT(fs::file_size(shot), 0u);
        }
    }
}

// PgDn goes on to the next song of the command line, PgUp back, Esc stops them all.
TEST_F(PlayerInTerminal, KeysMoveThroughSeveralSongs) {
    const std::string alpha = (Dir / "alpha.vyx").string(), bravo = (Dir / "bravo.vyx").string();
    e2e::MusicSong(2).Save(alpha);
    e2e::MusicSong(2).Save(bravo);
    test::PtyProcess player(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" alpha bravo --video=terminal --audio=null",
         VYXPLAY_PATH, Dir.string()},
        {{"TERM", "xterm"}});
    ASSERT_TRUE(player.ReadUntil("alpha.vyx", 5s)) << player.Output;
    player.ReadFor(200);
    player.Type("\x1b[6~");
    ASSERT_TRUE(player.ReadUntil("bravo.vyx", 3s));
    const size_t second = player.Output.size();
    player.ReadFor(200);
    player.Type("\x1b[5~");
    player.ReadWhile([&] { return player.Output.find("alpha.vyx", second) == std::string::npos; },
                     5s);
    EXPECT_NE(player.Output.find("alpha.vyx", second), std::string::npos);
    player.ReadFor(200);
    player.Type("\x1b");
    ASSERT_TRUE(player.WaitForEnd(3s));
    EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 99) << player.Status;
}

// The 80x25 screen in the middle of a larger terminal; a smaller one is told the size
// needed, and the screen comes back when the terminal grows. The title names the song
// and is given back at the end.
TEST_F(PlayerInTerminal, TerminalSizesAndTitle) {
    test::PtyProcess player({VYXPLAY_PATH, Song, "--video=terminal", "--audio=null"},
                            {{"TERM", "xterm"}}, 100, 30);
    ASSERT_TRUE(player.ReadUntil("-=VYXPLAY=-", 5s)) << player.Output;
    // The first cell drawn is the screen's top left, two rows down and ten columns in.
    EXPECT_NE(player.Output.find("\x1b[3;11H"), std::string::npos);
    EXPECT_EQ(player.Output.find("\x1b[1;1H"), std::string::npos);
    EXPECT_NE(player.Output.find("\x1b]2;Whole run - vyxplay\x07"), std::string::npos);
    player.Resize(60, 20);
    ASSERT_TRUE(player.ReadUntil("needs a terminal of 80x25 or more; this one is 60x20.", 3s));
    const size_t small = player.Output.size();
    player.Resize(80, 25);
    player.ReadWhile([&] { return player.Output.find("-=VYXPLAY=-", small) == std::string::npos; },
                     5s);
    EXPECT_NE(player.Output.find("-=VYXPLAY=-", small), std::string::npos);
    player.Type("\x1b");
    ASSERT_TRUE(player.WaitForEnd(3s));
    EXPECT_NE(player.Output.rfind("\x1b[23;0t"), std::string::npos);
}

// Playing silently, for want of a sound device, is said while the screen is up: in the
// row a larger terminal has below the screen (which the screen itself leaves alone),
// and the pause says so there too.
TEST_F(PlayerInTerminal, SilentPlayAndPauseAreSaidBelowTheScreen) {
    test::PtyProcess player({VYXPLAY_PATH, Song, "--video=terminal"},
                            {{"TERM", "xterm"},
                             {"SDL_AUDIODRIVER", ""},
                             {"XDG_RUNTIME_DIR", Dir.string()},
                             {"PULSE_SERVER", "unix:" + (Dir / "no-server").string()}},
                            100, 30);
    ASSERT_TRUE(player.ReadUntil("-=VYXPLAY=-", 5s)) << player.Output;
    ASSERT_TRUE(player.ReadUntil("playing silently", 3s)) << player.Output;
    const size_t notice = player.Output.find("\x1b[30;11H\x1b[0mvyxplay: no audio device (");
    EXPECT_NE(notice, std::string::npos) << player.Output;
    player.Type("\r");
    ASSERT_TRUE(player.ReadUntil("\x1b[30;11H\x1b[0mvyxplay: paused, Enter resumes\x1b[K", 3s)) << player.Output;
    player.Type("q");
    ASSERT_TRUE(player.WaitForEnd(3s));
    EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 99) << player.Status;
}

// TERM, NO_COLOR and the locale decide what the terminal is sent.
TEST_F(PlayerInTerminal, ColoursAndCharactersFollowTheTerminal) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> Env;
        std::string Wanted, Unwanted;
    };
    const Case cases[] = {
        {{{"TERM", "xterm-256color"}}, "\x1b[0;38;5;", "38;2;"},
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, "\x1b[0;38;2;", "38;5;"},
        {{{"TERM", "linux"}}, "\x1b[0;94;40m", "38;5;"},  // light blue on black
        {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}},
         "\x1b[0;1m",
         "38;"},
        {{{"TERM", "xterm"}, {"LANG", "de_DE.ISO-8859-1"}}, "v0.05?", "\xe2\x95"},
        {{{"TERM", "xterm"}, {"LANG", "de_DE.UTF-8"}}, "\xe2\x95\x94", "v0.05?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Env.back().first + "=" + c.Env.back().second);
        auto env = c.Env;
        for (const char* name : {"COLORTERM", "NO_COLOR", "LANG", "LC_ALL", "LC_CTYPE"}) {
            bool given = false;
            for (const auto& [key, value] : c.Env) given |= key == name;
            if (!given) env.emplace_back(name, "");
        }
        test::PtyProcess player({VYXPLAY_PATH, Song, "--video=terminal", "--audio=null"}, env);
        ASSERT_TRUE(player.ReadUntil("Composer", 5s)) << player.Output;
        player.ReadFor(100);
        EXPECT_NE(player.Output.find(c.Wanted), std::string::npos);
        EXPECT_EQ(player.Output.find(c.Unwanted), std::string::npos);
        player.Type("\x1b");
        ASSERT_TRUE(player.WaitForEnd(3s));
    }
}

TEST_F(PlayerInTerminal, AFileRenderShowsItsProgress) {
    const std::string wav = (Dir / "out.wav").string();
    test::PtyProcess player({VYXPLAY_PATH, Song, "--video=none", "--audio=wav:" + wav},
                            {{"TERM", "xterm"}});
    ASSERT_TRUE(player.WaitForEnd(10s));
    EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 0) << player.Status;
    const size_t bar = player.Output.find("\r[");
    ASSERT_NE(bar, std::string::npos) << player.Output;
    EXPECT_EQ(player.Output.find("]", bar), bar + 22) << player.Output;  // 20 cells
    EXPECT_NE(player.Output.find("%  0:0", bar), std::string::npos) << player.Output;
    // The line is cleared at the end, so the prompt comes back on a clean line.
    EXPECT_EQ(player.Output.rfind("\r\x1b[K"), player.Output.size() - 4);
}

}  // namespace
}  // namespace vyx
