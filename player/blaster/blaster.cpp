/*
 * Plays sound on a Sound Blaster by programming its DSP, the DMA controller and the interrupt
 * controller through the machine's ports. Two adjacent half buffers take turns: StartBlaster finds
 * the card, hooks the interrupt and starts half 0, then each interrupt starts the half HalfIndex
 * names and hands the other to the main loop. The main loop fills that half between NextFillHalf
 * and BlockRendered. Both sides share HalfIndex and the start counters, and a half started without
 * a fresh block is counted as stale. StopBlaster halts the card and puts the old vector back.
 */
#include "player/blaster/blaster.h"

#include <cstring>

#include "player/blaster/card_rate.h"

namespace vyx {
namespace {

constexpr uint16_t DmaSingleMask = 0x0A;
constexpr uint16_t DmaMode = 0x0B;
constexpr uint16_t DmaFlipFlopClear = 0x0C;
constexpr uint8_t DmaMaskChannel = 4;  // added to the channel number
// Single transfer, address increment, no auto-initialisation, memory to card.
constexpr uint8_t DmaModeSingleRead = 0x48;
constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t PicEndOfInterrupt = 0x20;
constexpr uint8_t FirstIrqVector = 8;

constexpr uint16_t DspReset = 0x6;
constexpr uint16_t DspReadData = 0xA;
constexpr uint16_t DspWriteData = 0xC;
constexpr uint16_t DspReadStatus = 0xE;
// Both flags are bit 7, but of different ports and with opposite sense: set on the write port
// means wait, set on the status port means a byte is ready.
constexpr uint8_t DspBusyBit = 0x80;
constexpr uint8_t DspDataBit = 0x80;
constexpr uint8_t DspAnswer = 0xAA;

constexpr uint8_t CommandSpeakerOn = 0xD1;
constexpr uint8_t CommandTimeConstant = 0x40;
constexpr uint8_t CommandSingleCycleOutput = 0x14;
constexpr uint8_t CommandHaltDma = 0xD0;
constexpr uint8_t CommandExitAutoInit = 0xDA;
constexpr uint8_t CommandSpeakerOff = 0xD3;

constexpr uint8_t Silence = 128;
constexpr size_t MaxVariableLength = 255;

}  // namespace

// The settings are written only once the three fields are found, so a failed read leaves them as
// they were.
bool ReadBlasterVariable(std::string_view value, BlasterSettings& settings) {
    std::string text(value.substr(0, MaxVariableLength));
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    // A field needs its letter and as many characters after it as are read.
    auto field = [&](char letter, size_t digits) -> std::optional<size_t> {
        const size_t at = text.find(letter);
        // For three digits "A220" passes (0 + 3 < 4) and "A22" does not, which keeps the indexing
        // below inside the text.
        if (at == std::string::npos || at + digits >= text.size()) return std::nullopt;
        return at + 1;
    };
    const auto port = field('A', 3);
    const auto irq = field('I', 1);
    const auto dma = field('D', 1);
    if (!port || !irq || !dma) return false;
    // "A220" gives 2 * 256 + 2 * 16 + 0 = 544, which is port 0x220.
    settings.BasePort =
        static_cast<uint16_t>(HexDigitValue(text[*port]) * 256 +
                              HexDigitValue(text[*port + 1]) * 16 + HexDigitValue(text[*port + 2]));
    settings.IrqNumber = static_cast<uint8_t>(HexDigitValue(text[*irq]));
    settings.DmaChannel = static_cast<uint8_t>(HexDigitValue(text[*dma]));
    return true;
}

Blaster::Blaster(Machine& machine, EnvironmentReader blaster_variable, DelayFunction delay_ms)
    : machine_(machine),
      blaster_variable_(std::move(blaster_variable)),
      delay_ms_(std::move(delay_ms)) {}

Blaster::~Blaster() {
    // The vector must never point at a handler that no longer exists.
    if (playing_) StopBlaster();
}

// The wait is bounded, so a card that stays busy costs DspWaitLimit reads and a false result
// instead of a hang.
bool Blaster::DspWrite(uint8_t value) {
    for (int i = 0; i < DspWaitLimit; ++i) {
        if ((machine_.Ports.Read(Port(DspWriteData)) & DspBusyBit) == 0) {
            machine_.Ports.Write(Port(DspWriteData), value);
            return true;
        }
    }
    return false;
}

std::optional<uint8_t> Blaster::DspRead() {
    for (int i = 0; i < DspWaitLimit; ++i) {
        if (machine_.Ports.Read(Port(DspReadStatus)) & DspDataBit) {
            return machine_.Ports.Read(Port(DspReadData));
        }
    }
    return std::nullopt;
}

// The failing returns all come before the vector and the interrupt mask are touched, so they leave
// no hook to undo and playing_ is not set.
uint8_t Blaster::StartBlaster(uint16_t half_length, uint16_t rate) {
    HalfLength = half_length;
    if (Settings.BasePort == 0) {
        const std::string value = blaster_variable_ ? blaster_variable_() : std::string();
        if (!ReadBlasterVariable(value, Settings)) return BlasterNoSettings;
    }
    // Only the first interrupt controller's lines are served; anything else would
    // hook a vector and a mask bit that belong to other devices.
    if (Settings.IrqNumber < 2 || Settings.IrqNumber > 7) return BlasterNoSettings;

    machine_.Ports.Write(Port(DspReset), 1);
    if (delay_ms_) delay_ms_(1);
    machine_.Ports.Write(Port(DspReset), 0);
    bool answered = false;
    for (int i = 0; i < DetectionTries && !answered; ++i) {
        if (delay_ms_) delay_ms_(1);
        const auto answer = DspRead();
        answered = answer && *answer == DspAnswer;
    }
    if (!answered) return BlasterNoAnswer;

    const uint32_t half = HalfLength;
    // Room for two pairs of halves, of which one is used. With halves of 4096 bytes and a block at
    // 0x1F000, the lower pair would cross 0x20000, so the pair starts at 0x21000.
    const auto block = machine_.Memory.Allocate(4 * half);
    if (!block) return BlasterOutOfMemory;
    uint32_t first = block->Physical();
    // The DMA controller cannot cross a 64 KB page: if the two halves would, they move
    // into the block's upper part, which then starts past the boundary.
    if (int64_t{first % 65536} + 2 * int64_t{half} - 1 >= 65536) first += 2 * half;
    for (int i = 0; i < 2; ++i) {
        HalfAddress[i] = first + static_cast<uint32_t>(i) * half;
        OutputHalf[i] = machine_.Memory.At(HalfAddress[i], half);
        if (OutputHalf[i] != nullptr) std::memset(OutputHalf[i], Silence, half);
    }

    const uint8_t vector = static_cast<uint8_t>(Settings.IrqNumber + FirstIrqVector);
    const uint8_t line_bit = static_cast<uint8_t>(1u << Settings.IrqNumber);
    old_vector_ = machine_.Vectors.Get(vector);
    machine_.Ports.Write(PicMask, machine_.Ports.Read(PicMask) | line_bit);
    // Interrupts stay off until the end of this function: the handler uses the port numbers and
    // address bytes that are stored only after the first transfer has started.
    machine_.Interrupts.Disable();
    machine_.Vectors.Set(vector, InterruptVector([this] { BlasterInterrupt(); }));
    machine_.Ports.Write(PicMask, machine_.Ports.Read(PicMask) & (0xFF - line_bit));

    DspWrite(CommandSpeakerOn);
    // The DSP takes the next byte as this command's argument, so nothing may be written to it in
    // between.
    DspWrite(CommandTimeConstant);
    DspWrite(TimeConstantFor(rate));

    HalfIndex.store(0);
    halves_started_.store(0);
    stale_halves_.store(0);
    // Half 0 is played by this first transfer and again from the first interrupt,
    // before the main loop has rendered anything: that replay is expected.
    handed_out_at_[0].store(0);
    handed_out_at_[1].store(0);
    fresh_for_start_[0].store(1);
    // Half 1 is first due at start 2, so it counts as stale unless BlockRendered has marked it 2
    // by then.
    fresh_for_start_[1].store(0);
    StartTransfer();

    const uint8_t c = Settings.DmaChannel % 4;
    dma_address_port_ = static_cast<uint16_t>(2 * c);
    dma_count_port_ = static_cast<uint16_t>(2 * c + 1);
    dma_unmask_value_ = c;
    for (int i = 0; i < 2; ++i) {
        half_address_low_[i] = static_cast<uint8_t>(HalfAddress[i]);
        half_address_high_[i] = static_cast<uint8_t>(HalfAddress[i] >> 8);
    }
    playing_ = true;
    machine_.Interrupts.Enable();
    return BlasterStarted;
}

void Blaster::StartTransfer() {
    const uint8_t c = Settings.DmaChannel % 4;
    const uint32_t address = HalfAddress[HalfIndex.load()];
    // The DMA controller and the DSP both take the length less one: 1000 bytes go out as 999, low
    // byte 0xE7, high byte 0x03.
    const uint16_t length = static_cast<uint16_t>(HalfLength - 1);
    length_low_ = static_cast<uint8_t>(length);
    length_high_ = static_cast<uint8_t>(length >> 8);
    machine_.Ports.Write(DmaSingleMask, static_cast<uint8_t>(c + DmaMaskChannel));
    machine_.Ports.Write(DmaFlipFlopClear, 0xFF);
    machine_.Ports.Write(DmaMode, static_cast<uint8_t>(c + DmaModeSingleRead));
    machine_.Ports.Write(static_cast<uint16_t>(2 * c), static_cast<uint8_t>(address));
    machine_.Ports.Write(static_cast<uint16_t>(2 * c), static_cast<uint8_t>(address >> 8));
    machine_.Ports.Write(static_cast<uint16_t>(2 * c + 1), length_low_);
    machine_.Ports.Write(static_cast<uint16_t>(2 * c + 1), length_high_);
    machine_.Ports.Write(DmaPageTable[c], static_cast<uint8_t>(address >> 16));
    machine_.Ports.Write(DmaSingleMask, c);
    DspWrite(CommandSingleCycleOutput);
    DspWrite(length_low_);
    DspWrite(length_high_);
}

void Blaster::RestartTransfer() {
    // Mask, flip-flop, mode and page stay as StartTransfer left them: both halves lie
    // in one page, and four byte writes bring the flip-flop back to the low byte.
    const uint8_t half = HalfIndex.load(std::memory_order_relaxed);
    machine_.Ports.Write(dma_address_port_, half_address_low_[half]);
    machine_.Ports.Write(dma_address_port_, half_address_high_[half]);
    machine_.Ports.Write(dma_count_port_, length_low_);
    machine_.Ports.Write(dma_count_port_, length_high_);
    // Without auto-initialisation the controller masks the channel when its count runs out, so
    // each restart has to unmask it.
    machine_.Ports.Write(DmaSingleMask, dma_unmask_value_);
    DspWrite(CommandSingleCycleOutput);
    DspWrite(length_low_);
    DspWrite(length_high_);
}

void Blaster::BlasterInterrupt() {
    const uint8_t starting = HalfIndex.load();
    const uint64_t start = halves_started_.load(std::memory_order_relaxed) + 1;
    if (fresh_for_start_[starting].load() != start) stale_halves_.fetch_add(1, std::memory_order_relaxed);
    // Must come before HalfIndex flips, since it reads the half to play from there. The card plays
    // nothing between the end of one transfer and this command.
    RestartTransfer();
    HalfIndex.store(static_cast<uint8_t>(1 - starting));
    handed_out_at_[1 - starting].store(start);
    halves_started_.store(start, std::memory_order_release);
    BlockReady.store(1);
    // Reading the status port acknowledges the card's interrupt, and the write after it ends the
    // interrupt at the controller. Without both, later ones would be held back.
    machine_.Ports.Read(Port(DspReadStatus));
    machine_.Ports.Write(PicCommand, PicEndOfInterrupt);
}

// Notes the half and the start it is meant for, so an interrupt during rendering cannot change
// what BlockRendered marks. After interrupt 1, half 1 was handed out at 1 and is due at start 2.
uint8_t* Blaster::NextFillHalf() {
    const uint8_t half = HalfIndex.load();
    filling_half_ = half;
    filling_for_start_ = handed_out_at_[half].load() + 1;
    return OutputHalf[half];
}

// Call it once the samples are in place. A block for start 2 that finishes after interrupt 2 was
// already counted stale, and its mark does not pass for start 4, when that half is next due.
void Blaster::BlockRendered() {
    fresh_for_start_[filling_half_].store(filling_for_start_);
}

void Blaster::StopBlaster() {
    if (!playing_) return;
    DspWrite(CommandHaltDma);
    DspWrite(CommandExitAutoInit);
    DspWrite(CommandSpeakerOff);
    const uint8_t vector = static_cast<uint8_t>(Settings.IrqNumber + FirstIrqVector);
    const uint8_t line_bit = static_cast<uint8_t>(1u << Settings.IrqNumber);
    // The line is masked and interrupts are off while the vector changes, as in StartBlaster, so
    // no interrupt arrives halfway through the swap.
    machine_.Ports.Write(PicMask, machine_.Ports.Read(PicMask) | line_bit);
    machine_.Interrupts.Disable();
    machine_.Vectors.Set(vector, old_vector_);
    machine_.Ports.Write(PicMask, machine_.Ports.Read(PicMask) & (0xFF - line_bit));
    machine_.Interrupts.Enable();
    playing_ = false;
}

}  // namespace vyx
