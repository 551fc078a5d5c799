/*
 * Backs the guest's address space with one zeroed host array, hands out blocks by moving a pointer
 * upwards, and checks ranges before host memory is touched.
 */
#include "platform/hardware/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vyx {

ConventionalMemory::ConventionalMemory()
    : bytes_(static_cast<uint8_t*>(std::calloc(AddressSpaceSize, 1))) {
    if (!bytes_) throw std::bad_alloc();
}

std::optional<FarPointer> ConventionalMemory::Allocate(uint32_t size_bytes) {
    // The pointer may have been set past the end, so it is tested before the subtraction, which
    // would otherwise wrap. Comparing against the room left also avoids overflow in next_ +
    // size_bytes.
    if (next_ > ConventionalMemoryEnd || size_bytes > ConventionalMemoryEnd - next_) {
        return std::nullopt;
    }
    const FarPointer block{static_cast<uint16_t>(next_ >> 4), static_cast<uint16_t>(next_ & 15)};
    // The next block starts on a paragraph, as DOS and heap managers hand them out.
    next_ = (next_ + size_bytes + 15) & ~uint32_t{15};
    return block;
}

void ConventionalMemory::SetAllocationPointer(uint32_t physical) {
    next_ = physical;
}

uint8_t* ConventionalMemory::At(uint32_t physical, uint32_t size_bytes) {
    // Subtracting keeps a huge size from wrapping past the check.
    if (physical > AddressSpaceSize || size_bytes > AddressSpaceSize - physical) return nullptr;
    return bytes_.get() + physical;
}

void ConventionalMemory::ReadBytes(uint32_t physical, uint8_t* out, size_t count) const {
    size_t inside = 0;
    if (physical < AddressSpaceSize) inside = std::min<size_t>(count, AddressSpaceSize - physical);
    if (inside > 0) std::memcpy(out, bytes_.get() + physical, inside);
    std::fill(out + inside, out + count, uint8_t{0xFF});
}

}  // namespace vyx
