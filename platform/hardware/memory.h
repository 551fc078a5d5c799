// Conventional memory of the virtual PC: the 1 MB real-mode address space as one
// byte array, with a simple upward allocator over its 640 KB part. Blocks carry real
// segment:offset addresses, so a block's 20-bit physical address (segment x 16 +
// offset) is what a DMA controller would see, and the 64 KB page rule is real.
//
// Blocks are never given back, as the player keeps its heap blocks to the end.
// Reads beyond the address space yield open-bus bytes instead of touching host memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace vyx {

constexpr uint32_t AddressSpaceSize = 0x100000;      // 1 MB of real-mode addresses
constexpr uint32_t ConventionalMemoryEnd = 0xA0000;  // 640 KB; video memory starts here
constexpr uint32_t DefaultHeapStart = 0x10000;       // below it: vectors, DOS, the program

struct FarPointer {
    uint16_t Segment = 0;
    uint16_t Offset = 0;
    uint32_t Physical() const { return uint32_t{Segment} * 16 + Offset; }
};

class ConventionalMemory {
  public:
    ConventionalMemory();

    // Takes size_bytes from the allocation pointer upwards; nothing when the
    // conventional part has no room left.
    std::optional<FarPointer> Allocate(uint32_t size_bytes);

    // Where the next block starts; tests place it to make a block straddle a
    // 64 KB boundary. The segment is normalised (offset 0 to 15).
    void SetAllocationPointer(uint32_t physical);
    uint32_t AllocationPointer() const { return next_; }

    // Host view of size_bytes at a physical address, or nullptr if they do not lie
    // wholly inside the address space.
    uint8_t* At(uint32_t physical, uint32_t size_bytes = 1);

    // Copies bytes out for a device, filling with 0xFF past the end of the space.
    void ReadBytes(uint32_t physical, uint8_t* out, size_t count) const;

  private:
    // Zeroed by calloc: the system hands out fresh zero pages, so only the pages a
    // program touches cost anything (filling a megabyte would cost every run about a
    // millisecond before it has done anything).
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    uint32_t next_ = DefaultHeapStart;
};

}  // namespace vyx
