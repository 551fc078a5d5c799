// How many imports may run at once: -j N starts a job only while the memory the machine
// had free when the batch began, less what the running jobs hold, can take it; a job that
// needs more than all of it runs alone. Safe to use from several threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vyx::import {

// MemAvailable from /proc/meminfo, or no bound (UINT64_MAX) when that cannot be read.
uint64_t AvailableMemory();

// What one import holds at its height for a module of this size: the module here, and
// in its child libxmp's copy of it with the samples widened, and the capture of every
// voice.
uint64_t JobBytes(uint64_t moduleBytes);

class MemoryBudget {
  public:
    explicit MemoryBudget(uint64_t available) : left_(available) {}
    // Waits until the bytes fit, or nothing else runs; returns what was taken, for Give.
    uint64_t Take(uint64_t bytes);
    void Give(uint64_t taken);

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t left_;
    int running_ = 0;
};

}  // namespace vyx::import
