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
// Signal dispositions belong to the process, so this is one process-wide record.
#pragma once

namespace vyx {

// Installs the handlers (once; later calls do nothing), and a stop handler when
// nobody else has one.
void CatchEndSignals();
// The signal that asked the program to end, or 0.
int PendingEndSignal();
// The exit status for an ending by that signal.
constexpr int EndSignalExitStatus(int signal) {
    return 128 + signal;
}

// Async-signal-safe. Before stopping: the end signals get their default action.
void ReleaseEndSignalsForStop();
// Async-signal-safe. After SIGCONT: they are caught again (when they were before).
void CatchEndSignalsAfterContinue();

}  // namespace vyx
