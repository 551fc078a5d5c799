// The rate the card really plays. The driver sets the card's rate by a time constant,
// 256 - round(1000000 / rate); the card's clock then plays 1000000 / (256 - time
// constant) samples a second, in whole hertz: 43478 when the player asks for 44100,
// 22222 for 22050, 10989 for 11025. The driver, the emulated card and the importer (which
// tunes songs to what the card plays) all take the rule from here.
#pragma once

#include <cstdint>

namespace vyx {

// 256 - round(1000000 / rate), halves rounded up, kept to its low 8 bits. A rate of 0
// would divide by zero; it gets the slowest rate the card has.
constexpr uint8_t TimeConstantFor(uint32_t rate) {
    if (rate == 0) return 0;
    const uint32_t period_us = (2000000u + rate) / (2u * rate);
    return static_cast<uint8_t>(256u - period_us);
}

constexpr uint32_t CardRateFor(uint8_t time_constant) {
    return 1000000u / (256u - time_constant);
}

// What the card plays when the driver is asked for `rate`.
constexpr uint32_t CardRateForRequest(uint32_t rate) {
    return CardRateFor(TimeConstantFor(rate));
}

}  // namespace vyx
