// Running a child program and reading its exit code. The program gets its arguments
// as a vector, each one argument however many spaces it holds; no shell is involved.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/environment.h"

namespace vyx {

enum class ChildOutcome {
    Exited,      // ended normally; ExitCode holds its exit code
    Signalled,   // ended by a signal (Ctrl+C, a crash); Signal holds it
    NotStarted,  // could not be started (missing, not executable); Error holds errno
};

struct ChildResult {
    ChildOutcome Outcome = ChildOutcome::NotStarted;
    int ExitCode = 0;
    int Signal = 0;
    int Error = 0;
    // A signal that asked the caller to end while the child ran (SIGTERM, SIGHUP, or
    // SIGINT or SIGQUIT sent from outside rather than typed at the terminal). The child
    // has been ended first; the caller should end now. 0 when there was none.
    int EndSignal = 0;
    // The end of what the child wrote to its standard error, when asked for.
    std::string ErrorOutput;
};

enum class ChildErrors {
    Shared,   // the child writes to the caller's standard error
    Copied,   // the same, and the last few lines are also kept in ErrorOutput
};

// Runs program with arguments (not including the program name itself, which the child
// sees as its first argument) and the given environment, in workingDirectory, and
// waits for it to end.
ChildResult RunChildProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const DosEnvironment& environment,
                            const std::filesystem::path& workingDirectory = ".",
                            ChildErrors errors = ChildErrors::Shared);

}  // namespace vyx
