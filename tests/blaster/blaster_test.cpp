// The Sound Blaster driver against the emulated machine: the BLASTER variable, the
// exact port sequences of start, transfers, interrupt and stop on a recording bus,
// the 64 KB rule, the failures, and the cycle of halves as the card plays them.
#include "player/blaster/blaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/hardware/blaster_card.h"

namespace vyx {
namespace {

PortAccess R(uint16_t port, uint8_t value) {
    return {PortDirection::Read, port, value};
}
PortAccess W(uint16_t port, uint8_t value) {
    return {PortDirection::Write, port, value};
}

// DspWrite as the bus sees it with a ready DSP at 0x220: the status read, then the byte.
void DspBytes(std::vector<PortAccess>& list, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        list.push_back(R(0x22C, 0x7F));
        list.push_back(W(0x22C, b));
    }
}

TEST(HexDigitValue, DigitsLettersAndOtherCharacters) {
    struct Case {
        char character;
        int32_t value;
    };
    for (const Case c : {Case{'0', 0}, Case{'9', 9}, Case{'A', 10}, Case{'F', 15}, Case{'G', 16},
                         Case{'Z', 35}, Case{' ', -16}, Case{':', 10}, Case{'@', 16}}) {
        EXPECT_EQ(HexDigitValue(c.character), c.value) << c.character;
    }
}

TEST(ReadBlasterVariable, TakesTheFirstOfEachLetterInAnyCase) {
    struct Case {
        std::string text;
        bool ok;
        BlasterSettings expected;
    };
    const Case cases[] = {
        {"A220 I7 D1", true, {0x220, 7, 1}},
        {"a220 i5 d1", true, {0x220, 5, 1}},
        {"A220 I7 D1 H5 P330 T6", true, {0x220, 7, 1}},
        {"T6 D3 I5 A240", true, {0x240, 5, 3}},
        {"A220 I7 D1 A300 I2", true, {0x220, 7, 1}},
        {"A2G0 I7 D1", true, {0x300, 7, 1}},  // G counts 16, carried into the next digit
        {"I7 D1", false, {}},
        {"A220 D1", false, {}},
        {"A220 I7", false, {}},
        {"", false, {}},
        {"D1 I7 A22", false, {}},  // the port's third digit is missing
        {"A220 D1 I", false, {}},
        {std::string(255, ' ') + "A220 I7 D1", false, {}},  // beyond the 255 characters read
    };
    for (const Case& c : cases) {
        BlasterSettings settings{0x111, 9, 9};
        ASSERT_EQ(ReadBlasterVariable(c.text, settings), c.ok) << c.text;
        const BlasterSettings expected = c.ok ? c.expected : BlasterSettings{0x111, 9, 9};
        EXPECT_EQ(settings.BasePort, expected.BasePort) << c.text;
        EXPECT_EQ(settings.IrqNumber, expected.IrqNumber) << c.text;
        EXPECT_EQ(settings.DmaChannel, expected.DmaChannel) << c.text;
    }
}

// A machine with a card at its jumpers, a driver, and a virtual millisecond clock.
struct Rig {
    explicit Rig(CardSettings jumpers = {}, std::string variable = "A220 I7 D1 T3")
        : card(machine, jumpers), blaster_variable(std::move(variable)) {}

    Machine machine;
    BlasterCard card;
    std::string blaster_variable;
    int variable_reads = 0;
    uint64_t elapsed_ms = 0;
    Blaster driver{machine,
                   [this] {
                       ++variable_reads;
                       return blaster_variable;
                   },
                   [this](uint16_t ms) { elapsed_ms += ms; }};

    // Plays until the card's current transfer ends (and its interrupt has run).
    std::vector<uint8_t> PlayTransfer() {
        std::vector<uint8_t> out(70000);
        out.resize(card.Render(out.data(), out.size(), RenderStop::AtTransferEnd));
        return out;
    }
};

TEST(Blaster, StartWritesTheExactPortSequence) {
    Rig rig;
    PortRecorder recorder(rig.machine.Ports);
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);

    std::vector<PortAccess> expected = {W(0x226, 1),    W(0x226, 0),   R(0x22E, 0xFF),
                                        R(0x22A, 0xAA), R(0x21, 0xB8), W(0x21, 0xB8),
                                        R(0x21, 0xB8),  W(0x21, 0x38)};
    DspBytes(expected, {0xD1, 0x40, 0xE9});
    // The block starts at 0x10000: half 0 there, half 1 384 bytes on.
    for (const PortAccess& a :
         {W(0x0A, 5), W(0x0C, 0xFF), W(0x0B, 0x49), W(0x02, 0x00), W(0x02, 0x00), W(0x03, 0x7F),
          W(0x03, 0x01), W(0x83, 0x01), W(0x0A, 1)}) {
        expected.push_back(a);
    }
    DspBytes(expected, {0x14, 0x7F, 0x01});
    EXPECT_EQ(recorder.Accesses(), expected);
    EXPECT_EQ(rig.elapsed_ms, 2u);  // the reset's delay and one before the first read
    EXPECT_EQ(rig.driver.HalfAddress[0], 0x10000u);
    EXPECT_EQ(rig.driver.HalfAddress[1], 0x10180u);
    EXPECT_EQ(rig.driver.HalfIndex.load(), 0);
    EXPECT_EQ(rig.driver.BlockReady.load(), 0);
    EXPECT_EQ(rig.driver.NextFillHalf(), rig.machine.Memory.At(0x10000));
    for (int half = 0; half < 2; ++half) {
        const uint8_t* bytes = rig.driver.OutputHalf[half];
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 384), std::vector<uint8_t>(384, 128));
    }
}

TEST(Blaster, InterruptRestartsTheOtherHalfWithPrecomputedWrites) {
    Rig rig;
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
    PortRecorder recorder(rig.machine.Ports);
    EXPECT_EQ(rig.PlayTransfer().size(), 384u);
    // First interrupt: half 0 again (HalfIndex was 0), then HalfIndex becomes 1.
    std::vector<PortAccess> first = {W(0x02, 0x00), W(0x02, 0x00), W(0x03, 0x7F), W(0x03, 0x01),
                                     W(0x0A, 1)};
    DspBytes(first, {0x14, 0x7F, 0x01});
    first.push_back(R(0x22E, 0x7F));
    first.push_back(W(0x20, 0x20));
    EXPECT_EQ(recorder.Accesses(), first);
    EXPECT_EQ(rig.driver.HalfIndex.load(), 1);
    EXPECT_EQ(rig.driver.BlockReady.load(), 1);

    recorder.Clear();
    rig.PlayTransfer();
    std::vector<PortAccess> second = {W(0x02, 0x80), W(0x02, 0x01), W(0x03, 0x7F), W(0x03, 0x01),
                                      W(0x0A, 1)};
    DspBytes(second, {0x14, 0x7F, 0x01});
    second.push_back(R(0x22E, 0x7F));
    second.push_back(W(0x20, 0x20));
    EXPECT_EQ(recorder.Accesses(), second);
    EXPECT_EQ(rig.driver.HalfIndex.load(), 0);
    EXPECT_EQ(rig.machine.InterruptController.InServiceRegister(), 0);
}

TEST(Blaster, StopHaltsTheCardAndGivesTheVectorBack) {
    Rig rig;
    const InterruptVector before([] {});
    rig.machine.Vectors.Set(15, before);
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
    EXPECT_FALSE(rig.machine.Vectors.Get(15) == before);
    PortRecorder recorder(rig.machine.Ports);
    rig.driver.StopBlaster();
    std::vector<PortAccess> expected;
    DspBytes(expected, {0xD0, 0xDA, 0xD3});
    for (const PortAccess& a : {R(0x21, 0x38), W(0x21, 0xB8), R(0x21, 0xB8), W(0x21, 0x38)}) {
        expected.push_back(a);
    }
    EXPECT_EQ(recorder.Accesses(), expected);
    EXPECT_EQ(rig.machine.Vectors.Get(15), before);
    EXPECT_FALSE(rig.machine.Interrupts.DisabledByThisThread());
    EXPECT_FALSE(rig.card.SpeakerOn());
    // The card plays nothing more and raises nothing.
    const uint64_t serviced = rig.machine.Interrupts.ServicedCount();
    std::vector<uint8_t> out(2000);
    rig.card.Render(out.data(), out.size());
    EXPECT_EQ(out, std::vector<uint8_t>(2000, 128));
    EXPECT_EQ(rig.machine.Interrupts.ServicedCount(), serviced);
    recorder.Clear();
    rig.driver.StopBlaster();  // a second stop does nothing
    EXPECT_TRUE(recorder.Accesses().empty());
}

TEST(Blaster, TimeConstantForEachMixingRate) {
    struct Case {
        uint16_t rate;
        uint8_t time_constant;
        uint32_t card_rate_hz;
    };
    for (const Case c :
         {Case{11025, 0xA5, 10989}, Case{22050, 0xD3, 22222}, Case{44100, 0xE9, 43478}}) {
        Rig rig;
        ASSERT_EQ(rig.driver.StartBlaster(384, c.rate), BlasterStarted);
        EXPECT_EQ(rig.card.TimeConstant(), c.time_constant) << c.rate;
        EXPECT_EQ(rig.card.RateHz(), c.card_rate_hz) << c.rate;
    }
}

TEST(Blaster, HalvesThatWouldCrossA64KBoundaryMoveIntoTheUpperPart) {
    struct Case {
        uint32_t block_start;
        uint16_t half_length;
        uint32_t half0;
    };
    const Case cases[] = {
        {0x1FF00, 384, 0x1FF00 + 768},  // 0xFF00 + 767 runs past 0xFFFF
        {0x1FD00, 384, 0x1FD00},        // ends exactly on 0xFFFF: stays
        {0x1FD10, 384, 0x1FD10 + 768},  // one paragraph more: moves
        {0x2FA00, 1536, 0x2FA00 + 3072}, {0x10000, 1536, 0x10000},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.machine.Memory.SetAllocationPointer(c.block_start);
        PortRecorder recorder(rig.machine.Ports);
        ASSERT_EQ(rig.driver.StartBlaster(c.half_length, 22050), BlasterStarted);
        EXPECT_EQ(rig.driver.HalfAddress[0], c.half0) << std::hex << c.block_start;
        EXPECT_EQ(rig.driver.HalfAddress[1], c.half0 + c.half_length);
        EXPECT_EQ(rig.driver.HalfAddress[0] >> 16,
                  (rig.driver.HalfAddress[1] + c.half_length - 1) >> 16);
        const auto writes = recorder.Writes();
        EXPECT_NE(
            std::find(writes.begin(), writes.end(), W(0x02, static_cast<uint8_t>(c.half0 >> 8))),
            writes.end());
        EXPECT_NE(
            std::find(writes.begin(), writes.end(), W(0x83, static_cast<uint8_t>(c.half0 >> 16))),
            writes.end());
        EXPECT_EQ(rig.driver.OutputHalf[0], rig.machine.Memory.At(c.half0));
    }
}

TEST(Blaster, MovedHalvesAreWhatTheCardPlays) {
    Rig rig;
    rig.machine.Memory.SetAllocationPointer(0x1FF00);
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
    rig.PlayTransfer();
    std::fill_n(rig.driver.NextFillHalf(), 384, uint8_t{0x55});  // half 1, at 0x20380
    rig.PlayTransfer();
    EXPECT_EQ(rig.PlayTransfer(), std::vector<uint8_t>(384, 0x55));
}

TEST(Blaster, SettingsGivenBeforeStartMeanTheVariableIsNeverRead) {
    Rig rig(CardSettings{0x240, 5, 3}, "A220 I7 D1");
    rig.driver.Settings = BlasterSettings{0x240, 5, 3};
    PortRecorder recorder(rig.machine.Ports);
    ASSERT_EQ(rig.driver.StartBlaster(768, 22050), BlasterStarted);
    EXPECT_EQ(rig.variable_reads, 0);
    const auto writes = recorder.Writes();
    EXPECT_EQ(writes.front(), W(0x246, 1));
    // Channel 3: mask 7, mode 0x4B, address port 6, count port 7 (767 = 0x2FF), page 0x82.
    for (const PortAccess& a : {W(0x0A, 7), W(0x0B, 0x4B), W(0x06, 0x00), W(0x07, 0xFF),
                                W(0x07, 0x02), W(0x82, 0x01), W(0x0A, 3), W(0x21, 0x98)}) {
        EXPECT_NE(std::find(writes.begin(), writes.end(), a), writes.end())
            << a.Port << " " << int{a.Value};
    }
    rig.PlayTransfer();
    EXPECT_EQ(rig.driver.BlockReady.load(), 1);  // vector 13 reached the driver
}

TEST(Blaster, VariableIsReadWhenNoSettingsAreGiven) {
    Rig rig(CardSettings{0x240, 5, 3}, "a240 i5 d3");
    ASSERT_EQ(rig.driver.StartBlaster(384, 11025), BlasterStarted);
    EXPECT_EQ(rig.variable_reads, 1);
    EXPECT_EQ(rig.driver.Settings.BasePort, 0x240);
    EXPECT_EQ(rig.driver.Settings.IrqNumber, 5);
    EXPECT_EQ(rig.driver.Settings.DmaChannel, 3);
}

TEST(Blaster, RefusesMissingOrUnusableSettingsWithoutTouchingTheMachine) {
    struct Case {
        const char* variable;
        BlasterSettings given;
    };
    const Case cases[] = {
        {"", {}},              // no variable
        {"H5 P330 T6", {}},    // none of the letters
        {"A220 I7", {}},       // no DMA field
        {"A220 I9 D1", {}},    // a line of the second controller
        {"A220 I1 D1", {}},    // the keyboard's line
        {"", {0x220, 10, 1}},  // /BLASTER220a1
    };
    for (const Case& c : cases) {
        Rig rig(CardSettings{}, c.variable);
        rig.driver.Settings = c.given;
        const InterruptVector before = rig.machine.Vectors.Get(rig.driver.Settings.IrqNumber + 8);
        PortRecorder recorder(rig.machine.Ports);
        EXPECT_EQ(rig.driver.StartBlaster(384, 44100), BlasterNoSettings) << c.variable;
        EXPECT_TRUE(recorder.Accesses().empty()) << c.variable;
        EXPECT_EQ(rig.machine.Memory.AllocationPointer(), DefaultHeapStart);
        EXPECT_EQ(rig.machine.Vectors.Get(rig.driver.Settings.IrqNumber + 8), before);
    }
}

TEST(Blaster, WrongPortGetsNoAnswerAfter2000Tries) {
    Rig rig(CardSettings{}, "A240 I7 D1");
    const InterruptVector before = rig.machine.Vectors.Get(15);
    EXPECT_EQ(rig.driver.StartBlaster(384, 44100), BlasterNoAnswer);
    EXPECT_EQ(rig.elapsed_ms, 2001u);  // the reset's millisecond and one per try
    EXPECT_EQ(rig.machine.Memory.AllocationPointer(), DefaultHeapStart);  // no block taken
    EXPECT_EQ(rig.machine.Vectors.Get(15), before);
    EXPECT_EQ(rig.machine.InterruptController.Mask(), 0xB8);
    EXPECT_FALSE(rig.driver.Playing());
}

TEST(Blaster, BoundedReadCountsAsAFailedTry) {
    // A device at the port that never has data and is always busy: every DspRead and
    // DspWrite runs out its wait.
    Machine machine;
    PortRegistration stuck = machine.Ports.Register(
        0x220, 16,
        [](uint16_t port) { return uint8_t{port == 0x22C ? uint8_t{0x80} : uint8_t{0x00}}; },
        [](uint16_t, uint8_t) {});
    int delays = 0;
    Blaster driver(
        machine, [] { return std::string("A220 I7 D1"); }, [&](uint16_t) { ++delays; });
    EXPECT_EQ(driver.StartBlaster(384, 44100), BlasterNoAnswer);
    EXPECT_EQ(delays, 2001);
    EXPECT_FALSE(driver.DspRead().has_value());
    EXPECT_FALSE(driver.DspWrite(0xD1));
}

TEST(Blaster, WrongLineOrChannelBringsNoInterrupt) {
    struct Case {
        const char* variable;
    };
    for (const Case c : {Case{"A220 I5 D1"}, Case{"A220 I7 D3"}}) {
        Rig rig(CardSettings{}, c.variable);  // the card is at A220 I7 D1
        ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted) << c.variable;
        std::vector<uint8_t> out(44000);
        rig.card.Render(out.data(), out.size());
        EXPECT_EQ(rig.driver.BlockReady.load(), 0) << c.variable;
        EXPECT_EQ(rig.driver.HalfIndex.load(), 0) << c.variable;
        rig.driver.StopBlaster();
    }
}

TEST(Blaster, CycleOfHalvesPlaysEachBlockAfterTheInterruptThatFollowsIt) {
    Rig rig;
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
    // The main loop's part: wait for BlockReady, then fill the next half with the block
    // number. Each transfer's bytes show which block the card played.
    std::vector<int> played;
    std::vector<int> fill_halves;
    for (int block = 1; block <= 6; ++block) {
        rig.driver.BlockReady.store(0);
        const std::vector<uint8_t> bytes = rig.PlayTransfer();
        ASSERT_EQ(bytes.size(), 384u);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), 384);
        played.push_back(bytes[0] == 128 ? 0 : bytes[0]);
        EXPECT_EQ(rig.driver.BlockReady.load(), 1);
        fill_halves.push_back(rig.driver.HalfIndex.load());
        // The renderer reaches the driver through the mixer's interface.
        OutputHalves& halves = rig.driver;
        std::fill_n(halves.NextFillHalf(), 384, static_cast<uint8_t>(block));
    }
    // Silence twice (half 0 at the start and again at the first interrupt), then blocks
    // in order, each heard one transfer after it was rendered.
    EXPECT_EQ(played, (std::vector<int>{0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(fill_halves, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

TEST(Blaster, HalvesFollowEachOtherWithinOneRenderCall) {
    Rig rig;
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
    rig.PlayTransfer();
    std::fill_n(rig.driver.OutputHalf[0], 384, uint8_t{1});
    std::fill_n(rig.driver.OutputHalf[1], 384, uint8_t{2});
    // Playing now: half 0, then the interrupt starts half 1, then half 0 again.
    std::vector<uint8_t> out(3 * 384);
    rig.card.Render(out.data(), out.size());
    std::vector<uint8_t> expected(384, 1);
    expected.insert(expected.end(), 384, 2);
    expected.insert(expected.end(), 384, 1);
    EXPECT_EQ(out, expected);
}

TEST(Blaster, InterruptWaitsWhileTheMainLoopHasInterruptsDisabled) {
    Rig rig;
    ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
    EXPECT_FALSE(rig.machine.Interrupts.DisabledByThisThread());
    rig.machine.Interrupts.Disable();
    std::thread audio([&] { rig.PlayTransfer(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.driver.BlockReady.load(), 0);
    rig.machine.Interrupts.Enable();
    audio.join();
    EXPECT_EQ(rig.driver.BlockReady.load(), 1);
}

TEST(Blaster, DriverGoingAwayWhilePlayingUnhooksItself) {
    Machine machine;
    BlasterCard card(machine);
    const InterruptVector before = machine.Vectors.Get(15);
    {
        Blaster driver(
            machine, [] { return std::string("A220 I7 D1"); }, [](uint16_t) {});
        ASSERT_EQ(driver.StartBlaster(384, 44100), BlasterStarted);
    }
    EXPECT_EQ(machine.Vectors.Get(15), before);
    std::vector<uint8_t> out(1000);
    card.Render(out.data(), out.size());  // must not reach a dead handler
}

TEST(Blaster, NoRoomForTheBlockIsReportedNotCrashed) {
    Rig rig;
    rig.machine.Memory.SetAllocationPointer(ConventionalMemoryEnd - 100);
    EXPECT_EQ(rig.driver.StartBlaster(384, 44100), BlasterOutOfMemory);
    EXPECT_FALSE(rig.driver.Playing());
    EXPECT_EQ(rig.driver.NextFillHalf(), nullptr);
}

}  // namespace
}  // namespace vyx
