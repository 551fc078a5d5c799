// vyxstart and the terminal it runs in: a player that puts the terminal in raw mode
// and will not end when asked is killed with everything it started, and the terminal
// gets back the modes it had; without a terminal (and without --keys) the starter says
// it needs one instead of waiting for keys for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dos/child_program.h"
#include "platform/dos/environment.h"
#include "tests/dos/temp_directory.h"
#include "tests/e2e/e2e_songs.h"
#include "tests/e2e/pty_process.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;
using testing::TempDirectory;

bool Alive(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream stat(path);
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Before, the starter killed only the process it had started (so a wrapper script's
// player lived on) and left the terminal raw.
TEST(StarterInTerminal, AStubbornPlayerIsKilledWithItsGroupAndTheTerminalGetsItsModesBack) {
    TempDirectory dir;
    e2e::MusicSong(1).Save((dir.Path / "tune.vyx").string());
    const std::string codes = (dir.Path / "codes").string(), pidFile = (dir.Path / "pid").string();
    std::ofstream(codes) << "stubborn\n";
    const std::string wrapper = (dir.Path / "wrapper.sh").string();
    std::ofstream(wrapper) << "#!/bin/sh\n'" << STAND_IN_PLAYER_PATH << "' \"$@\"\necho after >&2\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    for (const std::string& player : {std::string(STAND_IN_PLAYER_PATH), wrapper}) {
        SCOPED_TRACE(player);
        std::filesystem::remove(dir.Path / "log");
        std::filesystem::remove(pidFile);
        test::PtyProcess starter({VYXSTART_PATH, "--video=terminal", "--player=" + player, "--", dir.Path.string()},
                                 {{"TERM", "xterm"},
                                  {"VYX_STAND_IN_LOG", (dir.Path / "log").string()},
                                  {"VYX_STAND_IN_CODES", codes},
                                  {"VYX_STAND_IN_PID", pidFile}});
        ASSERT_TRUE(starter.ReadUntil("filename", 5s)) << starter.Output;
        starter.Type("\r");
        pid_t stubborn = 0;
        starter.ReadWhile([&] { return !(std::ifstream(pidFile) >> stubborn); }, 5s);
        ASSERT_GT(stubborn, 0) << "the stand-in never ran";
        termios raw{};
        ASSERT_EQ(::tcgetattr(starter.MasterFd(), &raw), 0);
        ASSERT_EQ(raw.c_lflag & ICANON, 0u);

        starter.Signal(SIGTERM);
        ASSERT_TRUE(starter.WaitForEnd(6s)) << "the starter did not end";
        EXPECT_TRUE(WIFEXITED(starter.Status) && WEXITSTATUS(starter.Status) == 128 + SIGTERM) << starter.Status;
        termios after{};
        ASSERT_EQ(::tcgetattr(starter.MasterFd(), &after), 0);
        EXPECT_NE(after.c_lflag & ICANON, 0u);
        EXPECT_NE(after.c_lflag & ECHO, 0u);
        EXPECT_NE(after.c_iflag & ICRNL, 0u);
        for (int i = 0; i < 100 && Alive(stubborn); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(Alive(stubborn)) << "the player outlived the starter";
        if (Alive(stubborn)) ::kill(stubborn, SIGKILL);
    }
}

// Before, `vyxstart --video=none </dev/null` printed nothing and never ended.
TEST(StarterInTerminal, WithoutATerminalItSaysSoUnlessKeysAreScripted) {
    TempDirectory dir;
    e2e::MusicSong(1).Save((dir.Path / "tune.vyx").string());
    const std::string run = "'" + std::string(VYXSTART_PATH) + "' --video=none ";
    const std::string tail = " -- '" + dir.Path.string() + "' </dev/null >/dev/null 2>'" +
                             (dir.Path / "err").string() + "'";
    int status = std::system(("timeout 10 " + run + tail).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream err(dir.Path / "err");
    const std::string said{std::istreambuf_iterator<char>(err), {}};
    EXPECT_EQ(said, "vyxstart needs a terminal\n");
    status = std::system(("timeout 10 " + run + "--keys=Esc" + tail).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vyx
