// Ending a program on SIGINT, SIGTERM, SIGHUP and SIGQUIT as a user expects: the first
// such signal is only noted, so the program can end its run in order (card stopped,
// audio device closed, files finished, terminal given back) and exit with 128 plus the
// signal's number; a second one ends the process at once.
//
// While the program is stopped (Ctrl+Z), these signals have their default action, and a
// watcher continues the program when one arrives, so a stopped program that is sent
// SIGTERM ends (by the signal itself) instead of waiting for SIGCONT. The terminal
// back end, which handles the stop itself, calls the two hand-over functions below.
//
// Waits that outside parties can stall (a FIFO without a reader, a terminal that stops
// reading, a sound server that does not start) wake on the first end signal through a
// pipe the handler writes to, whichever thread the signal was delivered to.
//
// Signal dispositions belong to the process, so this is one process-wide record.
#pragma once

#include <chrono>

namespace vyx {

// Installs the handlers (once; later calls do nothing), and a stop handler when
// nobody else has one.
void CatchEndSignals();
// Whether CatchEndSignals has put the handlers in place: the first end signal then
// asks for an ending in order instead of ending the process.
bool EndSignalsCaught();
// The signal that asked the program to end, or 0.
int PendingEndSignal();
// Async-signal-safe when it is called: what has to be put back before the process is
// ended at once by a second signal (the terminal). One hook; a later call replaces it.
void SetEndAtOnceHook(void (*hook)());

enum class WaitOutcome { Ready, TimedOut, EndRequested };
// Waits until fd (-1 for none) has one of events, timeout passes (negative: no limit)
// or an end signal is pending (also one that came before the call).
WaitOutcome WaitForDescriptor(int fd, short events, std::chrono::milliseconds timeout);
// The exit status for an ending by that signal.
constexpr int EndSignalExitStatus(int signal) {
    return 128 + signal;
}

// Async-signal-safe. Before stopping: the end signals get their default action.
void ReleaseEndSignalsForStop();
// Async-signal-safe. After SIGCONT: they are caught again (when they were before).
void CatchEndSignalsAfterContinue();

}  // namespace vyx
