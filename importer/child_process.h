// Runs a piece of work in a child process of its own, with limits on its processor time,
// its memory and its time on the clock, and brings back the bytes it produced. Whatever
// happens in the child (a crash, an endless loop, a blow-up of memory) costs the caller
// no more than a one-line reason. Safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyx::import {

struct ChildLimits {
    double CpuSeconds = 120;               // processor time; then SIGXCPU, a second later SIGKILL
    double WallSeconds = 300;              // time on the clock, for a child that waits instead
    size_t MemoryBytes = size_t{3} << 30;  // address space beyond what the process holds
};

enum class ChildEnd {
    Finished,     // the work returned and its bytes arrived whole
    Crashed,      // ended by a signal other than the limits' (Signal says which)
    TookTooLong,  // the processor or clock limit ended it
    Failed,       // it ended without a whole result (an exit status, a broken pipe)
};

struct ChildOutcome {
    ChildEnd End = ChildEnd::Failed;
    int Signal = 0;              // with Crashed
    int ExitStatus = 0;          // with Failed, when it exited
    std::vector<uint8_t> Bytes;  // with Finished
};

// Forks, applies the limits in the child, runs `work` there and sends its bytes back
// through a pipe. The child never returns into the caller's code: it leaves with _exit,
// so no handler, buffer or destructor of the parent runs twice.
ChildOutcome RunInChild(const std::function<std::vector<uint8_t>()>& work,
                        const ChildLimits& limits = {});

// "crashed reading it (signal 11)", "took too long reading it (more than 120 s)", ...:
// the end of a line that begins with the library's name.
std::string DescribeChildEnd(const ChildOutcome& outcome, const ChildLimits& limits);

}  // namespace vyx::import
