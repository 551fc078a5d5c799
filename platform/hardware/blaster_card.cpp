/*
 * Emulates the card's DSP behind sixteen ports and turns its DMA transfers into output samples.
 * Port writes pass through WriteRegister to Command, which gathers a command byte with its
 * arguments and starts a transfer; Render draws that transfer's bytes from the reserved DMA
 * channel, fills gaps with silence and raises the interrupt after the last byte. Both sides share
 * the transfer, speaker and interrupt state under mutex_, which Render releases before it raises
 * the interrupt. The card's settings are also read from and written as BLASTER text here.
 */
#include "platform/hardware/blaster_card.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace vyx {
namespace {

// Reads the digits of one field; false if there are none or one is not a digit of `base`.
bool ParseField(std::string_view digits, int base, uint32_t limit, uint32_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char ch : digits) {
        const int c = std::toupper(static_cast<unsigned char>(ch));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return false;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
        // Checked after each digit, so value cannot overflow however long the field is: with
        // limits up to 0xFFFF, the next step reaches at most 0xFFFFF.
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

CardSettingsParse ParseCardSettings(std::string_view text) {
    CardSettings settings;
    bool any = false;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ' || text[pos] == '\t') {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        const std::string_view field = text.substr(pos, end - pos);
        // The field holds at least one character, because blanks were skipped above, so substr(1)
        // and field[0] are valid. A lone letter leaves no digits, which ParseField refuses.
        const std::string_view digits = field.substr(1);
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
        uint32_t value = 0;
        switch (letter) {
            case 'A':
                // The limit is 0xFFF0, so that the last of the 16 registers, at base + 15, still
                // has a 16-bit port number. If a field is given twice, the later one wins.
                if (!ParseField(digits, 16, 0xFFFF - (DspPortCount - 1), value)) {
                    return {std::nullopt, "card: bad base port \"" + std::string(field) + "\""};
                }
                settings.BasePort = static_cast<uint16_t>(value);
                break;
            case 'I':
                if (!ParseField(digits, 10, 7, value) || value < 2) {
                    return {std::nullopt, "card: interrupt line must be 2 to 7, not \"" +
                                              std::string(field) + "\""};
                }
                settings.IrqLine = static_cast<uint8_t>(value);
                break;
            case 'D':
                if (!ParseField(digits, 10, 3, value)) {
                    return {std::nullopt,
                            "card: DMA channel must be 0 to 3, not \"" + std::string(field) + "\""};
                }
                settings.DmaChannel = static_cast<uint8_t>(value);
                break;
            case 'H':
            case 'M':
            case 'P':
            case 'T':
            case 'E':
                // The value is dropped, but it must still be a hexadecimal number of at most
                // 0xFFFF, so a typing error is reported.
                if (!ParseField(digits, 16, 0xFFFF, value)) {
                    return {std::nullopt, "card: bad field \"" + std::string(field) + "\""};
                }
                break;
            default:
                return {std::nullopt, "card: unknown field \"" + std::string(field) + "\""};
        }
        any = true;
        pos = end;
    }
    // A text that is empty or only blanks is an error, not a request for the defaults.
    if (!any) return {std::nullopt, "card: no settings given"};
    return {settings, {}};
}

std::string CardEnvironmentValue(const CardSettings& settings) {
    // T3 names a card of the 8-bit generation, which is what this card emulates.
    char text[32];
    // The longest possible result, "AFFFF I255 D255 T3", has 18 characters and fits the buffer.
    std::snprintf(text, sizeof text, "A%X I%u D%u T3", unsigned{settings.BasePort},
                  unsigned{settings.IrqLine}, unsigned{settings.DmaChannel});
    return text;
}

BlasterCard::BlasterCard(Machine& machine, CardSettings settings)
    : machine_(machine), settings_(settings) {
    dma_ = machine_.Dma.Reserve(settings_.DmaChannel, nullptr);
    // The callbacks use this object's state. ports_ is the last member declared, so it is
    // destroyed first, while the mutex and the queue still exist.
    ports_ = machine_.Ports.Register(
        settings_.BasePort, DspPortCount, [this](uint16_t port) { return ReadRegister(port); },
        [this](uint16_t port, uint8_t value) { WriteRegister(port, value); });
}

bool BlasterCard::SpeakerOn() const {
    std::lock_guard lock(mutex_);
    return speaker_on_;
}

size_t BlasterCard::BytesLeftInTransfer() const {
    std::lock_guard lock(mutex_);
    return transfer_left_;
}

uint8_t BlasterCard::ReadRegister(uint16_t port) {
    std::lock_guard lock(mutex_);
    switch (port - settings_.BasePort) {
        case DspReadDataRegister:
            // Reading with no answer waiting repeats the last byte delivered, or 0xFF if there has
            // been none.
            if (!answers_.empty()) {
                last_answer_ = answers_.front();
                answers_.pop_front();
            }
            return last_answer_;
        case DspWriteRegister:
            return 0x7F;  // always ready for the next byte
        case DspReadStatusRegister:
            // This read is the acknowledge: until it happens, Render finishes transfers without
            // raising another interrupt.
            irq_asserted_ = false;
            return answers_.empty() ? 0x7F : 0xFF;
        default:
            return OpenBusValue;
    }
}

void BlasterCard::WriteRegister(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    switch (port - settings_.BasePort) {
        case DspResetRegister:
            // A reset takes two writes, 1 and then 0. The first clears the queue and the second
            // adds the answer, so 0xAA is the first byte the driver reads; a 0 without a 1 before
            // it does nothing.
            if (value & 1) {
                Reset();
                reset_high_ = true;
            } else if (reset_high_) {
                reset_high_ = false;
                answers_.push_back(DspResetAnswer);
            }
            break;
        case DspWriteRegister:
            // Bytes sent while the reset is held are dropped.
            if (!reset_high_) Command(value);
            break;
        default:
            break;
    }
}

// The caller holds mutex_, which must not be locked again here. The time constant and the count of
// completed transfers survive a reset.
void BlasterCard::Reset() {
    answers_.clear();
    arguments_needed_ = 0;
    arguments_seen_ = 0;
    speaker_on_ = false;
    transfer_left_ = 0;
    transfer_running_ = false;
    irq_asserted_ = false;
}

void BlasterCard::Command(uint8_t value) {
    // Must come before the command switch, since an argument can have the value of a command: 0xD1
    // as a time constant must not turn the speaker on.
    if (arguments_needed_ > 0) {
        arguments_[arguments_seen_++] = value;
        if (arguments_seen_ < arguments_needed_) return;
        arguments_needed_ = 0;
        switch (command_) {
            case DspSetTimeConstant:
                time_constant_.store(arguments_[0]);
                break;
            case DspSingleCycleOutput:
                // The length arrives low byte first and is one less than the number of bytes:
                // 0xFF, 0x07 gives 255 + 1792 + 1 = 2048. A transfer is thus 1 to 65536 bytes
                // long.
                transfer_left_ = size_t{arguments_[0]} + (size_t{arguments_[1]} << 8) + 1;
                transfer_running_ = true;
                break;
            default:
                break;
        }
        return;
    }
    command_ = value;
    arguments_seen_ = 0;
    switch (value) {
        case DspSetTimeConstant:
            arguments_needed_ = 1;
            break;
        case DspSingleCycleOutput:
            arguments_needed_ = 2;
            break;
        case DspSpeakerOn:
            speaker_on_ = true;
            break;
        case DspSpeakerOff:
            speaker_on_ = false;
            break;
        case DspHaltDma:
            // The remaining count is kept and still reported by BytesLeftInTransfer, but Render
            // gives silence until a new output command starts a transfer.
            transfer_running_ = false;
            break;
        case DspExitAutoInit:
            break;  // single-cycle transfers are not auto-initialised: nothing to end
        default:
            break;  // commands this card does not have are ignored
    }
}

size_t BlasterCard::Render(uint8_t* out, size_t count, RenderStop stop) {
    size_t done = 0;
    while (done < count) {
        bool raise = false;
        {
            std::lock_guard lock(mutex_);
            // With nothing to play, the rest of the buffer becomes silence and the full count is
            // returned, even with AtTransferEnd.
            if (transfer_left_ == 0 || !transfer_running_) {
                std::memset(out + done, SilenceSample, count - done);
                return count;
            }
            // Stops at the transfer's end, so its interrupt comes before any later sample. With
            // 512 samples asked for and 200 left, this pass takes 200 and the next takes up to 312
            // from the transfer the handler started.
            const size_t wanted = std::min(count - done, transfer_left_);
            const size_t got = dma_.Read(out + done, wanted);
            // A muted speaker still uses up the DMA bytes, so transfers end and interrupts arrive
            // at the same sample as with sound.
            if (!speaker_on_) std::memset(out + done, SilenceSample, got);
            // Counts what was delivered, not what was wanted, so a stalled transfer goes on from
            // the same point in a later call.
            transfer_left_ -= got;
            done += got;
            if (got < wanted) {
                // The DMA channel stopped delivering (masked, or another channel was
                // programmed): the DSP waits for bytes that do not come.
                std::memset(out + done, SilenceSample, count - done);
                return count;
            }
            if (transfer_left_ > 0) continue;
            transfers_completed_.fetch_add(1);
            // The line is edge-triggered: it only pulses again after an acknowledge.
            raise = !irq_asserted_;
            irq_asserted_ = true;
        }
        // Raised outside the lock, because the handler runs on this thread and reaches the card
        // through its ports, which lock mutex_ themselves; holding it here would deadlock.
        if (raise) machine_.RaiseIrq(settings_.IrqLine);
        if (stop == RenderStop::AtTransferEnd) return done;
    }
    return done;
}

}  // namespace vyx
