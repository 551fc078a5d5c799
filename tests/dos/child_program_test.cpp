#include "platform/dos/child_program.h"

#include <gtest/gtest.h>

#include <csignal>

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

TEST(RunChildProgram, ReportsAProgramThatCannotStart) {
    const ChildResult result = RunChildProgram("/nonexistent/vyxplay", {}, DosEnvironment());
    EXPECT_EQ(result.Outcome, ChildOutcome::NotStarted);
    EXPECT_EQ(result.Error, ENOENT);
}

}  // namespace
}  // namespace vyx
