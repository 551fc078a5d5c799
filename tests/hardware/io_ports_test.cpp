// The port bus: unclaimed ports, claims that end with their owner, and the recorder.
#include "platform/hardware/io_ports.h"

#include <gtest/gtest.h>

#include <vector>

namespace vyx {
namespace {

// An access goes to the claim that covers its port; with none, a read gives 0xFF and a write
// vanishes. A claim lasts as long as the registration object that owns it, so the tests end claims
// by scope, move or Release and then read the port again. A recorder watches the same bus during
// its own lifetime and notes accesses whether or not a claim answers them.
TEST(PortBus, UnclaimedPortsReadAsOpenBusAndSwallowWrites) {
    PortBus bus;
    EXPECT_EQ(bus.Read(0x220), 0xFF);
    bus.Write(0x220, 0x12);  // nobody listens; must not fail
    EXPECT_EQ(bus.Read(0xFFFF), 0xFF);
}

TEST(PortBus, ClaimServesItsRangeOnlyAndEndsWithItsOwner) {
    PortBus bus;
    std::vector<std::pair<uint16_t, uint8_t>> written;
    {
        // The handlers receive the full port number, not an offset into the range, so the low byte
        // returned shows which port was reached.
        PortRegistration claim = bus.Register(
            0x300, 4, [](uint16_t port) { return static_cast<uint8_t>(port & 0xFF); },
            [&](uint16_t port, uint8_t value) { written.emplace_back(port, value); });
        EXPECT_EQ(bus.Read(0x2FF), 0xFF);
        EXPECT_EQ(bus.Read(0x300), 0x00);
        EXPECT_EQ(bus.Read(0x303), 0x03);
        EXPECT_EQ(bus.Read(0x304), 0xFF);
        bus.Write(0x302, 7);
        // One past the end: the claim covers 0x300 to 0x303, so this write must not show up in the
        // list.
        bus.Write(0x304, 8);
    }
    EXPECT_EQ(written, (std::vector<std::pair<uint16_t, uint8_t>>{{0x302, 7}}));
    EXPECT_EQ(bus.Read(0x300), 0xFF);
}

TEST(PortBus, LaterClaimShadowsEarlierAndMovedRegistrationStaysOne) {
    PortBus bus;
    PortRegistration low = bus.Register(
        0x10, 8, [](uint16_t) { return uint8_t{1}; }, nullptr);
    PortRegistration high = bus.Register(
        0x12, 1, [](uint16_t) { return uint8_t{2}; }, nullptr);
    EXPECT_EQ(bus.Read(0x12), 2);
    EXPECT_EQ(bus.Read(0x13), 1);
    PortRegistration moved = std::move(high);
    high.Release();  // the moved-from object owns nothing any more
    EXPECT_EQ(bus.Read(0x12), 2);
    // The earlier claim was only hidden, so ending the later one brings it back.
    moved.Release();
    EXPECT_EQ(bus.Read(0x12), 1);
}

TEST(PortRecorder, RecordsReadsWithTheirValuesAndWritesInOrder) {
    PortBus bus;
    PortRegistration claim = bus.Register(
        0x21, 1, [](uint16_t) { return uint8_t{0xB8}; }, [](uint16_t, uint8_t) {});
    bus.Write(0x20, 0x20);  // before the recorder: not recorded
    std::vector<PortAccess> seen;
    {
        PortRecorder recorder(bus);
        bus.Read(0x21);
        bus.Write(0x21, 0x38);
        bus.Read(0x300);
        // Copied out because the recorder is gone by the time the list is compared.
        seen = recorder.Accesses();
        EXPECT_EQ(recorder.Writes(), (std::vector<PortAccess>{{PortDirection::Write, 0x21, 0x38}}));
    }
    bus.Write(0x21, 1);  // after: not recorded, and no dangling observer
    EXPECT_EQ(seen, (std::vector<PortAccess>{{PortDirection::Read, 0x21, 0xB8},
                                             {PortDirection::Write, 0x21, 0x38},
                                             {PortDirection::Read, 0x300, 0xFF}}));
}

}  // namespace
}  // namespace vyx
