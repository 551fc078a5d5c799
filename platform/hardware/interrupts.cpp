#include "platform/hardware/interrupts.h"

namespace vyx {

InterruptVector InterruptVectors::Get(uint8_t number) const {
    std::lock_guard lock(mutex_);
    return vectors_[number];
}

void InterruptVectors::Set(uint8_t number, InterruptVector vector) {
    std::lock_guard lock(mutex_);
    vectors_[number] = std::move(vector);
}

void InterruptVectors::Call(uint8_t number) const {
    // The handler runs outside the table's lock so it may read or set vectors itself.
    Get(number)();
}

void InterruptLock::Disable() {
    if (DisabledByThisThread()) return;
    cpu_.lock();
    owner_.store(std::this_thread::get_id());
}

void InterruptLock::Enable() {
    if (!DisabledByThisThread()) return;
    owner_.store(std::thread::id{});
    cpu_.unlock();
}

void InterruptLock::RunInterrupt(const std::function<bool()>& deliver) {
    bool serviced = false;
    if (DisabledByThisThread()) {
        // Only possible when the main thread drives the card itself (the WAV clock)
        // from inside a disabled section; delivering now is the one choice that
        // cannot deadlock.
        serviced = deliver();
    } else {
        cpu_.lock();
        owner_.store(std::this_thread::get_id());
        serviced = deliver();
        owner_.store(std::thread::id{});
        cpu_.unlock();
    }
    if (serviced) {
        {
            std::lock_guard lock(wait_mutex_);
            serviced_.fetch_add(1);
        }
        serviced_signal_.notify_all();
    }
}

bool InterruptLock::WaitForService(uint64_t seen, std::chrono::microseconds timeout) {
    std::unique_lock lock(wait_mutex_);
    return serviced_signal_.wait_for(lock, timeout, [&] { return serviced_.load() != seen; });
}

}  // namespace vyx
