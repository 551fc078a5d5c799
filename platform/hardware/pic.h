// The first 8259 interrupt controller: lines 0 to 7 on vectors 8 to 15, the mask
// register on port 0x21 and end-of-interrupt commands on port 0x20.
//
// A raised line is latched in the request register; it reaches its vector when it
// is unmasked and no line of the same or higher priority (lower number) is in
// service. The in-service bit stays set until the handler sends an end of interrupt.
// Requests latched while masked are delivered at the next raise of any line.
// Raise is called with the CPU's interrupt lock held (see InterruptLock).
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/hardware/interrupts.h"
#include "platform/hardware/io_ports.h"

namespace vyx {

constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicMaskPort = 0x21;
constexpr uint8_t PicNonSpecificEoi = 0x20;
constexpr uint8_t PicSpecificEoi = 0x60;  // plus the line number
constexpr uint8_t PicReadRequest = 0x0A;  // port 0x20 then reads the request register
constexpr uint8_t PicReadInService = 0x0B;
constexpr uint8_t PicVectorBase = 8;
// What a typical BIOS leaves masked: lines 3, 4, 5 and 7 (serial, printer, spare).
constexpr uint8_t PicStartMask = 0xB8;

class Pic {
  public:
    Pic(PortBus& ports, InterruptVectors& vectors);

    // Latches a request on `line` (0 to 7) and delivers what may be delivered.
    // True when a handler was called.
    bool Raise(uint8_t line);

    uint8_t Mask() const;
    uint8_t RequestRegister() const;
    uint8_t InServiceRegister() const;

  private:
    uint8_t ReadPort(uint16_t port);
    void WritePort(uint16_t port, uint8_t value);
    // The line to deliver next, or -1.
    int NextLine() const;

    InterruptVectors& vectors_;
    mutable std::mutex mutex_;
    uint8_t mask_ = PicStartMask;
    uint8_t request_ = 0;
    uint8_t in_service_ = 0;
    bool read_in_service_ = false;
    PortRegistration ports_;
};

}  // namespace vyx
