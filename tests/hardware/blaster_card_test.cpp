// The emulated card, driven by raw port writes (not through the driver): jumper
// texts, the DSP reset answer and status bits, rates, and DMA playback with its
// interrupt at the end of each transfer.
#include "platform/hardware/blaster_card.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vyx {
namespace {

TEST(CardSettings, ParsesJumperTexts) {
    struct Case {
        const char* text;
        bool ok;
        CardSettings expected;
    };
    const Case cases[] = {
        {"A240 I5 D3", true, {0x240, 5, 3}},
        {"a220 i7 d1 t3", true, {0x220, 7, 1}},
        {"I2", true, {0x220, 2, 1}},
        {"  D0   A280 ", true, {0x280, 7, 0}},
        {"A220 I7 D1 H5 P330 T6", true, {0x220, 7, 1}},
        {"", false, {}},
        {"I10", false, {}},
        {"I1", false, {}},
        {"D4", false, {}},
        {"AXYZ", false, {}},
        {"A", false, {}},
        {"AFFF8", false, {}},  // its sixteen ports would run past the last port
        {"Q5", false, {}},
    };
    for (const Case& c : cases) {
        const CardSettingsParse parsed = ParseCardSettings(c.text);
        // Stops the test here on a mismatch, because the next step dereferences the optional.
        ASSERT_EQ(parsed.Settings.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*parsed.Settings, c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed.Error.empty()) << c.text;
        }
    }
}

TEST(CardSettings, EnvironmentValueMatchesTheCardAndReadsBack) {
    EXPECT_EQ(CardEnvironmentValue(CardSettings{}), "A220 I7 D1 T3");
    const CardSettings other{0x240, 5, 3};
    EXPECT_EQ(CardEnvironmentValue(other), "A240 I5 D3 T3");
    // The T3 in the text has no counterpart in the settings, so the round trip relies on the
    // parser skipping it.
    EXPECT_EQ(*ParseCardSettings(CardEnvironmentValue(other)).Settings, other);
}

TEST(BlasterCard, RateFollowsTheTimeConstant) {
    struct Case {
        uint8_t time_constant;
        uint32_t rate_hz;
    };
    // The rate is 1000000 / (256 - constant), rounded down: 0xA5 is 165, and 1000000 / 91 gives
    // 10989. A constant of 0 gives the lowest rate, 1000000 / 256 = 3906.
    for (const Case c : {Case{0xA5, 10989}, Case{0xD3, 22222}, Case{0xE9, 43478}, Case{0, 3906}}) {
        EXPECT_EQ(BlasterCard::RateFor(c.time_constant), c.rate_hz) << int{c.time_constant};
    }
}

// A machine with a card at the default jumpers and a handler on its interrupt. The machine is
// declared first because the card is built on it. The handler captures this, so a rig must stay
// where it was constructed.
struct CardRig {
    Machine machine;
    BlasterCard card{machine};
    int interrupts = 0;
    // When false, the handler leaves the card's request standing but still ends the interrupt at
    // the controller.
    bool acknowledge = true;

    CardRig() {
        machine.Ports.Write(0x21, 0x00);
        machine.Vectors.Set(15, InterruptVector([this] {
                                ++interrupts;
                                if (acknowledge) machine.Ports.Read(0x22E);
                                machine.Ports.Write(0x20, 0x20);
                            }));
    }
    void Dsp(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) machine.Ports.Write(0x22C, b);
    }
    // DMA channel 1 reads `length` bytes at `physical`; the DSP plays them.
    void Play(uint32_t physical, uint16_t length, bool program_dma = true) {
        // Both the DMA controller and the DSP take the length minus one, so 5 bytes are programmed
        // as 4. The length must be at least 1, as 0 would wrap to 65535.
        const uint16_t n = static_cast<uint16_t>(length - 1);
        if (program_dma) {
            // Masks channel 1 while its registers change; the write to 0x0C then resets the byte
            // flip-flop, so that the low byte of the address and count goes first.
            machine.Ports.Write(0x0A, 5);
            machine.Ports.Write(0x0C, 0);
            // Single transfers from memory to the card on channel 1, without auto-initialisation,
            // so the channel stops when its count runs out.
            machine.Ports.Write(0x0B, 0x49);
            machine.Ports.Write(0x02, static_cast<uint8_t>(physical));
            machine.Ports.Write(0x02, static_cast<uint8_t>(physical >> 8));
            machine.Ports.Write(0x03, static_cast<uint8_t>(n));
            machine.Ports.Write(0x03, static_cast<uint8_t>(n >> 8));
            // The page register holds the address above bit 15: 0x10000 is page 1, offset 0.
            machine.Ports.Write(0x83, static_cast<uint8_t>(physical >> 16));
            machine.Ports.Write(0x0A, 1);
        }
        Dsp({0x14, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
    }
    std::vector<uint8_t> Render(size_t count, RenderStop stop = RenderStop::AtCount) {
        // Filled with 0 so that a silent 128 in the result must have come from the card; the
        // resize then cuts the buffer to the count Render returned.
        std::vector<uint8_t> out(count, 0);
        out.resize(card.Render(out.data(), count, stop));
        return out;
    }
};

TEST(BlasterCard, AnswersResetWithAAOnlyAfterOneThenZero) {
    CardRig rig;
    EXPECT_EQ(rig.machine.Ports.Read(0x22E) & 0x80, 0);  // nothing to read yet
    rig.machine.Ports.Write(0x226, 1);
    EXPECT_EQ(rig.machine.Ports.Read(0x22E) & 0x80, 0);
    rig.machine.Ports.Write(0x226, 0);
    EXPECT_EQ(rig.machine.Ports.Read(0x22E) & 0x80, 0x80);
    // Reading the answer also empties the data port, which the status bit shows next.
    EXPECT_EQ(rig.machine.Ports.Read(0x22A), 0xAA);
    EXPECT_EQ(rig.machine.Ports.Read(0x22E) & 0x80, 0);
    EXPECT_EQ(rig.machine.Ports.Read(0x22C) & 0x80, 0);  // ready for commands
    rig.machine.Ports.Write(0x226, 0);                   // a 0 without a 1 before it is no reset
    EXPECT_EQ(rig.machine.Ports.Read(0x22E) & 0x80, 0);
}

TEST(BlasterCard, CardAtOtherJumpersLeavesTheDefaultPortsEmpty) {
    Machine machine;
    BlasterCard card(machine, CardSettings{0x240, 5, 3});
    machine.Ports.Write(0x226, 1);
    machine.Ports.Write(0x226, 0);
    EXPECT_EQ(machine.Ports.Read(0x22A), 0xFF);
    machine.Ports.Write(0x246, 1);
    machine.Ports.Write(0x246, 0);
    EXPECT_EQ(machine.Ports.Read(0x24A), 0xAA);
}

TEST(BlasterCard, PlaysTheDmaBytesThenRaisesItsInterruptAndFallsSilent) {
    CardRig rig;
    uint8_t* bytes = rig.machine.Memory.At(0x10000, 8);
    std::iota(bytes, bytes + 8, 1);
    rig.Dsp({0xD1, 0x40, 0xE9});
    EXPECT_EQ(rig.card.RateHz(), 43478u);
    rig.Play(0x10000, 5);
    EXPECT_EQ(rig.Render(3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(rig.interrupts, 0);
    // The transfer ends on the second of these four bytes; the rest is 128, the midpoint of
    // unsigned 8-bit sound.
    EXPECT_EQ(rig.Render(4), (std::vector<uint8_t>{4, 5, 128, 128}));
    EXPECT_EQ(rig.interrupts, 1);
    EXPECT_EQ(rig.card.TransfersCompleted(), 1u);
    EXPECT_EQ(rig.Render(2), (std::vector<uint8_t>{128, 128}));
    EXPECT_EQ(rig.interrupts, 1);
}

TEST(BlasterCard, StopsRightAfterTheTransferEndWhenAsked) {
    CardRig rig;
    rig.Dsp({0xD1});
    rig.Play(0x10000, 6);
    EXPECT_EQ(rig.Render(100, RenderStop::AtTransferEnd).size(), 6u);
    EXPECT_EQ(rig.interrupts, 1);
    // Idle: nothing ends, so the whole request is silence.
    EXPECT_EQ(rig.Render(10, RenderStop::AtTransferEnd), std::vector<uint8_t>(10, 128));
}

TEST(BlasterCard, TransferStartedByTheHandlerFollowsWithoutAGap) {
    CardRig rig;
    uint8_t* bytes = rig.machine.Memory.At(0x10000, 4);
    std::iota(bytes, bytes + 4, 10);
    rig.Dsp({0xD1});
    // The handler plays the same two bytes again, twice.
    int restarts = 2;
    // Replaces the rig's handler. It runs inside Render, so a transfer it starts supplies the very
    // next byte. Two restarts after the first play make 3 x 2 = 6 bytes and three interrupts, then
    // silence.
    rig.machine.Vectors.Set(15, InterruptVector([&] {
                                ++rig.interrupts;
                                if (restarts-- > 0) rig.Play(0x10000, 2);
                                rig.machine.Ports.Read(0x22E);
                                rig.machine.Ports.Write(0x20, 0x20);
                            }));
    rig.Play(0x10000, 2);
    EXPECT_EQ(rig.Render(8), (std::vector<uint8_t>{10, 11, 10, 11, 10, 11, 128, 128}));
    EXPECT_EQ(rig.interrupts, 3);
}

TEST(BlasterCard, SpeakerOffPlaysSilenceButConsumesTheBytes) {
    CardRig rig;
    uint8_t* bytes = rig.machine.Memory.At(0x10000, 4);
    std::iota(bytes, bytes + 4, 1);
    rig.Play(0x10000, 4);  // the speaker is off after power-on
    EXPECT_EQ(rig.Render(4), std::vector<uint8_t>(4, 128));
    // The interrupt proves that the transfer ran to its end although nothing was heard.
    EXPECT_EQ(rig.interrupts, 1);
    rig.Dsp({0xD1});
    rig.Play(0x10000, 2);
    EXPECT_EQ(rig.Render(2), (std::vector<uint8_t>{1, 2}));
    rig.Dsp({0xD3});
    EXPECT_FALSE(rig.card.SpeakerOn());
}

TEST(BlasterCard, WaitsWithoutInterruptWhenTheDmaChannelDeliversNothing) {
    CardRig rig;
    rig.Dsp({0xD1});
    // Channel 3 programmed, but the card's jumper says channel 1.
    rig.machine.Ports.Write(0x0B, 0x4B);
    rig.machine.Ports.Write(0x0A, 3);
    // A length of 3 means four bytes, and all four are still owed below because channel 1 stays
    // masked.
    rig.Dsp({0x14, 3, 0});
    EXPECT_EQ(rig.Render(16), std::vector<uint8_t>(16, 128));
    EXPECT_EQ(rig.interrupts, 0);
    EXPECT_EQ(rig.card.BytesLeftInTransfer(), 4u);
    // A DMA count shorter than the DSP's length stalls the rest of the transfer too.
    rig.Play(0x10000, 4, true);
    // Play wrote two address and two count bytes, so the flip-flop is back at the low byte and
    // needs no reset. The controller now delivers two of the DSP's four bytes, which leaves two
    // and no interrupt.
    rig.machine.Ports.Write(0x03, 1);  // two bytes on the controller
    rig.machine.Ports.Write(0x03, 0);
    rig.machine.Ports.Write(0x0A, 1);
    rig.Dsp({0x14, 3, 0});
    rig.Render(16);
    EXPECT_EQ(rig.card.BytesLeftInTransfer(), 2u);
    EXPECT_EQ(rig.interrupts, 0);
}

TEST(BlasterCard, HaltAndResetEndTheTransfer) {
    CardRig rig;
    rig.Dsp({0xD1});
    rig.Play(0x10000, 100);
    rig.Render(10);
    // Halts the DMA after 10 of the 100 bytes, so the end that would raise the interrupt is not
    // reached.
    rig.Dsp({0xD0});
    EXPECT_EQ(rig.Render(100), std::vector<uint8_t>(100, 128));
    EXPECT_EQ(rig.interrupts, 0);
    rig.Play(0x10000, 100);
    rig.machine.Ports.Write(0x226, 1);
    rig.machine.Ports.Write(0x226, 0);
    EXPECT_EQ(rig.card.BytesLeftInTransfer(), 0u);
    EXPECT_FALSE(rig.card.SpeakerOn());
}

TEST(BlasterCard, LineDoesNotPulseAgainUntilAcknowledged) {
    CardRig rig;
    rig.acknowledge = false;
    rig.Dsp({0xD1});
    rig.Play(0x10000, 2);
    rig.Render(4);
    rig.Play(0x10000, 2);
    rig.Render(4);
    // The second transfer also ended, but the card's line was still raised from the first, so the
    // controller saw no new edge.
    EXPECT_EQ(rig.interrupts, 1);
    // Reading the status port lowers the line, and the next transfer end can raise it again.
    rig.machine.Ports.Read(0x22E);
    rig.Play(0x10000, 2);
    rig.Render(4);
    EXPECT_EQ(rig.interrupts, 2);
}

TEST(BlasterCard, InterruptOnAnotherLineNeverReachesLineSevensHandler) {
    Machine machine;
    BlasterCard card(machine, CardSettings{0x220, 5, 1});
    int line_seven = 0;
    machine.Ports.Write(0x21, 0x00);
    machine.Vectors.Set(15, InterruptVector([&] { ++line_seven; }));
    machine.Ports.Write(0x22C, 0xD1);
    machine.Ports.Write(0x0B, 0x49);
    machine.Ports.Write(0x0A, 1);
    machine.Ports.Write(0x22C, 0x14);
    // A length of 0 is one byte, so the transfer ends within the four bytes rendered.
    machine.Ports.Write(0x22C, 0);
    machine.Ports.Write(0x22C, 0);
    uint8_t out[4];
    card.Render(out, 4);
    EXPECT_EQ(line_seven, 0);
    EXPECT_EQ(machine.InterruptController.InServiceRegister(), 0x20);  // line 5 went off
}

}  // namespace
}  // namespace vyx
