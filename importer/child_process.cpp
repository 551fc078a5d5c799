/*
 * Runs a piece of work in a forked child, so that a crash, a hang or runaway memory use there ends
 * the child and not the caller. The work's bytes come back through a pipe, led by their length;
 * other changes it makes in memory stay in the child's copy. The parent first drains the pipe
 * until it closes or the wall deadline passes, then reaps the child, and last judges the outcome
 * from the deadline, the wait status and the length. That order matters: a result larger than the
 * pipe holds blocks the child until somebody reads.
 */
#include "importer/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace vyx::import {
namespace {

using Clock = std::chrono::steady_clock;

// Signals whose handlers belong to the parent: a terminal restored or a temporary file
// removed by the child would be done twice, or at the wrong moment. The crash signals go
// back to their default too, so a crash ends the child by its signal for the parent to see.
constexpr int ParentSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS,
                                 SIGFPE, SIGILL,  SIGABRT, SIGXCPU, SIGALRM, SIGTSTP, SIGCHLD};

// The first field of statm is the total virtual size in pages, the quantity RLIMIT_AS limits. On
// failure it gives 0, and the memory limit is then the budget alone.
size_t AddressSpaceNow() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    const int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// A pipe may take fewer bytes than offered, so it goes on from where the last write stopped. Size
// 0 succeeds without a write.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void BeChild(int out, pid_t parent, const std::function<std::vector<uint8_t>()>& work,
                          const ChildLimits& limits, size_t heldBytes) {
    for (int sig : ParentSignals) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after prctl; one that died between fork and prctl
    // shows here as a changed parent id.
    if (getppid() != parent) _exit(125);  // the parent is gone already

    // RLIMIT_CPU counts whole seconds: 2.3 becomes a soft limit of 3 (SIGXCPU) and a hard one of 4
    // (SIGKILL), and anything below 1 becomes 1.
    const auto cpu = static_cast<rlim_t>(std::ceil(std::max(1.0, limits.CpuSeconds)));
    const rlimit cpuLimit{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpuLimit);
    if (limits.MemoryBytes > 0) {
        // Counted from what the process holds already (a sanitizer's reservations, the
        // parent's heap), so the budget is what the work itself may take.
        const rlim_t bytes = static_cast<rlim_t>(heldBytes + limits.MemoryBytes);
        const rlimit memoryLimit{bytes, bytes};
        setrlimit(RLIMIT_AS, &memoryLimit);
    }

    std::vector<uint8_t> result;
    try {
        result = work();
    } catch (...) {
        // An exception must not unwind into the parent's code copied by the fork. _exit also skips
        // exit handlers and the flushing of stdio buffers inherited from the parent.
        _exit(124);
    }
    // The length goes first, in the machine's own byte order, so the parent can tell a whole
    // result from one cut short.
    const uint64_t size = result.size();
    if (!WriteAll(out, &size, sizeof size) || !WriteAll(out, result.data(), result.size()))
        _exit(123);
    _exit(0);
}

}  // namespace

ChildOutcome RunInChild(const std::function<std::vector<uint8_t>()>& work,
                        const ChildLimits& limits) {
    ChildOutcome outcome;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        outcome.ExitStatus = -1;
        return outcome;
    }
    const size_t held = AddressSpaceNow();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.ExitStatus = -1;
        return outcome;
    }
    if (child == 0) {
        close(fds[0]);
        BeChild(fds[1], parent, work, limits, held);
    }
    // While the parent held its own write end open, read would never report the end of the pipe.
    close(fds[1]);

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits.WallSeconds));
    std::vector<uint8_t> received;
    bool overTime = false;
    uint8_t buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            overTime = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most a second at a time, which also keeps the milliseconds within poll's int;
        // the deadline is looked at again on every turn.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        received.insert(received.end(), buffer, buffer + n);
    }
    close(fds[0]);

    // The pipe is closed when the child ends; one that closed it and lingers is given
    // until the deadline.
    int status = 0;
    if (overTime) kill(child, SIGKILL);
    for (;;) {
        // After a kill the wait may block, since SIGKILL can't be caught; before it, the wait
        // returns at once so that the deadline is still watched.
        const pid_t done = waitpid(child, &status, overTime ? 0 : WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            // The child's status can't be had, so 0 stands in for it and the length check below
            // decides.
            status = 0;
            break;
        }
        if (!overTime && Clock::now() >= deadline) {
            overTime = true;
            kill(child, SIGKILL);
            continue;
        }
        if (!overTime) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Tested first: a child killed at the deadline counts as too slow even if its whole result had
    // arrived.
    if (overTime) {
        outcome.End = ChildEnd::TookTooLong;
    } else if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // SIGKILL past the soft limit is the hard processor limit.
        outcome.End = sig == SIGXCPU || sig == SIGKILL ? ChildEnd::TookTooLong : ChildEnd::Crashed;
        outcome.Signal = sig;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               received.size() >= sizeof(uint64_t)) {
        uint64_t size = 0;
        std::memcpy(&size, received.data(), sizeof size);
        // A result of 5 bytes arrives as 13, and 13 - 8 matches the length sent. On a mismatch the
        // outcome keeps its initial End.
        if (size == received.size() - sizeof size) {
            outcome.End = ChildEnd::Finished;
            outcome.Bytes.assign(received.begin() + sizeof size, received.end());
        }
    } else if (WIFEXITED(status)) {
        outcome.ExitStatus = WEXITSTATUS(status);
    }
    return outcome;
}

std::string DescribeChildEnd(const ChildOutcome& outcome, const ChildLimits& limits) {
    char text[96];
    switch (outcome.End) {
        case ChildEnd::Finished:
            return "finished";
        case ChildEnd::Crashed:
            std::snprintf(text, sizeof text, "crashed reading it (signal %d)", outcome.Signal);
            break;
        case ChildEnd::TookTooLong:
            // A wall timeout leaves Signal unset, while the processor limit records its signal, so
            // Signal picks which limit is named.
            std::snprintf(text, sizeof text, "took too long reading it (more than %.0f s)",
                          outcome.Signal == 0 ? limits.WallSeconds : limits.CpuSeconds);
            break;
        case ChildEnd::Failed:
            // RunInChild sets -1 where pipe2 or fork failed; a real exit status is 0 to 255.
            if (outcome.ExitStatus < 0) return "could not be given a process of its own";
            std::snprintf(text, sizeof text, "ended without a result reading it (exit status %d)",
                          outcome.ExitStatus);
            break;
    }
    return text;
}

}  // namespace vyx::import
