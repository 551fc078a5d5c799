#include "platform/host_audio/null_audio.h"

#include <array>

namespace vyx {

InterruptWait WaitForServicedInterrupt(Machine& machine, uint64_t seen,
                                       std::chrono::microseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    InterruptWait result;
    result.Serviced = machine.Interrupts.WaitForService(seen, timeout);
    result.Waited = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    return result;
}

void NullAudio::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { Pace(); });
}

void NullAudio::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

InterruptWait NullAudio::WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) {
    return WaitForServicedInterrupt(machine_, seen, timeout);
}

void NullAudio::Pace() {
    using clock = std::chrono::steady_clock;
    // While no transfer runs there is no half to wait for; the card is looked at again
    // after this long.
    constexpr auto idle_step = std::chrono::milliseconds(20);
    std::array<uint8_t, MaxStepSamples> sink{};
    // Samples are counted from a fixed start so rounding never accumulates into drift;
    // a change of rate starts a new count.
    auto start = clock::now();
    uint32_t rate = card_.RateHz();
    uint64_t pulled = 0;
    auto wake = start;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_until(lock, wake, [this] { return stopping_; });
        if (stopping_) break;
        lock.unlock();
        const uint32_t now_rate = card_.RateHz();
        if (now_rate != rate) {
            rate = now_rate;
            start = clock::now();
            pulled = 0;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed) * rate / 1000000;
        while (pulled < due) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(due - pulled, sink.size()));
            card_.Render(sink.data(), n);
            pulled += n;
        }
        // Once per half: the next pull is due when the transfer now playing ends, so
        // its interrupt comes on time and the thread sleeps in between.
        const size_t left = card_.BytesLeftInTransfer();
        if (left == 0) {
            wake = clock::now() + idle_step;
        } else {
            const uint64_t end_us = ((pulled + left) * 1000000 + rate - 1) / rate;
            wake = start + std::chrono::microseconds(end_us);
        }
        lock.lock();
    }
}

}  // namespace vyx
