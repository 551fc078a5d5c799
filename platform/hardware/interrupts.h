// Interrupt vectors and the "interrupts disabled" state of the virtual CPU.
//
// The guest program runs on the main thread. A hardware interrupt is delivered on
// whichever thread drives the device (the audio back end's thread, or the main thread
// under the WAV clock): it takes the InterruptLock, which the main thread holds while
// it has interrupts disabled, so a handler never runs inside such a section, and a
// handler runs with interrupts disabled throughout, as on the real CPU.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vyx {

// A vector is a handler plus its identity: restoring a saved vector gives back the
// very same handler, which is what a program does when it unhooks itself.
class InterruptVector {
  public:
    InterruptVector() = default;
    explicit InterruptVector(std::function<void()> handler)
        : handler_(std::make_shared<const std::function<void()>>(std::move(handler))) {}

    bool Empty() const { return handler_ == nullptr; }
    void operator()() const {
        if (handler_ && *handler_) (*handler_)();
    }
    friend bool operator==(const InterruptVector& a, const InterruptVector& b) {
        return a.handler_ == b.handler_;
    }

  private:
    std::shared_ptr<const std::function<void()>> handler_;
};

class InterruptVectors {
  public:
    static constexpr int Count = 256;
    InterruptVector Get(uint8_t number) const;
    void Set(uint8_t number, InterruptVector vector);
    // Runs the handler of a vector; an empty vector does nothing.
    void Call(uint8_t number) const;

  private:
    mutable std::mutex mutex_;
    InterruptVector vectors_[Count];
};

class InterruptLock {
  public:
    // cli and sti of the guest program. Nested disables are one disable, as on the CPU.
    void Disable();
    void Enable();
    bool DisabledByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

    // Runs a device's interrupt delivery with interrupts disabled, waiting while the
    // guest has them disabled. Counts the interrupt as serviced if `deliver` says it
    // reached a handler, and wakes WaitForService.
    void RunInterrupt(const std::function<bool()>& deliver);

    uint64_t ServicedCount() const { return serviced_.load(); }
    // Blocks until ServicedCount differs from `seen` or the time-out passes; true when
    // an interrupt was serviced.
    bool WaitForService(uint64_t seen, std::chrono::microseconds timeout);

  private:
    std::mutex cpu_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<uint64_t> serviced_{0};
    std::mutex wait_mutex_;
    std::condition_variable serviced_signal_;
};

// Interrupts disabled for the lifetime of the object.
class InterruptsDisabled {
  public:
    explicit InterruptsDisabled(InterruptLock& lock)
        : lock_(lock), was_disabled_(lock.DisabledByThisThread()) {
        lock_.Disable();
    }
    ~InterruptsDisabled() {
        if (!was_disabled_) lock_.Enable();
    }
    InterruptsDisabled(const InterruptsDisabled&) = delete;
    InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;

  private:
    InterruptLock& lock_;
    bool was_disabled_;
};

}  // namespace vyx
