// The sequencer's rings of the latest decoded rows and their snapshots: slot 0 is the
// newest, and a shift moves every slot one place older and drops the oldest, with slot 0
// left holding what it held (the caller then fills it in). A shift moves where slot 0
// lies in the storage instead of copying every slot; the slots are read and compared
// as they would be in an array shifted in place.
#pragma once

#include <array>
#include <cstddef>

namespace vyx {

template <typename T, size_t N>
class SlotRing {
  public:
    T& operator[](size_t slot) { return slots_[(newest_ + slot) % N]; }
    const T& operator[](size_t slot) const { return slots_[(newest_ + slot) % N]; }
    static constexpr size_t size() { return N; }

    void Shift() {
        const size_t previous = newest_;
        newest_ = (newest_ + N - 1) % N;
        slots_[newest_] = slots_[previous];
    }

    bool operator==(const SlotRing& other) const {
        for (size_t slot = 0; slot < N; ++slot) {
            if (!((*this)[slot] == other[slot])) return false;
        }
        return true;
    }

  private:
    std::array<T, N> slots_{};
    size_t newest_ = 0;
};

}  // namespace vyx
