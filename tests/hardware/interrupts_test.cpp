// Interrupt vectors with identities, and the lock that keeps interrupts out of a
// disabled section even when they come from another thread.
#include "platform/hardware/interrupts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/hardware/machine.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;

TEST(InterruptVectors, SavedVectorRestoresTheSameHandler) {
    InterruptVectors vectors;
    int calls = 0;
    const InterruptVector original([&] { calls += 1; });
    vectors.Set(15, original);
    const InterruptVector saved = vectors.Get(15);
    EXPECT_EQ(saved, original);
    vectors.Set(15, InterruptVector([&] { calls += 100; }));
    EXPECT_FALSE(vectors.Get(15) == original);
    vectors.Call(15);
    vectors.Set(15, saved);
    EXPECT_EQ(vectors.Get(15), original);
    vectors.Call(15);
    EXPECT_EQ(calls, 101);
    // An identical-looking handler is still another vector.
    EXPECT_FALSE(InterruptVector([] {}) == InterruptVector([] {}));
    EXPECT_TRUE(vectors.Get(16).Empty());
    vectors.Call(16);  // nothing installed: nothing happens
}

TEST(InterruptLock, InterruptFromAnotherThreadWaitsForEnable) {
    InterruptLock lock;
    std::atomic<bool> ran{false};
    lock.Disable();
    lock.Disable();  // nested: still one section
    EXPECT_TRUE(lock.DisabledByThisThread());
    std::thread device([&] {
        lock.RunInterrupt([&] {
            ran = true;
            return true;
        });
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    const uint64_t seen = lock.ServicedCount();
    lock.Enable();
    EXPECT_TRUE(lock.WaitForService(seen, 5s));
    device.join();
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(lock.DisabledByThisThread());
}

TEST(InterruptLock, OnlyDeliveredInterruptsCountAndTheWaitTimesOut) {
    InterruptLock lock;
    lock.RunInterrupt([] { return false; });
    EXPECT_EQ(lock.ServicedCount(), 0u);
    EXPECT_FALSE(lock.WaitForService(0, 1ms));
    lock.RunInterrupt([&] {
        // The handler itself runs with interrupts disabled.
        EXPECT_TRUE(lock.DisabledByThisThread());
        return true;
    });
    EXPECT_EQ(lock.ServicedCount(), 1u);
    EXPECT_TRUE(lock.WaitForService(0, 0ms));
}

TEST(InterruptLock, ScopedSectionLeavesAnOuterSectionAlone) {
    InterruptLock lock;
    lock.Disable();
    { InterruptsDisabled inner(lock); }
    EXPECT_TRUE(lock.DisabledByThisThread());
    lock.Enable();
    {
        InterruptsDisabled section(lock);
        EXPECT_TRUE(lock.DisabledByThisThread());
    }
    EXPECT_FALSE(lock.DisabledByThisThread());
}

TEST(Machine, RaiseIrqReachesTheHandlerThroughThePic) {
    Machine machine;
    int calls = 0;
    machine.Vectors.Set(13, InterruptVector([&] {
                            ++calls;
                            machine.Ports.Write(0x20, 0x20);
                        }));
    machine.RaiseIrq(5);  // masked at start
    EXPECT_EQ(calls, 0);
    machine.Ports.Write(0x21, 0x00);
    machine.RaiseIrq(5);
    EXPECT_EQ(calls, 1);  // the latched request and the new edge are one request
    machine.RaiseIrq(9);  // no second controller: nobody hears it
    EXPECT_EQ(machine.Interrupts.ServicedCount(), 1u);
}

}  // namespace
}  // namespace vyx
