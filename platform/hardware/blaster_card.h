// The emulated Sound Blaster card: its digital sound processor at the card's jumper
// settings and the 8-bit single-cycle DMA output the player uses.
//
// Register writes go in through the port bus, samples come out through Render, which
// the audio back end calls at the card's rate (1000000 / (256 - time constant) Hz).
// Render plays the bytes the DMA controller delivers; when a transfer's last byte has
// played, the card raises its interrupt line through the machine (the handler runs on
// the calling thread, under the interrupt lock) and goes straight on with whatever
// transfer the handler started, so halves follow each other without a gap.
//
// What it does not do: auto-initialised or 16-bit transfers, the mixer chip, the DSP
// version query, MIDI. A driver that uses other settings than the jumpers meets an
// empty bus at the wrong port and no interrupt on the wrong line, as on a real card.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hardware/machine.h"
#include "player/blaster/card_rate.h"

namespace vyx {

struct CardSettings {
    uint16_t BasePort = 0x220;
    uint8_t IrqLine = 7;
    uint8_t DmaChannel = 1;
    friend bool operator==(const CardSettings&, const CardSettings&) = default;
};

// DSP registers, as offsets from the base port.
constexpr uint16_t DspResetRegister = 0x6;
constexpr uint16_t DspReadDataRegister = 0xA;
constexpr uint16_t DspWriteRegister = 0xC;       // write: command or data; read: write status
constexpr uint16_t DspReadStatusRegister = 0xE;  // bit 7: data waiting; a read acknowledges
constexpr uint16_t DspPortCount = 0x10;
constexpr uint8_t DspStatusBit = 0x80;
constexpr uint8_t DspResetAnswer = 0xAA;

// DSP commands the card understands.
constexpr uint8_t DspSpeakerOn = 0xD1;
constexpr uint8_t DspSpeakerOff = 0xD3;
constexpr uint8_t DspSetTimeConstant = 0x40;
constexpr uint8_t DspSingleCycleOutput = 0x14;
constexpr uint8_t DspHaltDma = 0xD0;
constexpr uint8_t DspExitAutoInit = 0xDA;

constexpr uint8_t SilenceSample = 128;

// Jumper settings from a text in the syntax of the BLASTER variable, e.g.
// "A240 I5 D3": A the base port in hexadecimal, I the interrupt line (2 to 7),
// D the DMA channel (0 to 3); fields not given keep the defaults A220 I7 D1, the
// other usual fields (H, M, P, T, E) are accepted and ignored.
struct CardSettingsParse {
    std::optional<CardSettings> Settings;
    std::string Error;  // one line, when Settings is empty
};
CardSettingsParse ParseCardSettings(std::string_view text);

// The BLASTER value a well-set-up machine with this card would offer, "A220 I7 D1 T3".
std::string CardEnvironmentValue(const CardSettings& settings);

enum class RenderStop : uint8_t { AtCount, AtTransferEnd };

class BlasterCard {
  public:
    explicit BlasterCard(Machine& machine, CardSettings settings = {});
    BlasterCard(const BlasterCard&) = delete;
    BlasterCard& operator=(const BlasterCard&) = delete;

    // Writes `count` output samples (8-bit unsigned, 128 silence) and returns how many
    // it wrote: all of them, or with AtTransferEnd, those up to and including the last
    // byte of the transfer that ended first (its interrupt has then been raised).
    // Call from one thread at a time: the audio back end's.
    size_t Render(uint8_t* out, size_t count, RenderStop stop = RenderStop::AtCount);

    uint8_t TimeConstant() const { return time_constant_.load(); }
    uint32_t RateHz() const { return RateFor(TimeConstant()); }
    static uint32_t RateFor(uint8_t time_constant) { return CardRateFor(time_constant); }

    const CardSettings& Settings() const { return settings_; }
    bool SpeakerOn() const;
    size_t BytesLeftInTransfer() const;
    uint64_t TransfersCompleted() const { return transfers_completed_.load(); }

  private:
    uint8_t ReadRegister(uint16_t port);
    void WriteRegister(uint16_t port, uint8_t value);
    void Reset();
    void Command(uint8_t value);

    Machine& machine_;
    const CardSettings settings_;
    mutable std::mutex mutex_;
    bool reset_high_ = false;
    std::deque<uint8_t> answers_;
    uint8_t last_answer_ = 0xFF;
    uint8_t command_ = 0;
    uint8_t arguments_needed_ = 0;
    uint8_t arguments_[2] = {};
    uint8_t arguments_seen_ = 0;
    bool speaker_on_ = false;
    std::atomic<uint8_t> time_constant_{0x83};  // 8000 Hz until the driver sets one
    size_t transfer_left_ = 0;
    bool transfer_running_ = false;
    bool irq_asserted_ = false;
    std::atomic<uint64_t> transfers_completed_{0};
    DmaReservation dma_;
    PortRegistration ports_;
};

}  // namespace vyx
