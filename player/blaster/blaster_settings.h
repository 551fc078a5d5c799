// The card settings the player hands to the Sound Blaster driver: where the card's
// ports start, which interrupt line it raises and which 8-bit DMA channel it uses.
// All zero means "not given": the driver then reads them from the environment.
#pragma once

#include <cstdint>

namespace vyx {

struct BlasterSettings {
    uint16_t BasePort = 0;
    uint8_t IrqNumber = 0;
    uint8_t DmaChannel = 0;
};

}  // namespace vyx
