#include "platform/hardware/machine.h"

namespace vyx {

void Machine::RaiseIrq(uint8_t line) {
    // Only the first controller exists; a line it does not have reaches nobody.
    if (line > 7) return;
    Interrupts.RunInterrupt([&] { return InterruptController.Raise(line); });
}

}  // namespace vyx
