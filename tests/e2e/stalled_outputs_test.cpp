// vyxplay against outputs that others can stall: a FIFO that nobody opens, a reader
// that stops reading, a terminal that stops reading. The first end signal ends the
// player soon in each case, with 128 + the signal, and a terminal gets its modes back.
// Outputs take every name the file system does (255 bytes), and temporaries of ours
// that a killed run left behind go when they are old, while nobody else's file does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_songs.h"
#include "tests/e2e/pty_process.h"
#include "tests/e2e/test_directory.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The player started with standard input empty and its output in files, ended by a
// signal once `before` has passed.
struct SignalledRun {
    bool Ended = false;
    int Status = 0;
    double SecondsAfterSignal = 0;
    std::string Err;
};

SignalledRun RunAndSignal(const std::vector<std::string>& args, const fs::path& dir, int sig,
                          std::chrono::milliseconds before) {
    const std::string err = (dir / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(error, 2);
        std::vector<char*> argv = {const_cast<char*>(VYXPLAY_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    SignalledRun run;
    std::this_thread::sleep_for(before);
    ::kill(pid, sig);
    const auto signalled = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - signalled < 3s) {
        if (::waitpid(pid, &run.Status, WNOHANG) == pid) {
            run.Ended = true;
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    run.SecondsAfterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    if (!run.Ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.Status, 0);
    }
    run.Err = ReadFile(err);
    return run;
}

class StalledOutputs : public test::TestDirectory {
  protected:
    StalledOutputs() : TestDirectory("vyx_stalled_") {}
    void SetUp() override {
        TestDirectory::SetUp();
        Song = (Dir / "song.vyx").string();
        e2e::MusicSong(2).Save(Song);
    }
    std::string Song;
};

void ExpectEndedBy(const SignalledRun& run, int sig) {
    ASSERT_TRUE(run.Ended) << "still running 3 s after the signal";
    EXPECT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 128 + sig) << run.Status << " " << run.Err;
    EXPECT_LT(run.SecondsAfterSignal, 1.0);
}

// Before, the player sat in open() until a reader came; only a second SIGTERM ended it.
TEST_F(StalledOutputs, AFifoThatNobodyOpensEndsOnTheFirstSignal) {
    const std::string fifo = (Dir / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        const SignalledRun run = RunAndSignal({Song, "--video=none", "--audio=wav:" + fifo}, Dir, sig, 300ms);
        ExpectEndedBy(run, sig);
        EXPECT_EQ(run.Err, "");
    }
}

TEST_F(StalledOutputs, AReaderThatStopsReadingEndsOnTheFirstSignal) {
    const std::string fifo = (Dir / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader that opens the FIFO and then takes nothing: the pipe fills at once.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const SignalledRun run =
        RunAndSignal({Song, "--video=none", "--audio=wav:" + fifo, "--loops=0"}, Dir, SIGTERM, 500ms);
    ::close(reader);
    ExpectEndedBy(run, SIGTERM);
}

// A terminal that stops reading (a frozen emulator, a stalled link) while the busiest
// screen is drawn large: before, the player sat in write() and no signal but SIGKILL
// ended it, and the terminal stayed raw.
TEST_F(StalledOutputs, ATerminalThatStopsReadingEndsOnTheFirstSignalWithItsModesBack) {
    test::PtyProcess player({VYXPLAY_PATH, Song, "/WAVEFORM", "--video=terminal", "--audio=null", "--loops=0",
                             "--terminal-graphics=blocks"},
                            {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, 200, 60);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.ReadUntil("\x1b[?1049h", 5s)) << player.Output;
    player.ReadFor(300);
    termios raw{};
    ASSERT_EQ(::tcgetattr(player.MasterFd(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & ECHO, 0u) << "the player did not take the terminal";
    // Nothing is read from here on: the terminal's buffer fills within a moment.
    std::this_thread::sleep_for(1500ms);
    const auto signalled = std::chrono::steady_clock::now();
    player.Signal(SIGTERM);
    ASSERT_TRUE(player.WaitForEndUnread(3s)) << "still running 3 s after the signal";
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 1.0);
    EXPECT_TRUE(WIFEXITED(player.Status) && WEXITSTATUS(player.Status) == 128 + SIGTERM) << player.Status;
    termios modes{};
    ASSERT_EQ(::tcgetattr(player.MasterFd(), &modes), 0);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
}

// The longest name a file system takes, for each file the player writes; before, the
// WAV render failed from 244 bytes, its temporary name adding 12.
TEST_F(StalledOutputs, OutputsTakeNamesOf255Bytes) {
    const std::string wav = (Dir / (std::string(251, 'w') + ".wav")).string();
    const std::string shot = (Dir / (std::string(251, 's') + ".txt")).string();
    for (int pass = 0; pass < 2; ++pass) {  // a new file, then one replaced
        SCOPED_TRACE(pass);
        const std::string command = "'" + std::string(VYXPLAY_PATH) + "' '" + Song +
                                    "' /NOLOOP --video=none '--audio=wav:" + wav + "' '--snapshot=2:" + shot +
                                    "' </dev/null >/dev/null 2>'" + (Dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Dir / "err");
        EXPECT_EQ(ReadFile(wav).substr(0, 4), "RIFF");
        EXPECT_FALSE(ReadFile(shot).empty());
    }
}

// A run killed outright leaves its temporary behind; the next write in that directory
// removes ours once they are a day old, and never another program's file.
TEST_F(StalledOutputs, StaleTemporariesOfOursGoAndNoOtherFile) {
    struct File {
        std::string Name;
        int AgeHours;
        bool Stays;
    };
    const File files[] = {
        {".vyx-a1B2c3.tmp", 48, false},  // ours, two days old
        {".vyx-d4E5f6.tmp", 1, true},    // ours, but perhaps still being written
        {".a1B2c3.tmp", 48, true},       // someone else's
        {".vyx-a1B2c3.tmp.keep", 48, true},
        {"song.wav.part-a1B2c3", 48, true},
    };
    for (const File& f : files) {
        std::ofstream(Dir / f.Name) << "left behind";
        const auto when = fs::file_time_type::clock::now() - std::chrono::hours(f.AgeHours);
        fs::last_write_time(Dir / f.Name, when);
    }
    const std::string command = "'" + std::string(VYXPLAY_PATH) + "' '" + Song + "' /NOLOOP --video=none '--audio=wav:" +
                                (Dir / "out.wav").string() + "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const File& f : files) EXPECT_EQ(fs::exists(Dir / f.Name), f.Stays) << f.Name;
}

}  // namespace
}  // namespace vyx
