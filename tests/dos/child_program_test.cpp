#include "platform/dos/child_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>

namespace vyx {
namespace {

const std::filesystem::path Shell = "/bin/sh";

TEST(RunChildProgram, ReportsTheExitCode) {
    const ChildResult result = RunChildProgram(Shell, {"-c", "exit 99"}, DosEnvironment());
    EXPECT_EQ(result.Outcome, ChildOutcome::Exited);
    EXPECT_EQ(result.ExitCode, 99);
}

TEST(RunChildProgram, KeepsEachArgumentWhole) {
    // The script's exit code is its number of arguments after $0, and 10 more when the
    // first one still holds its space.
    const ChildResult result = RunChildProgram(
        Shell, {"-c", "n=$#; [ \"$1\" = 'a b' ] && n=$((n+10)); exit $n", "zero", "a b", "c"}, DosEnvironment());
    EXPECT_EQ(result.Outcome, ChildOutcome::Exited);
    EXPECT_EQ(result.ExitCode, 12);
}

TEST(RunChildProgram, HandsOnTheEnvironmentAndWorkingDirectory) {
    DosEnvironment environment;
    environment.Set("BLASTER", "A220 I7 D1");
    const ChildResult result = RunChildProgram(
        Shell, {"-c", "[ \"$BLASTER\" = 'A220 I7 D1' ] && [ \"$(pwd)\" = / ] && exit 5; exit 6"}, environment, "/");
    EXPECT_EQ(result.ExitCode, 5);
}

TEST(RunChildProgram, ReportsASignalDistinctly) {
    const ChildResult result = RunChildProgram(Shell, {"-c", "kill -TERM $$"}, DosEnvironment());
    EXPECT_EQ(result.Outcome, ChildOutcome::Signalled);
    EXPECT_EQ(result.Signal, SIGTERM);
}

// A signal handler can only reach a variable of its own.
volatile std::sig_atomic_t InterruptsSeen = 0;
void CountSignal(int) { InterruptsSeen = InterruptsSeen + 1; }

TEST(RunChildProgram, LeavesTheKeyboardInterruptToTheChild) {
    struct sigaction handler {};
    handler.sa_handler = CountSignal;
    sigemptyset(&handler.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &handler, &before), 0);

    // Ctrl+C reaches both programs; here the child sends it to its caller and then to
    // itself. The caller lives on, the child dies of it.
    const ChildResult result = RunChildProgram(Shell, {"-c", "kill -INT $PPID; kill -INT $$; exit 3"}, DosEnvironment());
    EXPECT_EQ(result.Outcome, ChildOutcome::Signalled);
    EXPECT_EQ(result.Signal, SIGINT);
    EXPECT_EQ(InterruptsSeen, 0);

    struct sigaction after {};
    sigaction(SIGINT, &before, &after);
    EXPECT_EQ(after.sa_handler, &CountSignal);
}

TEST(RunChildProgram, KeepsTheEndOfTheErrorOutputWhenAsked) {
    const std::string script = "echo first >&2; echo 'last line' >&2; exit 1";
    const ChildResult copied =
        RunChildProgram(Shell, {"-c", script}, DosEnvironment(), ".", ChildErrors::Copied);
    EXPECT_EQ(copied.ExitCode, 1);
    EXPECT_EQ(copied.ErrorOutput, "first\nlast line\n");

    // A flood of output neither blocks the child nor grows without bound.
    const ChildResult flood = RunChildProgram(
        Shell, {"-c", "i=0; while [ $i -lt 3000 ]; do echo line $i >&2; i=$((i+1)); done; exit 4"},
        DosEnvironment(), ".", ChildErrors::Copied);
    EXPECT_EQ(flood.ExitCode, 4);
    EXPECT_LE(flood.ErrorOutput.size(), 4096u);
    EXPECT_TRUE(flood.ErrorOutput.ends_with("line 2999\n"));

    const ChildResult shared = RunChildProgram(Shell, {"-c", script}, DosEnvironment());
    EXPECT_EQ(shared.ExitCode, 1);
    EXPECT_TRUE(shared.ErrorOutput.empty());
}

// A request to end the caller while the child runs ends the child first and is then
// handed to the caller; the caller itself is not ended by it.
TEST(RunChildProgram, ARequestToEndTheCallerEndsTheChildFirst) {
    const std::string self = std::to_string(getpid());
    const struct {
        const char* Name;
        std::string Script;
        int Signal;
        int ChildSignal;
    } cases[] = {
        {"terminate", "kill -TERM " + self + "; exec sleep 20", SIGTERM, SIGTERM},
        {"hang-up", "kill -HUP " + self + "; exec sleep 20", SIGHUP, SIGHUP},
        // Sent by another process, not typed at the terminal.
        {"interrupt", "(kill -INT " + self + "); exec sleep 20", SIGINT, SIGINT},
        {"quit", "(kill -QUIT " + self + "); exec sleep 20", SIGQUIT, SIGQUIT},
        // A child that will not end when asked is killed.
        {"ignored", "trap '' TERM; kill -TERM " + self + "; while :; do sleep 1; done", SIGTERM,
         SIGKILL},
    };
    for (const auto& c : cases) {
        const ChildResult result = RunChildProgram(Shell, {"-c", c.Script}, DosEnvironment());
        EXPECT_EQ(result.EndSignal, c.Signal) << c.Name;
        EXPECT_EQ(result.Outcome, ChildOutcome::Signalled) << c.Name;
        EXPECT_EQ(result.Signal, c.ChildSignal) << c.Name;
    }
    // Nothing is left pending for the caller afterwards.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGTERM));
}

TEST(RunChildProgram, ReportsAProgramThatCannotStart) {
    const ChildResult result = RunChildProgram("/nonexistent/vyxplay", {}, DosEnvironment());
    EXPECT_EQ(result.Outcome, ChildOutcome::NotStarted);
    EXPECT_EQ(result.Error, ENOENT);
}

}  // namespace
}  // namespace vyx
