// The 8237 as programmed through its ports: byte pointer flip-flop, counts of N - 1,
// terminal count, page registers, masks, mode checks and the events a device sees.
#include "platform/hardware/dma.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vyx {
namespace {

// Each test builds a fresh rig, programs the controller through port writes as a driver would, and
// checks what a driver or a device could see. The transfer tests play the device: they reserve a
// channel, call Program and pull bytes through the reservation. The bus and the memory stand
// before the controller because members are built in declaration order, and the controller is
// constructed from both. A test that needs events passes a callback to Reserve that appends to the
// rig's list; the others pass nullptr.
struct DmaRig {
    PortBus ports;
    ConventionalMemory memory;
    DmaController dma{ports, memory};
    std::vector<DmaEvent> events;

    // Programs channel c the way a driver does for a single read transfer.
    void Program(uint8_t c, uint32_t physical, uint16_t count_minus_one, uint8_t mode_extra = 0) {
        // Bit 2 masks the channel chosen by the low bits, so channel 1 writes 5. While it is
        // masked, no byte can move with a half-written address or count.
        ports.Write(0x0A, static_cast<uint8_t>(c | 4));
        // Resets the flip-flop whatever the value written. Without it, a half-finished pair from
        // before would send the low address byte into the high half.
        ports.Write(0x0C, 0xFF);
        ports.Write(0x0B, static_cast<uint8_t>(0x48 | c | mode_extra));
        // A channel has two neighbouring ports, address at 2c and count at 2c + 1, so channel 3
        // uses 6 and 7. The low byte must go first.
        ports.Write(static_cast<uint16_t>(2 * c), static_cast<uint8_t>(physical));
        ports.Write(static_cast<uint16_t>(2 * c), static_cast<uint8_t>(physical >> 8));
        ports.Write(static_cast<uint16_t>(2 * c + 1), static_cast<uint8_t>(count_minus_one));
        ports.Write(static_cast<uint16_t>(2 * c + 1), static_cast<uint8_t>(count_minus_one >> 8));
        // The address register holds 16 bits, so the bits above go to the page register: 0x12340
        // becomes page 0x01 and address 0x2340.
        ports.Write(DmaPagePorts[c], static_cast<uint8_t>(physical >> 16));
        ports.Write(0x0A, c);
    }
    // Writes first, first + 1 and so on. The range must lie inside the address space, since At
    // returns nullptr outside it.
    void Fill(uint32_t physical, size_t count, uint8_t first) {
        uint8_t* at = memory.At(physical, static_cast<uint32_t>(count));
        std::iota(at, at + count, first);
    }
};

// Trims the result to what the channel delivered, so one comparison checks both amount and
// content, and an empty vector means that nothing moved.
std::vector<uint8_t> Pull(DmaReservation& channel, size_t count, size_t* moved = nullptr) {
    std::vector<uint8_t> out(count, 0);
    const size_t n = channel.Read(out.data(), count);
    if (moved != nullptr) *moved = n;
    out.resize(n);
    return out;
}

TEST(DmaController, SingleTransferDeliversCountPlusOneBytesThenMasksAtTerminalCount) {
    DmaRig rig;
    auto channel = rig.dma.Reserve(1, [&](DmaEvent e) { rig.events.push_back(e); });
    ASSERT_TRUE(channel.Valid());
    rig.Fill(0x12340, 10, 1);
    rig.Program(1, 0x12340, 4);  // five bytes
    EXPECT_EQ(Pull(channel, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Pull(channel, 10), (std::vector<uint8_t>{4, 5}));
    EXPECT_TRUE(Pull(channel, 10).empty());
    const auto state = rig.dma.State(1);
    EXPECT_TRUE(state.Masked);
    EXPECT_TRUE(state.TerminalCountReached);
    // The address has moved five bytes on from 0x2340. The count went from 4 down to 0 and then
    // rolled under to 0xFFFF, which is the terminal count.
    EXPECT_EQ(state.CurrentAddress, 0x2345);
    EXPECT_EQ(state.CurrentCount, 0xFFFF);
    // The mask write at the start of Program adds no event, so the list begins with the unmasking.
    EXPECT_EQ(rig.events, (std::vector<DmaEvent>{DmaEvent::Unmasked, DmaEvent::TerminalCount,
                                                 DmaEvent::Masked}));
    // The status register shows channel 1's terminal count once.
    EXPECT_EQ(rig.ports.Read(0x08) & 0x0F, 0x02);
    EXPECT_EQ(rig.ports.Read(0x08) & 0x0F, 0x00);
}

TEST(DmaController, FlipFlopAlternatesAndReadsBackCurrentRegisters) {
    DmaRig rig;
    rig.ports.Write(0x0C, 0);
    rig.ports.Write(0x04, 0x34);  // channel 2 address
    EXPECT_TRUE(rig.dma.FlipFlopHigh());
    rig.ports.Write(0x04, 0x12);
    rig.ports.Write(0x05, 0xFF);  // count
    rig.ports.Write(0x05, 0x00);
    EXPECT_FALSE(rig.dma.FlipFlopHigh());
    EXPECT_EQ(rig.dma.State(2).BaseAddress, 0x1234);
    EXPECT_EQ(rig.dma.State(2).BaseCount, 0x00FF);
    EXPECT_EQ(rig.ports.Read(0x04), 0x34);
    EXPECT_EQ(rig.ports.Read(0x04), 0x12);
    // A clear in the middle of a pair starts again at the low byte.
    rig.ports.Write(0x04, 0x99);
    // The 0x99 has already filled the low half, and the clear resets only the flip-flop. The 0x78
    // therefore replaces the low byte and 0x12 stays on top; without the clear the result would be
    // 0x7899.
    rig.ports.Write(0x0C, 0);
    rig.ports.Write(0x04, 0x78);
    EXPECT_EQ(rig.dma.State(2).BaseAddress, 0x1278);
}

TEST(DmaController, EachChannelHasItsOwnPageRegister) {
    DmaRig rig;
    // Indexed by channel. The port numbers do not follow the channel order, so each page gets a
    // different value to expose a mix-up.
    const uint16_t pages[4] = {0x87, 0x83, 0x81, 0x82};
    for (uint8_t c = 0; c < 4; ++c) {
        rig.ports.Write(pages[c], static_cast<uint8_t>(0x10 + c));
    }
    for (uint8_t c = 0; c < 4; ++c) {
        EXPECT_EQ(rig.dma.State(c).Page, 0x10 + c) << "channel " << int{c};
        EXPECT_EQ(rig.ports.Read(pages[c]), 0x10 + c);
    }
}

TEST(DmaController, AddressWrapsInsideItsPageWithoutCarryingIntoThePage) {
    DmaRig rig;
    auto channel = rig.dma.Reserve(3, nullptr);
    rig.memory.At(0x1FFFE, 2)[0] = 0xA1;
    rig.memory.At(0x1FFFE, 2)[1] = 0xA2;
    rig.memory.At(0x10000, 2)[0] = 0xB1;  // where a page-bound controller goes next
    rig.memory.At(0x20000, 1)[0] = 0xC1;  // where a flat address would go
    rig.Program(3, 0x1FFFE, 2);
    EXPECT_EQ(Pull(channel, 3), (std::vector<uint8_t>{0xA1, 0xA2, 0xB1}));
}

TEST(DmaController, NothingMovesWhileMaskedOrWhenNotProgrammedForReads) {
    DmaRig rig;
    auto channel = rig.dma.Reserve(0, nullptr);
    rig.Fill(0x30000, 4, 1);
    rig.Program(0, 0x30000, 3);
    rig.ports.Write(0x0A, 4);  // mask again
    EXPECT_TRUE(Pull(channel, 4).empty());
    rig.ports.Write(0x0A, 0);
    rig.ports.Write(0x0B, 0x44);  // write-to-memory mode: not a transfer to the device
    EXPECT_TRUE(Pull(channel, 4).empty());
    // The refused pulls used up neither address nor count, so restoring the read mode alone yields
    // all four bytes.
    rig.ports.Write(0x0B, 0x48);
    EXPECT_EQ(Pull(channel, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(DmaController, AutoInitialisedChannelReloadsAndStaysUnmasked) {
    DmaRig rig;
    auto channel = rig.dma.Reserve(1, nullptr);
    rig.Fill(0x40000, 3, 7);
    rig.Program(1, 0x40000, 2, DmaModeAutoInit);
    // Each round is three bytes, after which address and count return to their base values: seven
    // bytes are two full rounds and one byte of a third.
    EXPECT_EQ(Pull(channel, 7), (std::vector<uint8_t>{7, 8, 9, 7, 8, 9, 7}));
    EXPECT_FALSE(rig.dma.State(1).Masked);
}

TEST(DmaController, DecrementModeWalksDownwards) {
    DmaRig rig;
    auto channel = rig.dma.Reserve(2, nullptr);
    rig.Fill(0x50000, 4, 1);
    // The start address is the highest byte of the block, and without auto-initialise the channel
    // stops after four bytes although eight are requested.
    rig.Program(2, 0x50003, 3, DmaModeDecrement);
    EXPECT_EQ(Pull(channel, 8), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(DmaController, MaskRegistersAndReservations) {
    DmaRig rig;
    rig.ports.Write(0x0E, 0);  // unmask all
    for (uint8_t c = 0; c < 4; ++c) EXPECT_FALSE(rig.dma.State(c).Masked);
    // One bit per channel, set meaning masked. The write replaces all four masks at once, so
    // channels 1 and 3 stay open.
    rig.ports.Write(0x0F, 0b0101);
    EXPECT_TRUE(rig.dma.State(0).Masked);
    EXPECT_FALSE(rig.dma.State(1).Masked);
    EXPECT_TRUE(rig.dma.State(2).Masked);
    rig.ports.Write(0x0D, 0);  // master clear masks everything
    for (uint8_t c = 0; c < 4; ++c) EXPECT_TRUE(rig.dma.State(c).Masked);

    auto first = rig.dma.Reserve(1, nullptr);
    EXPECT_TRUE(first.Valid());
    EXPECT_FALSE(rig.dma.Reserve(1, nullptr).Valid());
    EXPECT_FALSE(rig.dma.Reserve(4, nullptr).Valid());
    { DmaReservation gone = std::move(first); }
    // The claim moved into the inner object, whose destructor freed the channel at the closing
    // brace, although the moved-from object is still in scope.
    EXPECT_TRUE(rig.dma.Reserve(1, nullptr).Valid());
}

}  // namespace
}  // namespace vyx
