// A slow, literal voice mixer for the tests: every rule written out as plainly as it
// reads, one code and one output sample at a time, with no tables shared with the code
// under test. The fast loops are compared against it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/mixer/voice_mix.h"

namespace vyx::test {

inline int CodeDelta(unsigned code) {
    static const int deltas[16] = {0, 1, 2, 4, 8, 16, 32, 64, -128, -64, -32, -16, -8, -4, -2, -1};
    return deltas[code & 15];
}

inline int8_t Wrap8(int value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// floor(R x M / 2^(10 - v/2)), M = 192 for even v and 256 for odd v.
inline int16_t ReferenceContribution(int r, int v) {
    const int m = v % 2 == 0 ? 192 : 256;
    const double divisor = std::pow(2.0, 10 - v / 2);
    return static_cast<int16_t>(std::floor(r * m / divisor));
}

struct ReferenceSample {
    std::vector<uint8_t> Data;  // ceil(Length / 2) bytes
    uint16_t Length = 0;
    uint16_t LoopStart = 0;
    uint8_t LoopValue = 0;

    // Bytes outside the data block read as 0.
    uint8_t Byte(uint32_t index) const { return index < Data.size() ? Data[index] : 0; }
};

inline void ReferenceAdvance(VoiceState& v, const ReferenceSample& s, uint32_t codes) {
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

inline void ReferenceAdd(int16_t& cell, int16_t contribution) {
    cell = static_cast<int16_t>(static_cast<uint16_t>(cell + contribution));
}

// The looped voice. The wrap is taken once per output sample (a loop that starts at the
// last playable code would otherwise never end its wrap).
inline void ReferenceLooped(VoiceState& v, const ReferenceSample& s, uint32_t step, int volume,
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
            ReferenceAdvance(v, s, position - v.DecoderPosition);
            v.LastContribution = ReferenceContribution(v.RunningValue, volume);
        }
        ReferenceAdd(mix[j], v.LastContribution);
        v.DecoderPosition = static_cast<uint16_t>(position);
        v.PlayPosition = v.PlayPosition + step;
    }
}

// The one-shot voice; returns true when the sample has ended.
inline bool ReferenceOneShot(VoiceState& v, const ReferenceSample& s, uint32_t step, int volume,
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
            ReferenceAdvance(v, s, after - before);
            v.LastContribution = ReferenceContribution(v.RunningValue, volume);
        }
        ReferenceAdd(mix[j], v.LastContribution);
    }
    if (k > 0) v.DecoderPosition = static_cast<uint16_t>(v.PlayPosition >> 16);
    return ended;
}

}  // namespace vyx::test
