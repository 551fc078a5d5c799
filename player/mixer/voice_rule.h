// The rule a voice follows, written out as plainly as it reads: one code and one output
// sample at a time, with no tables shared with the fast paths of voice_mix.cpp and
// decoded_run.cpp (the running-value tables, loop copies, loop windows and vector forms),
// which must give the same mix and the same voice state for every input and are tested
// against it. It is slow and is not used to play.
//
// A sample is a run of 4-bit codes, two to a byte (the first in the high nibble); each
// code adds its delta to the running value, modulo 256. An output sample at 16.16
// position p takes the running value after the code at p >> 16 and adds its contribution
// at the voice's volume to the mix, modulo 65536. A looped voice that reaches the last
// code (Length - 1) wraps to the loop start, keeping the fraction, once per output
// sample, and the decoder starts again from the loop value; the output sample that wraps
// decodes nothing and holds the last contribution. A one-shot voice plays the output
// samples whose position stays at or below the last code.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/mixer/voice_mix.h"

namespace vyx::rule {

inline int CodeDelta(unsigned code) {
    static const int deltas[16] = {0, 1, 2, 4, 8, 16, 32, 64, -128, -64, -32, -16, -8, -4, -2, -1};
    return deltas[code & 15];
}

inline int8_t Wrap8(int value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// floor(R x M / 2^(10 - v/2)), M = 192 for even v and 256 for odd v.
inline int16_t Contribution(int r, int v) {
    const int m = v % 2 == 0 ? 192 : 256;
    const double divisor = std::pow(2.0, 10 - v / 2);
    return static_cast<int16_t>(std::floor(r * m / divisor));
}

struct Sample {
    std::vector<uint8_t> Data;  // ceil(Length / 2) bytes
    uint16_t Length = 0;
    uint16_t LoopStart = 0;
    uint8_t LoopValue = 0;

    // Bytes outside the data block read as 0.
    uint8_t Byte(uint32_t index) const { return index < Data.size() ? Data[index] : 0; }
};

inline void Advance(VoiceState& v, const Sample& s, uint32_t codes) {
    for (uint32_t k = 0; k < codes; ++k) {
        if (v.NibblePending) {
            v.RunningValue = Wrap8(v.RunningValue + v.PendingDelta);
            v.NibblePending = false;
        } else {
            const uint8_t b = s.Byte(v.DataIndex);
            v.DataIndex = static_cast<uint16_t>(v.DataIndex + 1);
            v.RunningValue = Wrap8(v.RunningValue + CodeDelta(b >> 4));
            v.PendingDelta = static_cast<int8_t>(CodeDelta(b & 15));
            v.NibblePending = true;
        }
    }
}

inline void Add(int16_t& cell, int16_t contribution) {
    cell = static_cast<int16_t>(static_cast<uint16_t>(cell + contribution));
}

// The looped voice. The wrap is taken once per output sample (a loop that starts at the
// last playable code would otherwise never end its wrap).
inline void PlayLooped(VoiceState& v, const Sample& s, uint32_t step, int volume,
                            int16_t* mix, uint32_t count) {
    const uint32_t last = static_cast<uint16_t>(s.Length - 1);
    for (uint32_t j = 0; j < count; ++j) {
        if ((v.PlayPosition >> 16) >= last) {
            v.PlayPosition = (uint32_t{s.LoopStart} << 16) + (v.PlayPosition % 65536);
            v.DataIndex = s.LoopStart / 2;
            const uint8_t b = s.Byte(v.DataIndex);
            v.DataIndex = static_cast<uint16_t>(v.DataIndex + 1);
            if (s.LoopStart % 2 == 0) {
                v.RunningValue = Wrap8(s.LoopValue + CodeDelta(b >> 4));
                v.PendingDelta = static_cast<int8_t>(CodeDelta(b & 15));
                v.NibblePending = true;
            } else {
                v.RunningValue = Wrap8(s.LoopValue + CodeDelta(b & 15));
                v.NibblePending = false;
            }
            v.DecoderPosition = s.LoopStart;
        }
        const uint32_t position = v.PlayPosition >> 16;
        if (v.DecoderPosition < position) {
            Advance(v, s, position - v.DecoderPosition);
            v.LastContribution = Contribution(v.RunningValue, volume);
        }
        Add(mix[j], v.LastContribution);
        v.DecoderPosition = static_cast<uint16_t>(position);
        v.PlayPosition = v.PlayPosition + step;
    }
}

// The one-shot voice; returns true when the sample has ended.
inline bool PlayOneShot(VoiceState& v, const Sample& s, uint32_t step, int volume,
                             int16_t* mix, uint32_t count) {
    const uint32_t position = v.PlayPosition >> 16;
    if (position >= s.Length || step == 0) return false;
    uint32_t k = static_cast<uint32_t>((uint64_t{s.Length - 1u - position} * 65536) / step);
    if (k == 0) return true;
    bool ended = true;
    if (k > count) {
        k = count;
        ended = false;
    }
    for (uint32_t j = 0; j < k; ++j) {
        const uint32_t before = v.PlayPosition >> 16;
        v.PlayPosition += step;
        const uint32_t after = v.PlayPosition >> 16;
        if (after - before >= 1) {
            Advance(v, s, after - before);
            v.LastContribution = Contribution(v.RunningValue, volume);
        }
        Add(mix[j], v.LastContribution);
    }
    if (k > 0) v.DecoderPosition = static_cast<uint16_t>(v.PlayPosition >> 16);
    return ended;
}

}  // namespace vyx::rule
