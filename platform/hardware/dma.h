// The first 8237 DMA controller: the four 8-bit channels with their address and count
// registers (ports 0x00 to 0x07, low byte then high byte through the byte pointer
// flip-flop), the single mask (0x0A), mode (0x0B), flip-flop clear (0x0C), master
// clear (0x0D), mask clear (0x0E) and all-mask (0x0F) registers, the status register
// (0x08) and the page registers 0x87, 0x83, 0x81, 0x82 of channels 0 to 3.
//
// A device reserves its channel and pulls bytes through it. The address counts within
// its 64 KB page (the page register does not carry), the count runs down to terminal
// count, which masks the channel unless it is auto-initialised. The controller tells
// the device what happened through DmaEvent callbacks, called on the thread that
// caused them, after the controller's own lock has been released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/hardware/io_ports.h"
#include "platform/hardware/memory.h"

namespace vyx {

constexpr int DmaChannelCount = 4;
constexpr uint16_t DmaStatusPort = 0x08;
constexpr uint16_t DmaSingleMaskPort = 0x0A;
constexpr uint16_t DmaModePort = 0x0B;
constexpr uint16_t DmaFlipFlopPort = 0x0C;
constexpr uint16_t DmaMasterClearPort = 0x0D;
constexpr uint16_t DmaMaskClearPort = 0x0E;
constexpr uint16_t DmaAllMaskPort = 0x0F;
constexpr std::array<uint16_t, DmaChannelCount> DmaPagePorts = {0x87, 0x83, 0x81, 0x82};

constexpr uint8_t DmaMaskBit = 0x04;       // single mask register: set masks the channel
constexpr uint8_t DmaModeTypeMask = 0x0C;  // mode bits 2-3: transfer type
constexpr uint8_t DmaModeTypeRead = 0x08;  // memory to device
constexpr uint8_t DmaModeAutoInit = 0x10;
constexpr uint8_t DmaModeDecrement = 0x20;

enum class DmaEvent : uint8_t { Masked, Unmasked, TerminalCount };

class DmaController;

// A device's hold on one channel, given back when it goes away.
class DmaReservation {
  public:
    DmaReservation() = default;
    DmaReservation(const DmaReservation&) = delete;
    DmaReservation& operator=(const DmaReservation&) = delete;
    DmaReservation(DmaReservation&& other) noexcept;
    DmaReservation& operator=(DmaReservation&& other) noexcept;
    ~DmaReservation();

    bool Valid() const { return controller_ != nullptr; }
    uint8_t Channel() const { return channel_; }
    // Moves up to `count` bytes from memory to the device; fewer when the channel is
    // masked, not programmed for reads from memory, or reaches terminal count.
    size_t Read(uint8_t* out, size_t count);

  private:
    friend class DmaController;
    DmaReservation(DmaController* controller, uint8_t channel)
        : controller_(controller), channel_(channel) {}
    void Release();
    DmaController* controller_ = nullptr;
    uint8_t channel_ = 0;
};

class DmaController {
  public:
    DmaController(PortBus& ports, ConventionalMemory& memory);

    // Nothing (an invalid reservation) if the channel is out of range or taken.
    [[nodiscard]] DmaReservation Reserve(uint8_t channel, std::function<void(DmaEvent)> on_event);

    struct ChannelState {
        uint16_t BaseAddress = 0, CurrentAddress = 0;
        uint16_t BaseCount = 0, CurrentCount = 0;
        uint8_t Page = 0;
        uint8_t Mode = 0;
        bool Masked = true;
        bool TerminalCountReached = false;
    };
    ChannelState State(uint8_t channel) const;
    bool FlipFlopHigh() const;

    // While on, port accesses and transfers skip the lock: for a back end that runs
    // the card on the main thread and has no thread of its own. Only switch it while
    // nothing else can touch the controller.
    void SetSingleThreaded(bool on) { single_threaded_ = on; }
    bool SingleThreaded() const { return single_threaded_; }

  private:
    friend class DmaReservation;
    uint8_t ReadPort(uint16_t port);
    void WritePort(uint16_t port, uint8_t value);
    size_t Transfer(uint8_t channel, uint8_t* out, size_t count);
    void Unreserve(uint8_t channel);
    void SetMask(uint8_t channel, bool masked, std::vector<std::pair<uint8_t, DmaEvent>>& events);
    void Emit(const std::vector<std::pair<uint8_t, DmaEvent>>& events);
    std::unique_lock<std::mutex> Guard() const {
        return single_threaded_ ? std::unique_lock<std::mutex>(mutex_, std::defer_lock)
                                : std::unique_lock<std::mutex>(mutex_);
    }

    ConventionalMemory& memory_;
    mutable std::mutex mutex_;
    bool single_threaded_ = false;
    std::array<ChannelState, DmaChannelCount> channels_{};
    bool flip_flop_high_ = false;
    uint8_t status_ = 0;
    std::array<std::function<void(DmaEvent)>, DmaChannelCount> listeners_{};
    std::array<bool, DmaChannelCount> reserved_{};
    PortRegistration registers_;
    PortRegistration pages_low_;  // 0x81 to 0x83
    PortRegistration page_zero_;  // 0x87
};

}  // namespace vyx
