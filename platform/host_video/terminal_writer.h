// Writing to a terminal that may stop reading (a frozen emulator, a stalled ssh link)
// without ever being stuck there. The writer has a non-blocking open file description
// of its own on the terminal, so the descriptor the shell and other programs share is
// left as it was. What the terminal does not take at once waits in a backlog and goes
// out, in order, with the next calls; a caller skips drawing while one is left, so the
// backlog is at most one frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vyx {

// Opens the terminal (or pipe) that fd writes to once more, non-blocking; fd itself when
// that cannot be done (the writes then block as they did). The caller closes a result
// that differs from fd.
int OpenNonBlockingTwin(int fd);

// Async-signal-safe. Writes what the descriptor takes within bound_ms (waiting for room
// as long as that allows; 0: only what it takes at once); the number of bytes written.
std::size_t WriteWithin(int fd, const char* data, std::size_t size, int bound_ms);

// Writes text to fd (standard output or error) whole, however slowly its reader takes
// it, unless an end signal comes: from then on the rest gets at most bound to go. A
// terminal or pipe is written through a non-blocking twin; anything else (a file) as it
// is. False when not all of it went.
bool WriteWakeful(int fd, std::string_view text, std::chrono::milliseconds bound = std::chrono::milliseconds(100));

// The backlog in front of one descriptor, which the writer does not own.
class TerminalWriter {
  public:
    explicit TerminalWriter(int fd) : fd_(fd) {}
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;

    int Fd() const { return fd_; }
    // Writes to another descriptor from now on; any backlog is dropped.
    void SetFd(int fd) {
        fd_ = fd;
        backlog_.clear();
        sent_ = 0;
    }
    // Queues bytes behind the backlog and sends what the terminal takes within wait_ms
    // (a terminal that reads goes on at once; one that has stopped costs that once, as
    // nothing more is sent while a backlog is left).
    void Send(std::string_view bytes, int wait_ms = 0);
    // Sends what it can of the backlog now; true when none is left.
    bool TrySendBacklog();
    bool Backlogged() const { return sent_ < backlog_.size(); }
    // Waits up to bound for the backlog to go; what is left then is dropped. True when
    // all of it went.
    bool Drain(std::chrono::milliseconds bound);

  private:
    int fd_;
    std::string backlog_;
    std::size_t sent_ = 0;
};

}  // namespace vyx
