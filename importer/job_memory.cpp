// The memory budget of a batch's jobs.
#include "importer/job_memory.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace vyx::import {

uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    uint64_t kilobytes = 0;
    while (meminfo >> name >> kilobytes) {
        if (name == "MemAvailable:") return kilobytes * 1024;
        // Skips the unit up to the line's end; otherwise "kB" would be read as the next name.
        meminfo.ignore(64, '\n');
    }
    return UINT64_MAX;
}

uint64_t JobBytes(uint64_t moduleBytes) {
    return (uint64_t{64} << 20) + 4 * moduleBytes;
}

uint64_t MemoryBudget::Take(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return running_ == 0 || bytes <= left_; });
    // A job let in alone may ask for more than is left; capping keeps left_ from wrapping below
    // zero.
    const uint64_t taken = std::min(bytes, left_);
    left_ -= taken;
    ++running_;
    return taken;
}

void MemoryBudget::Give(uint64_t taken) {
    {
        std::lock_guard lock(mutex_);
        left_ += taken;
        --running_;
    }
    // Waiters want different amounts, so waking just one might pick a job that still does not fit.
    freed_.notify_all();
}

}  // namespace vyx::import
