// What a song's pitch entries and row durations sound like at each of the player's
// mixing rates, and the entries and durations that give a wanted sound.
//
// The player mixes at factor x 11025 Hz, which it asks of the card, and the card plays at
// what that request really gives (CardRateForRequest: 43478, 22222 or 10989 Hz). Pitch
// entries are 8.16 steps counted for a 22050 Hz output and rescaled by the loader to
// trunc(entry x 2 / factor); row durations count samples at 22050 Hz and are scaled by
// the sequencer to trunc(duration x factor / 2) output samples. One song unit (a step of
// one code per "22050 Hz" sample, one sample of row duration) thus lasts
// factor / (2 x card rate) seconds as heard: a song is in tune and in time at the rate it
// was written for, and the three rates differ by up to 38 cents.
#pragma once

#include <cmath>
#include <cstdint>

#include "player/blaster/card_rate.h"

namespace vyx {

// The 8.16 step nearest to `step` codes per output sample, within the 24 bits a pitch
// entry holds (and never 0, which would not move).
uint32_t PitchStepValue(double step);

// Cents from frequency `from` to frequency `to`.
inline double Cents(double from, double to) {
    return 1200.0 * std::log2(to / from);
}

struct MixRate {
    int Factor = 4;  // 1, 2 or 4: the player's /11KHZ, /22KHZ, or its default 44 kHz

    // Samples a second as heard.
    double OutputHz() const { return CardRateForRequest(11025u * static_cast<uint32_t>(Factor)); }
    // Song units a second as heard.
    double SongHz() const { return OutputHz() * 2.0 / Factor; }

    // The pitch entry that plays `codesPerSecond` sample codes a second.
    uint32_t PitchEntryFor(double codesPerSecond) const {
        return PitchStepValue(codesPerSecond / SongHz());
    }
    // Sample codes a second that an entry plays, after the loader's rescaling.
    double CodesPerSecond(uint32_t entry) const {
        const uint32_t scaled = static_cast<uint32_t>(uint64_t{entry} * 2 / Factor);
        return scaled / 65536.0 * OutputHz();
    }

    // Row durations step by this many units where the sequencer's scaling truncates
    // (at factor 1 an odd duration plays as the even one below it).
    int RowDurationGrain() const { return Factor == 1 ? 2 : 1; }
    // Output samples a row of `rowDuration` lasts, and its seconds as heard.
    uint32_t RowSamples(uint32_t rowDuration) const {
        return rowDuration * static_cast<uint32_t>(Factor) / 2;
    }
    double RowSeconds(uint32_t rowDuration) const { return RowSamples(rowDuration) / OutputHz(); }
};

}  // namespace vyx
