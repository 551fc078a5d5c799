// The Sound Blaster driver: finds the card's settings, resets and detects its DSP,
// sets the sample rate and streams the player's output by DMA from two halves of one
// block, while the renderer fills the half the card is not playing. Each half is one
// single-cycle transfer; the card's interrupt starts the next one at once, hands the
// other half to the renderer (HalfIndex) and raises BlockReady, which paces the
// player's main loop.
//
// The driver talks to the machine only through its ports, memory, vectors and the
// interrupt lock. BlasterInterrupt runs on the thread that drives the card, with
// interrupts disabled; it shares only HalfIndex and BlockReady with the main loop,
// plus the late-block bookkeeping below, which only the host ever reads.
//
// Late blocks are counted where they are heard: each time the interrupt starts a
// half, it checks that the main loop finished a block meant for exactly that start.
// A half started while the loop was not scheduled, or still rendering, is stale.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hardware/machine.h"
#include "player/blaster/blaster_settings.h"
#include "player/mixer/mixer.h"

namespace vyx {

// StartBlaster results.
constexpr uint8_t BlasterStarted = 0;
constexpr uint8_t BlasterNoSettings = 1;     // none given, none usable in the environment
constexpr uint8_t BlasterNoAnswer = 2;       // the DSP did not answer its reset
constexpr uint8_t BlasterOutOfMemory = 203;  // no room for the DMA block

constexpr std::array<uint16_t, 4> DmaPageTable = {0x87, 0x83, 0x81, 0x82};

// A character's value as a hexadecimal digit: its code minus 55 from "A" on, else
// minus 48. Other characters give other values, which are used as they come.
constexpr int32_t HexDigitValue(char character) {
    const int32_t code = static_cast<unsigned char>(character);
    return code >= 65 ? code - 55 : code - 48;
}

// Reads A, I and D from a BLASTER value into `settings` (first occurrence of each
// letter, case-insensitive). False, leaving `settings` alone, when the text is empty,
// lacks one of the letters, or ends before a field's digits.
bool ReadBlasterVariable(std::string_view value, BlasterSettings& settings);

// The renderer asks the driver for the half to fill through OutputHalves.
class Blaster final : public OutputHalves {
  public:
    using DelayFunction = std::function<void(uint16_t delay_ms)>;
    using EnvironmentReader = std::function<std::string()>;

    // `blaster_variable` gives the value of the environment variable BLASTER (empty
    // when there is none); it is asked only when Settings.BasePort is 0.
    Blaster(Machine& machine, EnvironmentReader blaster_variable, DelayFunction delay_ms);
    ~Blaster();
    Blaster(const Blaster&) = delete;
    Blaster& operator=(const Blaster&) = delete;

    uint8_t StartBlaster(uint16_t half_length, uint16_t rate);
    uint8_t* NextFillHalf() override;
    void StopBlaster();

    // The main loop tells the driver that the half NextFillHalf last named now holds
    // a whole new block, meant for the next start of that half.
    void BlockRendered();
    // Halves the interrupt has started since StartBlaster, and how many of them held
    // no new block. The first interrupt replays the silent first half by design, so it
    // is never stale.
    uint64_t HalvesStarted() const { return halves_started_.load(std::memory_order_relaxed); }
    uint64_t StaleHalves() const { return stale_halves_.load(std::memory_order_relaxed); }

    // False when the DSP stayed busy for the whole bounded wait.
    bool DspWrite(uint8_t value);
    // Nothing when no byte arrived within the bounded wait.
    std::optional<uint8_t> DspRead();

    BlasterSettings Settings;
    uint16_t HalfLength = 0;
    std::array<uint8_t*, 2> OutputHalf = {nullptr, nullptr};
    std::array<uint32_t, 2> HalfAddress = {0, 0};
    std::atomic<uint8_t> HalfIndex{0};
    std::atomic<uint8_t> BlockReady{0};
    bool Playing() const { return playing_; }

    // Status polls before DspWrite or DspRead gives up: about a millisecond of ISA
    // reads, ten times what a DSP needs to answer.
    static constexpr int DspWaitLimit = 1024;
    static constexpr int DetectionTries = 2000;

  private:
    void StartTransfer();
    void RestartTransfer();
    void BlasterInterrupt();
    uint16_t Port(uint16_t offset) const {
        return static_cast<uint16_t>(Settings.BasePort + offset);
    }

    Machine& machine_;
    EnvironmentReader blaster_variable_;
    DelayFunction delay_ms_;
    bool playing_ = false;
    InterruptVector old_vector_;
    // Values computed in advance so the interrupt does nothing but port writes.
    uint16_t dma_address_port_ = 0;
    uint16_t dma_count_port_ = 0;
    uint8_t dma_unmask_value_ = 0;
    std::array<uint8_t, 2> half_address_low_ = {0, 0};
    std::array<uint8_t, 2> half_address_high_ = {0, 0};
    uint8_t length_low_ = 0;
    uint8_t length_high_ = 0;
    // Late-block bookkeeping, by half: the start number at which the interrupt handed
    // the half to the renderer, and the start number its newest block is meant for.
    // Written by the interrupt (handed_out_at_, the counts) and by the main loop
    // (fresh_for_start_), each value by one side only.
    std::array<std::atomic<uint64_t>, 2> handed_out_at_{};
    std::array<std::atomic<uint64_t>, 2> fresh_for_start_{};
    std::atomic<uint64_t> halves_started_{0};
    std::atomic<uint64_t> stale_halves_{0};
    uint8_t filling_half_ = 0;     // main loop only: the half NextFillHalf last named
    uint64_t filling_for_start_ = 0;  // and the start its block is meant for
};

}  // namespace vyx
