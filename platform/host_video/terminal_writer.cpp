// The terminal writer: a private non-blocking description, and a backlog.
#include "platform/host_video/terminal_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host_video/end_signals.h"

namespace vyx {
namespace {

long long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic, so setting the system clock cannot stretch or cut short a bound; 5 s and
    // 250,000,000 ns give 5250.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Keeps at most this much of a backlog that has been sent in front of it.
constexpr std::size_t CompactAfterBytes = 64 * 1024;

}  // namespace

int OpenNonBlockingTwin(int fd) {
    struct stat st {};
    // A regular file keeps its own descriptor: opening it again would start at offset 0 and write
    // over what is already there.
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return fd;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // O_NONBLOCK belongs to the open file description, which dup would share, so the path is
    // opened anew; O_NOCTTY keeps the terminal from becoming the controlling one.
    const int twin = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    // Only the same terminal or pipe will do.
    if (twin >= 0 && ::fstat(twin, &opened) == 0 && opened.st_rdev == st.st_rdev && opened.st_ino == st.st_ino)
        return twin;
    if (twin >= 0) ::close(twin);
    return fd;
}

std::size_t WriteWithin(int fd, const char* data, std::size_t size, int bound_ms) {
    // A signal handler may run this between a failed call and the code that reads its errno, so
    // the old value is put back.
    const int saved_errno = errno;
    const long long until = NowMs() + bound_ms;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (!(n < 0 && errno == EAGAIN)) break;
        // Worked out anew on each pass, so partial writes and interrupted polls do not extend the
        // bound; with a bound of 0 it ends here without polling.
        const long long left = until - NowMs();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) == 0) break;
    }
    errno = saved_errno;
    return done;
}

bool WriteWakeful(int fd, std::string_view text, std::chrono::milliseconds bound) {
    const int twin = OpenNonBlockingTwin(fd);
    if (twin == fd) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    for (;;) {
        // Bound 0 leaves the waiting to WaitForDescriptor, which can report an end signal.
        text.remove_prefix(WriteWithin(twin, text.data(), text.size(), 0));
        if (text.empty()) break;
        if (WaitForDescriptor(twin, POLLOUT, std::chrono::milliseconds(-1)) == WaitOutcome::EndRequested) {
            text.remove_prefix(WriteWithin(twin, text.data(), text.size(), static_cast<int>(bound.count())));
            break;
        }
    }
    ::close(twin);
    return text.empty();
}

void TerminalWriter::Send(std::string_view bytes, int wait_ms) {
    if (bytes.empty()) return;
    // Bytes go straight out only when nothing older waits; otherwise they would overtake the
    // backlog.
    if (!Backlogged()) {
        backlog_.clear();
        sent_ = 0;
        const std::size_t taken = WriteWithin(fd_, bytes.data(), bytes.size(), wait_ms);
        if (taken == bytes.size()) return;
        bytes.remove_prefix(taken);
    }
    backlog_.append(bytes);
    TrySendBacklog();
}

bool TerminalWriter::TrySendBacklog() {
    if (!Backlogged()) return true;
    sent_ += WriteWithin(fd_, backlog_.data() + sent_, backlog_.size() - sent_, 0);
    if (!Backlogged()) {
        backlog_.clear();
        sent_ = 0;
        return true;
    }
    // Erasing moves the bytes that remain, so it waits for 65536 sent ones: with 70000 of 100000
    // sent, 30000 move to the front and sent_ restarts at 0.
    if (sent_ >= CompactAfterBytes) {
        backlog_.erase(0, sent_);
        sent_ = 0;
    }
    return false;
}

bool TerminalWriter::Drain(std::chrono::milliseconds bound) {
    if (Backlogged())
        sent_ += WriteWithin(fd_, backlog_.data() + sent_, backlog_.size() - sent_, static_cast<int>(bound.count()));
    // Read before the clearing, after which Backlogged() is false whatever was dropped.
    const bool all = !Backlogged();
    backlog_.clear();
    sent_ = 0;
    return all;
}

}  // namespace vyx
