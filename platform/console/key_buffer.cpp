// The keyboard buffer: a small queue behind a mutex, since host input may arrive on
// another thread than the one reading keys.
#include "platform/console/key_buffer.h"

namespace vyx {

bool KeyBuffer::Push(KeyPress key) {
    if (filter_) {
        const std::optional<KeyPress> kept = filter_(key);
        if (!kept) return true;
        key = *kept;
    }
    std::lock_guard guard(lock_);
    if (keys_.size() >= Capacity) return false;
    keys_.push_back(key);
    return true;
}

std::optional<KeyPress> KeyBuffer::Pop() {
    std::lock_guard guard(lock_);
    if (keys_.empty()) return std::nullopt;
    KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<KeyPress> KeyBuffer::Peek() const {
    std::lock_guard guard(lock_);
    if (keys_.empty()) return std::nullopt;
    return keys_.front();
}

bool KeyBuffer::Empty() const {
    std::lock_guard guard(lock_);
    return keys_.empty();
}

std::size_t KeyBuffer::Size() const {
    std::lock_guard guard(lock_);
    return keys_.size();
}

void KeyBuffer::Clear() {
    std::lock_guard guard(lock_);
    keys_.clear();
}

}  // namespace vyx
