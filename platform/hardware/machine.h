// The guest-visible machine parts the player's sound path talks to, wired together:
// the port bus, conventional memory, the interrupt vectors and the CPU's interrupt
// lock, the first interrupt controller and the first DMA controller. Devices such as
// the sound card are built beside it and plug into its parts.
#pragma once

#include <cstdint>

#include "platform/hardware/dma.h"
#include "platform/hardware/interrupts.h"
#include "platform/hardware/io_ports.h"
#include "platform/hardware/memory.h"
#include "platform/hardware/pic.h"

namespace vyx {

struct Machine {
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // A device pulses its interrupt line. The delivery waits while the guest has
    // interrupts disabled and runs the handler with them disabled.
    void RaiseIrq(uint8_t line);

    PortBus Ports;
    ConventionalMemory Memory;
    InterruptVectors Vectors;
    InterruptLock Interrupts;
    Pic InterruptController{Ports, Vectors};
    DmaController Dma{Ports, Memory};
};

}  // namespace vyx
