// Child programs through fork and exec. A close-on-exec pipe tells the parent whether
// the exec itself failed, so a missing program is told apart from one that ran and
// failed.
//
// The child runs in a process group of its own, which holds the terminal while it
// runs, as a shell runs a job: what the keyboard sends (Ctrl+C, Ctrl+Z) reaches the
// child and whatever it starts, not its caller. A request to end the caller (SIGTERM,
// SIGHUP, or SIGINT and SIGQUIT sent by another process) goes to the child's whole
// group first, so no orphan is left holding the terminal (a wrapper script's player
// neither), and is then handed to the caller. The signals are blocked except inside
// one ppoll, so none can slip in between a check and the wait.
//
// The terminal's modes are saved before the child starts and put back however it
// ends, so a child that was killed (or crashed) in raw mode leaves no terminal without
// echo behind. A child stopped from the keyboard stops its caller too, and both go on
// together, as one job would.
#include "platform/dos/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

namespace vyx {

namespace {

constexpr std::array<int, 4> EndSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// How long an ended child may take to finish before it is killed.
constexpr std::chrono::milliseconds EndGrace{3000};
// How much of the child's error output is kept: enough for its last lines.
constexpr std::size_t KeptErrorBytes = 4096;

// The terminal of standard input while a child runs: its modes, and whether the caller
// held it in the foreground (only then is it handed to the child's group).
struct TerminalHold {
    bool Have = false;
    bool Foreground = false;
    termios Modes{};

    void Save() {
        Have = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &Modes) == 0;
        Foreground = Have && tcgetpgrp(STDIN_FILENO) == getpgrp();
    }
    // A group that is not in the foreground may still set these once SIGTTOU, which
    // would stop it, is blocked.
    void GiveTo(pid_t group) const {
        if (!Foreground) return;
        sigset_t ttou, saved;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &saved);
        tcsetpgrp(STDIN_FILENO, group);
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
    void TakeBack() const {
        if (!Have) return;
        sigset_t ttou, saved;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &saved);
        if (Foreground) tcsetpgrp(STDIN_FILENO, getpgrp());
        // At once: a terminal whose output has stalled must not hold this up.
        tcsetattr(STDIN_FILENO, TCSANOW, &Modes);
        sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
};

// Whether any process of the group is left.
bool GroupAlive(pid_t group) {
    return kill(-group, 0) == 0 || errno == EPERM;
}

// A signal handler can only reach a variable of its own; one child runs at a time.
volatile std::sig_atomic_t RequestedEnd = 0;
volatile std::sig_atomic_t RunningChild = 0;

void OnEndSignal(int signal, siginfo_t* info, void*) {
    // Typed at the terminal (the kernel sends it to the whole foreground group) or
    // sent by the child itself: it is the child's to act on.
    const bool fromTerminal = info != nullptr && info->si_code == SI_KERNEL;
    const bool fromChild = info != nullptr && info->si_pid == RunningChild;
    if ((signal == SIGINT || signal == SIGQUIT) && (fromTerminal || fromChild)) return;
    RequestedEnd = signal;
}

void OnChildSignal(int) {}

struct SavedSignals {
    std::array<struct sigaction, EndSignals.size()> End{};
    struct sigaction Child {};
    sigset_t Mask{};
};

void Install(SavedSignals& saved) {
    sigset_t block;
    sigemptyset(&block);
    for (int signal : EndSignals) sigaddset(&block, signal);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &saved.Mask);

    struct sigaction end {};
    end.sa_sigaction = OnEndSignal;
    end.sa_flags = SA_SIGINFO;
    sigemptyset(&end.sa_mask);
    for (std::size_t i = 0; i < EndSignals.size(); ++i) sigaction(EndSignals[i], &end, &saved.End[i]);
    struct sigaction child {};
    child.sa_handler = OnChildSignal;
    sigemptyset(&child.sa_mask);
    sigaction(SIGCHLD, &child, &saved.Child);
}

// The caller's own dispositions and mask, in the parent after the run and in the
// child before exec (a handler becomes the default action at exec, an ignored signal
// stays ignored, and the mask is inherited).
void Restore(const SavedSignals& saved) {
    for (std::size_t i = 0; i < EndSignals.size(); ++i) sigaction(EndSignals[i], &saved.End[i], nullptr);
    sigaction(SIGCHLD, &saved.Child, nullptr);
    sigprocmask(SIG_SETMASK, &saved.Mask, nullptr);
}

// Keeps the end of the child's error output and passes all of it on. False when
// nothing more was there to read for now.
bool TakeErrorOutput(int pipe, std::string& kept, bool& open) {
    char buffer[4096];
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (got <= 0) {
        open = false;
        return false;
    }
    for (ssize_t done = 0; done < got;) {
        const ssize_t written = write(STDERR_FILENO, buffer + done, static_cast<std::size_t>(got - done));
        if (written <= 0 && errno != EINTR) break;
        if (written > 0) done += written;
    }
    kept.append(buffer, static_cast<std::size_t>(got));
    if (kept.size() > KeptErrorBytes) kept.erase(0, kept.size() - KeptErrorBytes);
    return true;
}

}  // namespace

ChildResult RunChildProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const DosEnvironment& environment,
                            const std::filesystem::path& workingDirectory, ChildErrors errors) {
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
    int outputPipe[2] = {-1, -1};
    if (errors == ChildErrors::Copied && pipe2(outputPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.Error = errno;
        close(errorPipe[0]);
        close(errorPipe[1]);
        return result;
    }

    SavedSignals saved;
    RequestedEnd = 0;
    Install(saved);
    TerminalHold terminal;
    terminal.Save();

    const pid_t child = fork();
    if (child < 0) {
        result.Error = errno;
        Restore(saved);
        for (int fd : {errorPipe[0], errorPipe[1], outputPipe[0], outputPipe[1]})
            if (fd >= 0) close(fd);
        return result;
    }
    if (child == 0) {
        setpgid(0, 0);
        terminal.GiveTo(getpid());
        Restore(saved);
        signal(SIGTSTP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (outputPipe[1] >= 0) dup2(outputPipe[1], STDERR_FILENO);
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
    RunningChild = child;
    // Both sides set the group and the terminal, so neither waits for the other.
    setpgid(child, child);
    terminal.GiveTo(child);

    close(errorPipe[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    bool outputOpen = outputPipe[0] >= 0;
    if (outputPipe[1] >= 0) close(outputPipe[1]);

    sigset_t waitMask = saved.Mask;
    for (int signal : EndSignals) sigdelset(&waitMask, signal);
    sigdelset(&waitMask, SIGCHLD);
    int status = 0;
    pid_t waited = 0;
    int waitError = 0;
    std::chrono::steady_clock::time_point killAt{};
    bool killed = false;
    bool childEnded = false;
    for (;;) {
        if (!childEnded) {
            waited = waitpid(child, &status, WNOHANG | WUNTRACED);
            if (waited == child && WIFSTOPPED(status)) {
                if (RequestedEnd == 0 && terminal.Foreground) {
                    // Stopped from the keyboard: the caller stops as well, with the
                    // terminal given back, and takes the child along when continued.
                    terminal.TakeBack();
                    kill(getpid(), SIGSTOP);
                    terminal.GiveTo(child);
                    kill(-child, SIGCONT);
                }
                continue;
            }
            if (waited == child || (waited < 0 && errno != EINTR)) {
                waitError = errno;
                childEnded = true;
                // Done, unless an end was asked for: then whatever else of its group
                // is left (a wrapper's player) is given the rest of the grace too.
                if (result.EndSignal == 0 && RequestedEnd == 0) break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (RequestedEnd != 0 && result.EndSignal == 0) {
            result.EndSignal = RequestedEnd;
            // A stopped child must run to act on the signal.
            kill(-child, result.EndSignal);
            kill(-child, SIGCONT);
            killAt = now + EndGrace;
        }
        if (childEnded && !GroupAlive(child)) break;
        if (result.EndSignal != 0 && !killed && now >= killAt) {
            kill(-child, SIGKILL);
            killed = true;
        }
        if (killed && childEnded) break;
        timespec timeout{0, 100'000'000};
        pollfd output{outputOpen ? outputPipe[0] : -1, POLLIN, 0};
        const int ready = ppoll(&output, 1, result.EndSignal != 0 ? &timeout : nullptr, &waitMask);
        if (ready > 0 && outputOpen) TakeErrorOutput(outputPipe[0], result.ErrorOutput, outputOpen);
    }
    // Whatever the child wrote just before it ended; a program it left running may
    // hold the pipe open, so only what is there now.
    while (outputOpen && TakeErrorOutput(outputPipe[0], result.ErrorOutput, outputOpen)) {
    }
    if (outputPipe[0] >= 0) close(outputPipe[0]);
    // Signals that came in after the child's end are still the run's: they reach our
    // handler now rather than the caller's once the mask is back.
    timespec none{0, 0};
    ppoll(nullptr, 0, &none, &waitMask);
    if (result.EndSignal == 0) result.EndSignal = RequestedEnd;
    RunningChild = 0;
    terminal.TakeBack();
    Restore(saved);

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
