// The 8259 through its ports: mask register, delivery to vector line + 8, the
// in-service bit held until end of interrupt, priorities and latched requests.
#include "platform/hardware/pic.h"

#include <gtest/gtest.h>

#include <string>

namespace vyx {
namespace {

struct PicRig {
    PortBus ports;
    InterruptVectors vectors;
    Pic pic{ports, vectors};
    std::string log;  // one letter per handler run: the line's digit

    // Handlers that record themselves; with `eoi` they end their interrupt.
    void Hook(uint8_t line, bool eoi) {
        vectors.Set(static_cast<uint8_t>(line + 8), InterruptVector([this, line, eoi] {
                        log += static_cast<char>('0' + line);
                        if (eoi) ports.Write(0x20, 0x20);
                    }));
    }
};

TEST(Pic, MaskRegisterStartsAsABiosLeavesItAndReadsBack) {
    PicRig rig;
    EXPECT_EQ(rig.ports.Read(0x21), 0xB8);
    rig.ports.Write(0x21, 0x5A);
    EXPECT_EQ(rig.ports.Read(0x21), 0x5A);
}

TEST(Pic, UnmaskedLineRunsVectorLinePlusEight) {
    PicRig rig;
    rig.Hook(5, true);
    rig.Hook(7, true);
    rig.ports.Write(0x21, 0x00);
    EXPECT_TRUE(rig.pic.Raise(5));
    EXPECT_TRUE(rig.pic.Raise(7));
    EXPECT_EQ(rig.log, "57");
    EXPECT_EQ(rig.pic.InServiceRegister(), 0);
}

TEST(Pic, MaskedLineIsLatchedAndDeliveredWithTheNextRaise) {
    PicRig rig;
    rig.Hook(7, true);
    rig.Hook(5, true);
    rig.ports.Write(0x21, 0x80);
    EXPECT_FALSE(rig.pic.Raise(7));
    EXPECT_EQ(rig.log, "");
    EXPECT_EQ(rig.pic.RequestRegister(), 0x80);
    rig.ports.Write(0x21, 0x00);
    EXPECT_TRUE(rig.pic.Raise(5));
    EXPECT_EQ(rig.log, "57");  // priority order: line 5 before line 7
}

TEST(Pic, LineStaysInServiceUntilEndOfInterrupt) {
    PicRig rig;
    rig.Hook(7, false);  // a handler that forgets its end of interrupt
    rig.ports.Write(0x21, 0x00);
    EXPECT_TRUE(rig.pic.Raise(7));
    EXPECT_EQ(rig.pic.InServiceRegister(), 0x80);
    EXPECT_FALSE(rig.pic.Raise(7));
    EXPECT_EQ(rig.log, "7");
    rig.ports.Write(0x20, 0x20);
    EXPECT_EQ(rig.pic.InServiceRegister(), 0);
    rig.Hook(3, true);
    EXPECT_TRUE(rig.pic.Raise(3));  // any raise now also delivers the latched line 7
    EXPECT_EQ(rig.log, "737");
}

TEST(Pic, HigherPriorityLineInterruptsALowerOneButNotTheOtherWayRound) {
    PicRig rig;
    rig.ports.Write(0x21, 0x00);
    rig.Hook(3, true);
    // Line 7's handler raises line 3 and then line 7 raises nothing while 3 is served.
    rig.vectors.Set(15, InterruptVector([&] {
                        rig.log += '7';
                        rig.pic.Raise(3);
                        rig.ports.Write(0x20, 0x20);
                    }));
    rig.pic.Raise(7);
    EXPECT_EQ(rig.log, "73");
    rig.log.clear();
    rig.vectors.Set(11, InterruptVector([&] {
                        rig.log += '3';
                        rig.pic.Raise(7);
                        rig.log += '.';
                        rig.ports.Write(0x20, 0x20);
                    }));
    rig.Hook(7, true);
    rig.pic.Raise(3);
    EXPECT_EQ(rig.log, "3.7");
}

TEST(Pic, SpecificEndOfInterruptAndRegisterReads) {
    PicRig rig;
    rig.ports.Write(0x21, 0x00);
    rig.Hook(6, false);
    rig.pic.Raise(6);
    rig.ports.Write(0x20, 0x0B);
    EXPECT_EQ(rig.ports.Read(0x20), 0x40);
    rig.ports.Write(0x20, 0x60 + 5);  // the wrong line: 6 stays in service
    EXPECT_EQ(rig.ports.Read(0x20), 0x40);
    rig.ports.Write(0x20, 0x60 + 6);
    EXPECT_EQ(rig.ports.Read(0x20), 0x00);
    rig.ports.Write(0x21, 0x40);
    rig.pic.Raise(6);
    rig.ports.Write(0x20, 0x0A);
    EXPECT_EQ(rig.ports.Read(0x20), 0x40);  // requested, not served
}

}  // namespace
}  // namespace vyx
