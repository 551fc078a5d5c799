// Child programs through fork and exec. A close-on-exec pipe tells the parent whether
// the exec itself failed, so a missing program is told apart from one that ran and
// failed.
//
// While the child runs, the parent ignores the keyboard's interrupt and quit signals:
// the terminal sends them to both, and Ctrl+C should end the child, not its caller.
#include "platform/dos/child_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vyx {

ChildResult RunChildProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const DosEnvironment& environment,
                            const std::filesystem::path& workingDirectory) {
    ChildResult result;

    // Everything the child needs is prepared before fork, so the child only calls
    // functions that are safe there.
    std::string programText = program.string();
    std::vector<std::string> environmentTexts = environment.Entries();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    std::vector<std::string> argumentCopies = arguments;
    for (std::string& argument : argumentCopies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string directoryText = workingDirectory.string();

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.Error = errno;
        return result;
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedInterrupt {};
    struct sigaction savedQuit {};
    sigaction(SIGINT, &ignore, &savedInterrupt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    const auto restoreSignals = [&] {
        sigaction(SIGINT, &savedInterrupt, nullptr);
        sigaction(SIGQUIT, &savedQuit, nullptr);
    };

    const pid_t child = fork();
    if (child < 0) {
        result.Error = errno;
        restoreSignals();
        close(errorPipe[0]);
        close(errorPipe[1]);
        return result;
    }
    if (child == 0) {
        // The child gets the parent's own dispositions back (a handler becomes the
        // default action at exec, an ignored signal stays ignored), and the usual ones
        // for stopping and broken pipes, whatever the parent set.
        sigaction(SIGINT, &savedInterrupt, nullptr);
        sigaction(SIGQUIT, &savedQuit, nullptr);
        signal(SIGTSTP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        int error = 0;
        if (chdir(directoryText.c_str()) != 0) {
            error = errno;
        } else {
            execve(programText.c_str(), argv.data(), envp.data());
            error = errno;
        }
        ssize_t ignored = write(errorPipe[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }

    close(errorPipe[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const int waitError = errno;
    restoreSignals();

    if (got == static_cast<ssize_t>(sizeof childError)) {
        result.Outcome = ChildOutcome::NotStarted;
        result.Error = childError;
    } else if (waited == child && WIFEXITED(status)) {
        result.Outcome = ChildOutcome::Exited;
        result.ExitCode = WEXITSTATUS(status);
    } else if (waited == child && WIFSIGNALED(status)) {
        result.Outcome = ChildOutcome::Signalled;
        result.Signal = WTERMSIG(status);
    } else {
        result.Outcome = ChildOutcome::NotStarted;
        result.Error = waitError;
    }
    return result;
}

}  // namespace vyx
