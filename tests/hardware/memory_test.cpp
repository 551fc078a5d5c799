// Conventional memory: real segment:offset addresses, the 640 KB limit, safe reads.
#include "platform/hardware/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace vyx {
namespace {

// Blocks are handed out upwards from an allocation pointer that a test may place, and are named by
// segment and offset, where physical is segment * 16 + offset. Allocate gives nothing when a block
// would pass the conventional limit. At and ReadBytes take physical addresses and check them
// against the whole address space: At returns nullptr, ReadBytes fills in 0xFF.
TEST(ConventionalMemory, BlocksHaveSegmentOffsetAddressesOnParagraphs) {
    ConventionalMemory memory;
    const auto first = memory.Allocate(100);
    const auto second = memory.Allocate(10);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Segment, 0x1000);
    EXPECT_EQ(first->Offset, 0);
    EXPECT_EQ(first->Physical(), 0x10000u);
    // 100 bytes round up to 7 paragraphs.
    EXPECT_EQ(second->Physical(), 0x10070u);
}

TEST(ConventionalMemory, PlacedPointerIsNormalisedAndMayStraddleA64KBoundary) {
    ConventionalMemory memory;
    // Not on a paragraph, and it is not rounded up: 0x1FF08 splits into segment 0x1FF0 and offset
    // 8.
    memory.SetAllocationPointer(0x1FF08);
    const auto block = memory.Allocate(0x200);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->Segment, 0x1FF0);
    EXPECT_EQ(block->Offset, 8);
    EXPECT_EQ(block->Physical(), 0x1FF08u);
    // The block's bytes are one run in the address space, across the boundary.
    uint8_t* bytes = memory.At(block->Physical(), 0x200);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(memory.At(0x20000), bytes + 0xF8);
}

TEST(ConventionalMemory, AllocationStopsAt640KB) {
    ConventionalMemory memory;
    memory.SetAllocationPointer(ConventionalMemoryEnd - 0x100);
    EXPECT_FALSE(memory.Allocate(0x101));
    // The refused request left the pointer alone, so an exact fit still succeeds and leaves no
    // byte for the next.
    EXPECT_TRUE(memory.Allocate(0x100));
    EXPECT_FALSE(memory.Allocate(1));
    memory.SetAllocationPointer(ConventionalMemoryEnd + 0x10);
    EXPECT_FALSE(memory.Allocate(0));
}

TEST(ConventionalMemory, AccessOutsideTheAddressSpaceNeverReachesHostMemory) {
    ConventionalMemory memory;
    EXPECT_EQ(memory.At(AddressSpaceSize - 1, 2), nullptr);
    // Address plus length would wrap to 0 in 32 bits, so a plain sum could pass the limit check.
    EXPECT_EQ(memory.At(0xFFFFFFFF, 1), nullptr);
    ASSERT_NE(memory.At(AddressSpaceSize - 2, 2), nullptr);
    memory.At(AddressSpaceSize - 2, 2)[0] = 0x11;
    memory.At(AddressSpaceSize - 2, 2)[1] = 0x22;
    std::vector<uint8_t> out(4, 0);
    memory.ReadBytes(AddressSpaceSize - 2, out.data(), out.size());
    EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x22, 0xFF, 0xFF}));
    memory.ReadBytes(0xFFFFF0 /* a high DMA page */, out.data(), out.size());
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace vyx
