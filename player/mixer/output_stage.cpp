// The output stage and the meters: the mix turned into 8-bit unsigned output with the
// master attenuation and clipping, the block's peak, the scope capture of the half being
// played and the count of downward zero crossings.
#include <algorithm>

#include "player/mixer/mixer.h"

namespace vyx {

namespace {

// An arithmetic shift of a 16-bit value by 15 or more places leaves only its sign, so
// larger attenuation settings are taken as 15 rather than shifting past the word.
constexpr unsigned MaxMixShift = 15;

template <bool QuarterCut>
void ConvertBlock(const int16_t* mix, uint8_t* out, uint32_t count, unsigned shift) {
    for (uint32_t k = 0; k < count; ++k) {
        int m = mix[k];
        if constexpr (QuarterCut) m -= m >> 2;
        const int y = (m >> shift) + 128;
        out[k] = static_cast<uint8_t>(std::clamp(y, 0, 255));
    }
}

}  // namespace

void Mixer::ConvertToOutput() {
    if (FillHalf == nullptr) return;
    const unsigned shift = std::min<unsigned>(AttenuationShift + 5u, MaxMixShift);
    const auto count = static_cast<uint32_t>(std::min<size_t>(BlockLength, MixBuffer.size()));
    if (AttenuationQuarterCut) {
        ConvertBlock<true>(MixBuffer.data(), FillHalf, count, shift);
    } else {
        ConvertBlock<false>(MixBuffer.data(), FillHalf, count, shift);
    }
}

void Mixer::MeasurePeak() {
    const uint32_t points = BlockLength >> 2;
    uint32_t peak = 0;
    if (points > 0 && MixBuffer.size() >= BlockLength) {
        const uint32_t stride = BlockLength / points;
        for (uint32_t i = 0; i < points; ++i) {
            const int m = MixBuffer[i * stride];
            peak = std::max<uint32_t>(peak, static_cast<uint32_t>(m < 0 ? -m : m));
        }
    }
    PeakLevel = static_cast<uint16_t>(peak >> 4);
}

void Mixer::CaptureScope() {
    if (FillHalf == nullptr) return;
    const uint32_t stride = BlockLength >> 8;
    for (uint32_t i = 0; i < ScopePoints; ++i) {
        ScopeCapture[i] = static_cast<uint8_t>(FillHalf[i * stride] >> 1);
    }
}

void Mixer::CountZeroCrossings() {
    uint16_t crossings = 0;
    const auto count = static_cast<uint32_t>(std::min<size_t>(BlockLength, MixBuffer.size()));
    for (uint32_t k = 0; k + 1 < count; ++k) {
        crossings = static_cast<uint16_t>(crossings + (MixBuffer[k] >= 0 && MixBuffer[k + 1] < 0));
    }
    ZeroCrossingCount = crossings;
}

}  // namespace vyx
