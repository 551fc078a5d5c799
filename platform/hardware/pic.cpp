/*
 * Decides which interrupt line is served next and calls its vector. Raise records a request, then
 * keeps delivering whatever NextLine allows, moving each line from the request register to the
 * in-service register. The handler ends its service by writing an end-of-interrupt command, which
 * arrives through WritePort while Raise is still running.
 */
#include "platform/hardware/pic.h"

namespace vyx {

Pic::Pic(PortBus& ports, InterruptVectors& vectors) : vectors_(vectors) {
    ports_ = ports.Register(
        PicCommandPort, 2, [this](uint16_t port) { return ReadPort(port); },
        [this](uint16_t port, uint8_t value) { WritePort(port, value); });
}

uint8_t Pic::ReadPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    switch (port - PicCommandPort) {
        case 0:
            return read_in_service_ ? in_service_ : request_;
        case 1:
            return mask_;
        default:
            return OpenBusValue;
    }
}

void Pic::WritePort(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    switch (port - PicCommandPort) {
        case 0:
            if (value == PicNonSpecificEoi) {
                // Clears the highest-priority line in service.
                for (int line = 0; line < 8; ++line) {
                    if (in_service_ & (1 << line)) {
                        in_service_ &= static_cast<uint8_t>(~(1 << line));
                        break;
                    }
                }
            } else if ((value & 0xF8) == PicSpecificEoi) {
                // The low three bits name the line, so this can end a service other than the
                // highest-priority one.
                in_service_ &= static_cast<uint8_t>(~(1 << (value & 7)));
            } else if (value == PicReadRequest) {
                read_in_service_ = false;
            } else if (value == PicReadInService) {
                read_in_service_ = true;
            }
            // Initialisation and priority commands are not used by the programs.
            break;
        case 1:
            // Unmasking delivers nothing by itself; a pending request waits until a Raise loop
            // next looks.
            mask_ = value;
            break;
        default:
            break;
    }
}

int Pic::NextLine() const {
    for (int line = 0; line < 8; ++line) {
        const uint8_t bit = static_cast<uint8_t>(1 << line);
        if (in_service_ & bit) return -1;  // a line of this or higher priority is being served
        if ((request_ & bit) && !(mask_ & bit)) return line;
    }
    return -1;
}

bool Pic::Raise(uint8_t line) {
    bool delivered = false;
    {
        std::lock_guard lock(mutex_);
        request_ |= static_cast<uint8_t>(1 << (line & 7));
    }
    // Looks again after each handler, because its end-of-interrupt may have freed a lower line
    // that was waiting. Without that command the line stays in service and blocks itself and all
    // lower ones. The result is true if any line was delivered, which need not be the one raised.
    for (;;) {
        int next;
        {
            std::lock_guard lock(mutex_);
            next = NextLine();
            if (next < 0) break;
            const uint8_t bit = static_cast<uint8_t>(1 << next);
            request_ &= static_cast<uint8_t>(~bit);
            in_service_ |= bit;
        }
        // The handler talks to the controller through its ports, so it runs unlocked.
        vectors_.Call(static_cast<uint8_t>(PicVectorBase + next));
        delivered = true;
    }
    return delivered;
}

uint8_t Pic::Mask() const {
    std::lock_guard lock(mutex_);
    return mask_;
}
uint8_t Pic::RequestRegister() const {
    std::lock_guard lock(mutex_);
    return request_;
}
uint8_t Pic::InServiceRegister() const {
    std::lock_guard lock(mutex_);
    return in_service_;
}

}  // namespace vyx
