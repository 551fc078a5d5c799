// The end-signal record: which signal came first, and whether the handlers are on.
#include "platform/host_video/end_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace vyx {
namespace {

constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct EndSignalRecord {
    std::atomic<int> Pending{0};
    std::atomic<bool> Caught{false};
    bool OwnStopHandler = false;
    // Written once by the first end signal; the read end stays readable from then on.
    int WakeRead = -1;
    int WakeWrite = -1;
    std::atomic<void (*)()> EndAtOnce{nullptr};
};

EndSignalRecord g_end;

void OnEndSignal(int sig) {
    int none = 0;
    if (g_end.Pending.compare_exchange_strong(none, sig)) {
        if (g_end.WakeWrite >= 0) {
            const int saved_errno = errno;
            const char byte = 1;
            (void)!::write(g_end.WakeWrite, &byte, 1);
            errno = saved_errno;
        }
        return;
    }
    // Asked twice: the program did not end in time, so the default action ends it.
    if (void (*hook)() = g_end.EndAtOnce.load()) hook();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void InstallEndHandlers() {
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : EndSignals) ::sigaction(sig, &action, nullptr);
}

void OnStop(int);

void OnContinue(int) {
    CatchEndSignalsAfterContinue();
    ::signal(SIGTSTP, OnStop);
}

// The raised stop is held until this handler returns, and then takes the default
// action; the handler comes back with SIGCONT.
void OnStop(int) {
    ReleaseEndSignalsForStop();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
}

// A stopped process is not woken by a signal whose action is to end it: the kernel
// leaves it pending until SIGCONT. So whoever stops the program leaves a small watcher
// process behind that looks at the stopped program's pending signals and, when one of
// the end signals is there, continues the program, which then dies of it at once.
// The watcher ends as soon as the program runs again or is gone. It is a grandchild,
// so nobody has to wait for it; everything it does is async-signal-safe, since it is
// forked from a signal handler.
bool ReadProcStatus(pid_t pid, char* buffer, size_t size) {
    char path[32] = "/proc/";
    char digits[12];
    int n = 0;
    for (unsigned value = static_cast<unsigned>(pid); n == 0 || value != 0; value /= 10)
        digits[n++] = static_cast<char>('0' + value % 10);
    size_t at = 6;
    while (n > 0) path[at++] = digits[--n];
    for (const char* tail = "/status"; *tail != '\0'; ++tail) path[at++] = *tail;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (got <= 0) return false;
    buffer[got] = '\0';
    return true;
}

const char* FindField(const char* text, const char* name) {
    for (const char* line = text; *line != '\0';) {
        const char* a = line;
        const char* b = name;
        while (*b != '\0' && *a == *b) ++a, ++b;
        if (*b == '\0') return a;
        while (*line != '\0' && *line != '\n') ++line;
        if (*line == '\n') ++line;
    }
    return nullptr;
}

unsigned long long HexField(const char* at) {
    unsigned long long value = 0;
    if (at == nullptr) return 0;
    while (*at == '\t' || *at == ' ') ++at;
    for (;; ++at) {
        const char c = *at;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return value;
        value = value << 4 | static_cast<unsigned>(digit);
    }
}

bool IsStopped(const char* status) {
    const char* state = FindField(status, "State:");
    while (state != nullptr && (*state == '\t' || *state == ' ')) ++state;
    return state != nullptr && (*state == 'T' || *state == 't');
}

[[noreturn]] void WatchStoppedProgram(pid_t program) {
    for (int fd = 0; fd < 256; ++fd) ::close(fd);
    unsigned long long end_mask = 0;
    for (int sig : EndSignals) end_mask |= 1ull << (sig - 1);
    const timespec step{0, 50 * 1000 * 1000};
    char status[4096];
    // The program stops only once its stop handler has returned: allow it a moment.
    bool seen_stopped = false;
    for (int turn = 0;; ++turn) {
        ::nanosleep(&step, nullptr);
        if (!ReadProcStatus(program, status, sizeof status)) ::_exit(0);
        const bool stopped = IsStopped(status);
        if (!stopped && (seen_stopped || turn > 40)) ::_exit(0);
        seen_stopped |= stopped;
        const unsigned long long pending =
            HexField(FindField(status, "ShdPnd:")) | HexField(FindField(status, "SigPnd:"));
        if (stopped && (pending & end_mask) != 0) {
            ::kill(program, SIGCONT);
            ::_exit(0);
        }
    }
}

void LeaveWatcherBehind() {
    const pid_t program = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) WatchStoppedProgram(program);
        ::_exit(0);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

void CatchEndSignals() {
    if (g_end.Caught.load()) return;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_end.WakeRead = wake[0];
        g_end.WakeWrite = wake[1];
    }
    g_end.Caught = true;
    InstallEndHandlers();
    struct sigaction current {};
    if (::sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        g_end.OwnStopHandler = true;
        ::signal(SIGTSTP, OnStop);
        ::signal(SIGCONT, OnContinue);
    }
}

bool EndSignalsCaught() {
    return g_end.Caught.load();
}

int PendingEndSignal() {
    return g_end.Pending.load();
}

void SetEndAtOnceHook(void (*hook)()) {
    g_end.EndAtOnce = hook;
}

WaitOutcome WaitForDescriptor(int fd, short events, std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + timeout;
    for (;;) {
        if (PendingEndSignal() != 0) return WaitOutcome::EndRequested;
        int wait_ms = -1;
        if (timeout.count() >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now());
            if (left.count() <= 0) return WaitOutcome::TimedOut;
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        // Without the wake pipe (handlers not ours) the wait is cut into slices, so a
        // signal is still seen soon.
        if (g_end.WakeRead < 0 && (wait_ms < 0 || wait_ms > 50)) wait_ms = 50;
        pollfd waits[2] = {{fd, events, 0}, {g_end.WakeRead, POLLIN, 0}};
        const int ready = ::poll(waits, 2, wait_ms);
        if (ready < 0 && errno != EINTR) return WaitOutcome::TimedOut;
        if (ready > 0 && fd >= 0 && waits[0].revents != 0) return WaitOutcome::Ready;
    }
}

void ReleaseEndSignalsForStop() {
    if (!g_end.Caught.load()) return;
    const int saved_errno = errno;
    for (int sig : EndSignals) ::signal(sig, SIG_DFL);
    LeaveWatcherBehind();
    errno = saved_errno;
}

void CatchEndSignalsAfterContinue() {
    if (g_end.Caught.load()) InstallEndHandlers();
}

}  // namespace vyx
