/*
 * Serves a four-channel DMA controller from two sides. The guest programs the address, count,
 * mode, page and mask registers through ReadPort and WritePort, while a device holding a
 * reservation pulls memory bytes through Transfer, which advances the same registers. Changes a
 * device should hear about are queued as events while the state is guarded, and Emit delivers them
 * once the guard is gone. A reservation keeps a plain pointer to its controller and uses it on
 * destruction, so it must not outlive the controller.
 */
#include "platform/hardware/dma.h"

#include <algorithm>
#include <utility>

namespace vyx {

// Nulling the source's pointer leaves a single owner, so the source's destructor finds nothing to
// give back.
DmaReservation::DmaReservation(DmaReservation&& other) noexcept
    : controller_(std::exchange(other.controller_, nullptr)), channel_(other.channel_) {}

DmaReservation& DmaReservation::operator=(DmaReservation&& other) noexcept {
    if (this != &other) {
        // The channel already held goes back first; overwriting the pointer without this would
        // leave that channel reserved with no owner to free it.
        Release();
        controller_ = std::exchange(other.controller_, nullptr);
        channel_ = other.channel_;
    }
    return *this;
}

DmaReservation::~DmaReservation() {
    Release();
}

void DmaReservation::Release() {
    if (controller_ != nullptr) controller_->Unreserve(channel_);
    // A null pointer marks the reservation as empty, so a later release does nothing.
    controller_ = nullptr;
}

size_t DmaReservation::Read(uint8_t* out, size_t count) {
    return controller_ != nullptr ? controller_->Transfer(channel_, out, count) : 0;
}

DmaController::DmaController(PortBus& ports, ConventionalMemory& memory) : memory_(memory) {
    // Both handlers capture this and serve all three ranges, telling registers apart by port
    // number. The registrations are the last members declared, so they are destroyed first, before
    // the state the handlers use.
    auto read = [this](uint16_t port) { return ReadPort(port); };
    auto write = [this](uint16_t port, uint8_t value) { WritePort(port, value); };
    registers_ = ports.Register(0x00, 0x10, read, write);
    pages_low_ = ports.Register(0x81, 3, read, write);
    page_zero_ = ports.Register(0x87, 1, read, write);
}

// The test and the claim share one lock, so two devices asking for the same channel cannot both
// get it. The channel's registers stay as the guest last programmed them.
DmaReservation DmaController::Reserve(uint8_t channel, std::function<void(DmaEvent)> on_event) {
    std::lock_guard lock(mutex_);
    if (channel >= DmaChannelCount || reserved_[channel]) return DmaReservation();
    reserved_[channel] = true;
    listeners_[channel] = std::move(on_event);
    return DmaReservation(this, channel);
}

void DmaController::Unreserve(uint8_t channel) {
    std::lock_guard lock(mutex_);
    reserved_[channel] = false;
    listeners_[channel] = nullptr;
}

DmaController::ChannelState DmaController::State(uint8_t channel) const {
    std::lock_guard lock(mutex_);
    // Hands out a copy, so the caller sees one consistent moment. A channel of 4 or more makes
    // at() throw std::out_of_range.
    return channels_.at(channel);
}

bool DmaController::FlipFlopHigh() const {
    std::lock_guard lock(mutex_);
    return flip_flop_high_;
}

// Expects the caller to hold the guard, and therefore queues the event instead of calling the
// listener. A write that leaves the mask as it was queues nothing.
void DmaController::SetMask(uint8_t channel, bool masked,
                            std::vector<std::pair<uint8_t, DmaEvent>>& events) {
    ChannelState& c = channels_[channel];
    if (c.Masked == masked) return;
    c.Masked = masked;
    events.emplace_back(channel, masked ? DmaEvent::Masked : DmaEvent::Unmasked);
}

void DmaController::Emit(const std::vector<std::pair<uint8_t, DmaEvent>>& events) {
    for (const auto& [channel, event] : events) {
        // The listener is copied under the guard and called without it. The mutex is not
        // recursive, so a listener that reads the channel or touches a port would otherwise
        // deadlock.
        std::function<void(DmaEvent)> listener;
        {
            const auto lock = Guard();
            listener = listeners_[channel];
        }
        if (listener) listener(event);
    }
}

uint8_t DmaController::ReadPort(uint16_t port) {
    const auto lock = Guard();
    if (port < 0x08) {
        const ChannelState& c = channels_[port >> 1];
        const uint16_t value = (port & 1) ? c.CurrentCount : c.CurrentAddress;
        const uint8_t byte =
            flip_flop_high_ ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
        // One flip-flop serves all channels, for reads and writes alike. After an odd number of
        // accesses the next one starts with the high byte, until port 0x0C or 0x0D resets it.
        flip_flop_high_ = !flip_flop_high_;
        return byte;
    }
    switch (port) {
        case DmaStatusPort: {
            // Reading the status clears its terminal count bits.
            const uint8_t value = status_;
            status_ &= 0xF0;
            return value;
        }
        case 0x81:
        case 0x82:
        case 0x83:
        case 0x87:
            for (int i = 0; i < DmaChannelCount; ++i) {
                if (DmaPagePorts[i] == port) return channels_[i].Page;
            }
            return OpenBusValue;
        default:
            return OpenBusValue;
    }
}

void DmaController::WritePort(uint16_t port, uint8_t value) {
    std::vector<std::pair<uint8_t, DmaEvent>> events;
    {
        const auto lock = Guard();
        if (port < 0x08) {
            // The port number holds both choices: port 0x05 shifts down to channel 2, and its odd
            // lowest bit selects the count.
            ChannelState& c = channels_[port >> 1];
            uint16_t& base = (port & 1) ? c.BaseCount : c.BaseAddress;
            uint16_t& current = (port & 1) ? c.CurrentCount : c.CurrentAddress;
            // Only the addressed half changes: writing 0x34 and then 0x12 to a zero register gives
            // 0x0034 and then 0x1234. The current register follows after each byte, so a
            // half-programmed value is already live.
            base = flip_flop_high_ ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
                                   : static_cast<uint16_t>((base & 0xFF00) | value);
            current = base;
            flip_flop_high_ = !flip_flop_high_;
            // A channel programmed anew starts a fresh count.
            if (port & 1) c.TerminalCountReached = false;
        } else {
            switch (port) {
                case DmaSingleMaskPort:
                    SetMask(value & 3, (value & DmaMaskBit) != 0, events);
                    break;
                case DmaModePort:
                    channels_[value & 3].Mode = value;
                    break;
                case DmaFlipFlopPort:
                    flip_flop_high_ = false;
                    break;
                case DmaMasterClearPort:
                    flip_flop_high_ = false;
                    status_ = 0;
                    // Channels that were already masked add no event here.
                    for (uint8_t i = 0; i < DmaChannelCount; ++i) SetMask(i, true, events);
                    break;
                case DmaMaskClearPort:
                    for (uint8_t i = 0; i < DmaChannelCount; ++i) SetMask(i, false, events);
                    break;
                case DmaAllMaskPort:
                    for (uint8_t i = 0; i < DmaChannelCount; ++i) {
                        // Bit i is the new mask of channel i, so 0x0E unmasks channel 0 and masks
                        // the other three.
                        SetMask(i, (value >> i) & 1, events);
                    }
                    break;
                case 0x81:
                case 0x82:
                case 0x83:
                case 0x87:
                    for (int i = 0; i < DmaChannelCount; ++i) {
                        if (DmaPagePorts[i] == port) channels_[i].Page = value;
                    }
                    break;
                default:
                    break;  // command and request registers: not used by the programs
            }
        }
    }
    Emit(events);
}

// Copies in runs that end at the request, the terminal count or the page end, whichever comes
// first. Only the returned number of bytes in out is written; the rest keeps its old content.
size_t DmaController::Transfer(uint8_t channel, uint8_t* out, size_t count) {
    std::vector<std::pair<uint8_t, DmaEvent>> events;
    size_t moved = 0;
    {
        const auto lock = Guard();
        ChannelState& c = channels_[channel];
        if (c.Masked || (c.Mode & DmaModeTypeMask) != DmaModeTypeRead) {
            return 0;
        }
        const uint32_t page_base = uint32_t{c.Page} << 16;
        const bool decrement = (c.Mode & DmaModeDecrement) != 0;
        while (moved < count) {
            // Bytes left in this transfer, and before the address leaves the 64 KB page.
            const size_t left = size_t{c.CurrentCount} + 1;
            size_t run = std::min(count - moved, left);
            if (!decrement) {
                // From address 0xFFF0 at most 16 bytes go in one run. The cast below then wraps
                // the address to 0, and the next run continues at the start of the same page.
                run = std::min<size_t>(run, 0x10000 - c.CurrentAddress);
                memory_.ReadBytes(page_base | c.CurrentAddress, out + moved, run);
                c.CurrentAddress = static_cast<uint16_t>(c.CurrentAddress + run);
            } else {
                // Falling addresses need a copy per byte. The 16-bit decrement wraps from 0x0000
                // to 0xFFFF, so this direction stays within the page too.
                for (size_t i = 0; i < run; ++i) {
                    memory_.ReadBytes(page_base | c.CurrentAddress, out + moved + i, 1);
                    --c.CurrentAddress;
                }
            }
            moved += run;
            // At terminal count this wraps: a count of 3 less 4 bytes leaves 0xFFFF, as on the
            // chip.
            c.CurrentCount = static_cast<uint16_t>(c.CurrentCount - run);
            if (run == left) {
                status_ |= static_cast<uint8_t>(1 << channel);
                events.emplace_back(channel, DmaEvent::TerminalCount);
                if (c.Mode & DmaModeAutoInit) {
                    // The loop goes on after the reload, so one call can pass through the buffer
                    // several times. With a base count of 15, a request for 40 bytes queues two
                    // TerminalCount events and stops 8 bytes into the third pass.
                    c.CurrentAddress = c.BaseAddress;
                    c.CurrentCount = c.BaseCount;
                } else {
                    c.TerminalCountReached = true;
                    // Queued after TerminalCount, so the listener hears the cause before the
                    // masking.
                    SetMask(channel, true, events);
                    break;
                }
            }
        }
    }
    Emit(events);
    return moved;
}

}  // namespace vyx
