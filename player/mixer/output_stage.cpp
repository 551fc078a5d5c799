// The output stage and the meters: the mix turned into 8-bit unsigned output with the
// master attenuation and clipping, the block's peak, the scope capture of the half being
// played and the count of downward zero crossings.
#include <algorithm>

// The 256-bit forms are left out of a build made without AVX2.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VYX_NO_AVX2)
#include <immintrin.h>
#define VYX_WIDE_OUTPUT 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/mixer/mixer.h"

namespace vyx {

namespace {

// An arithmetic shift of a 16-bit value by 15 or more places leaves only its sign, so
// larger attenuation settings are taken as 15 rather than shifting past the word.
constexpr unsigned MaxMixShift = 15;

#ifdef VYX_WIDE_OUTPUT
// Asked once when the program starts rather than on every block.
bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool HasAvx2 = ProcessorHasAvx2();

// The sixteen-at-a-time conversion below, 32 at a time. Packing works within each half
// of the register, so the quarters are put back in order before the store.
template <bool QuarterCut>
__attribute__((target("avx2"))) uint32_t ConvertGroups(const int16_t* mix, uint8_t* out,
                                                       uint32_t count, unsigned shift) {
    const __m256i bias = _mm256_set1_epi16(128);
    const __m128i places = _mm_cvtsi32_si128(static_cast<int>(shift));
    uint32_t k = 0;
    for (; k + 32 <= count; k += 32) {
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + k));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + k + 16));
        if constexpr (QuarterCut) {
            low = _mm256_sub_epi16(low, _mm256_srai_epi16(low, 2));
            high = _mm256_sub_epi16(high, _mm256_srai_epi16(high, 2));
        }
        low = _mm256_add_epi16(_mm256_sra_epi16(low, places), bias);
        high = _mm256_add_epi16(_mm256_sra_epi16(high, places), bias);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), bytes);
    }
    return k;
}

// Four points in every sixteen samples, as in the SSE2 form, with unsigned maxima.
__attribute__((target("avx2"))) uint32_t PeakGroups(const int16_t* mix, uint32_t points,
                                                    uint32_t& peak) {
    const __m256i pointLanes =
        _mm256_setr_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    __m256i largest = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 4 <= points; i += 4) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix + i * 4));
        // The magnitude of -32768 comes out as 0x8000, which is 32768 unsigned.
        largest = _mm256_max_epu16(largest, _mm256_and_si256(_mm256_abs_epi16(m), pointLanes));
    }
    const __m128i both =
        _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), both);
    for (const uint16_t lane : lanes) peak = std::max<uint32_t>(peak, lane);
    return i;
}
#endif

template <bool QuarterCut>
void ConvertBlock(const int16_t* mix, uint8_t* out, uint32_t count, unsigned shift) {
    uint32_t k = 0;
#ifdef VYX_WIDE_OUTPUT
    if (shift >= 5 && HasAvx2) k = ConvertGroups<QuarterCut>(mix, out, count, shift);
#endif
#ifdef __SSE2__
    // Sixteen samples at a time in 16-bit words: with a shift of at least 5 the shifted
    // value plus 128 fits a word, and packing words into unsigned bytes clamps it to
    // 0..255 just as the formula does.
    if (shift >= 5) {
        const __m128i bias = _mm_set1_epi16(128);
        const __m128i places = _mm_cvtsi32_si128(static_cast<int>(shift));
        for (; k + 16 <= count; k += 16) {
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + k));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + k + 8));
            if constexpr (QuarterCut) {
                low = _mm_sub_epi16(low, _mm_srai_epi16(low, 2));
                high = _mm_sub_epi16(high, _mm_srai_epi16(high, 2));
            }
            low = _mm_add_epi16(_mm_sra_epi16(low, places), bias);
            high = _mm_add_epi16(_mm_sra_epi16(high, places), bias);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(low, high));
        }
    }
#endif
    for (; k < count; ++k) {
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
        uint32_t i = 0;
#ifdef VYX_WIDE_OUTPUT
        if (stride == 4 && HasAvx2) i = PeakGroups(MixBuffer.data(), points, peak);
#endif
#ifdef __SSE2__
        if (stride == 4) {
            // Two points in every eight samples: the magnitudes as unsigned words (that
            // of -32768 is 32768), the other samples masked off, the largest kept per
            // lane. Unsigned words compare as signed ones with their top bit flipped.
            const __m128i points2 = _mm_setr_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            __m128i largest = flip;  // 0, flipped
            for (; i + 2 <= points; i += 2) {
                const __m128i m =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(MixBuffer.data() + i * 4));
                const __m128i magnitude = _mm_max_epi16(m, _mm_sub_epi16(_mm_setzero_si128(), m));
                const __m128i masked = _mm_and_si128(magnitude, points2);
                largest = _mm_max_epi16(largest, _mm_xor_si128(masked, flip));
            }
            alignas(16) uint16_t lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(largest, flip));
            for (const uint16_t lane : lanes) peak = std::max<uint32_t>(peak, lane);
        }
#endif
        for (; i < points; ++i) {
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
