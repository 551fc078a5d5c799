// The budget that keeps -j from starting more imports than the free memory can hold:
// jobs run side by side only as far as their bytes fit, one that needs more than all of
// it runs alone, and what a job gives back lets the next one start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "importer/job_memory.h"

namespace vyx::import {
namespace {

using namespace std::chrono_literals;

// Before, -j 4 with four modules of 250 MB samples held 2.9 GB whatever the machine had.
TEST(MemoryBudget, RunsSideBySideOnlyWhatFits) {
    struct Case {
        uint64_t Available;
        uint64_t JobBytes;
        int MostAtOnce;  // the most that may run together
    };
    const Case cases[] = {
        {1000, 250, 4},   // all four fit
        {1000, 400, 2},   // two at a time
        {1000, 1000, 1},  // one fills it
        {1000, 5000, 1},  // more than everything: alone, never stuck
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.JobBytes);
        MemoryBudget budget(c.Available);
        std::atomic<int> running{0}, most{0}, done{0};
        std::vector<std::thread> jobs;
        for (int j = 0; j < 4; ++j) {
            jobs.emplace_back([&] {
                for (int k = 0; k < 3; ++k) {
                    const uint64_t taken = budget.Take(c.JobBytes);
                    const int now = ++running;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::sleep_for(5ms);
                    --running;
                    budget.Give(taken);
                    ++done;
                }
            });
        }
        for (std::thread& t : jobs) t.join();
        EXPECT_EQ(done.load(), 12);
        EXPECT_LE(most.load(), c.MostAtOnce);
        EXPECT_GE(most.load(), 1);
    }
}

TEST(MemoryBudget, AJobsBytesGrowWithItsModule) {
    EXPECT_GT(JobBytes(250u << 20), 4 * (uint64_t{250} << 20));
    EXPECT_LT(JobBytes(0), uint64_t{100} << 20);
    EXPECT_GT(AvailableMemory(), 0u);
}

}  // namespace
}  // namespace vyx::import
