// The plain and the eight-wide form of a decoded run, and the choice between them.
#include "player/mixer/decoded_run.h"

#include "player/mixer/mix_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VYX_WINDOW_RUN 1
#endif

namespace vyx {
namespace {

uint32_t PlainRun(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                  uint8_t offset, uint8_t volume) {
    const int16_t* gain = WideContributionTable[volume].data() + offset;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four positions from one start, so the loads do not wait on each other.
        const int16_t c0 = gain[values[p >> 16]];
        const int16_t c1 = gain[values[(p + step) >> 16]];
        const int16_t c2 = gain[values[(p + 2 * step) >> 16]];
        const int16_t c3 = gain[values[(p + 3 * step) >> 16]];
        mix[i] = static_cast<int16_t>(mix[i] + c0);
        mix[i + 1] = static_cast<int16_t>(mix[i + 1] + c1);
        mix[i + 2] = static_cast<int16_t>(mix[i + 2] + c2);
        mix[i + 3] = static_cast<int16_t>(mix[i + 3] + c3);
        p += 4 * step;
    }
    for (; i < n; ++i) {
        mix[i] = static_cast<int16_t>(mix[i] + gain[values[p >> 16]]);
        p += step;
    }
    return p;
}

#ifdef VYX_WINDOW_RUN

// The largest step for which eight positions from any fraction stay within 16 entries:
// 65535 + 7 x step must stay below 16 x 65536.
constexpr uint32_t MaxWindowStep = 140434;

// Runs whole groups of eight while their windows are readable; returns how many output
// samples it mixed, and leaves p after them.
template <bool EvenVolume>
__attribute__((target("ssse3"))) uint32_t WindowGroups(int16_t* mix, uint32_t n, uint32_t& position,
                                                       uint32_t step, const uint8_t* values,
                                                       uint32_t readable, uint8_t offset,
                                                       uint8_t volume) {
    const __m128i lanes = _mm_setr_epi32(0, static_cast<int>(step), static_cast<int>(2 * step),
                                         static_cast<int>(3 * step));
    const __m128i upperLanes = _mm_add_epi32(lanes, _mm_set1_epi32(static_cast<int>(4 * step)));
    const __m128i offsets = _mm_set1_epi8(static_cast<char>(offset));
    const __m128i shift = _mm_cvtsi32_si128(10 - volume / 2);
    const __m128i zero = _mm_setzero_si128();
    // A local position: kept in memory behind a reference, every store into the mix
    // would force it to be read again.
    uint32_t p = position;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t first = p >> 16;
        if (first + DecodedRunPadding > readable) break;
        // Each lane's entry counted from the first one: (fraction + k x step) >> 16.
        const __m128i fraction = _mm_set1_epi32(static_cast<int>(p & 0xFFFF));
        const __m128i low = _mm_srli_epi32(_mm_add_epi32(fraction, lanes), 16);
        const __m128i high = _mm_srli_epi32(_mm_add_epi32(fraction, upperLanes), 16);
        const __m128i entries16 = _mm_packs_epi32(low, high);
        const __m128i entries = _mm_packus_epi16(entries16, entries16);
        const __m128i window =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + first));
        const __m128i running = _mm_add_epi8(_mm_shuffle_epi8(window, entries), offsets);
        // The running value times 256, as 16-bit words; for even volumes less a quarter
        // (times 192); then the arithmetic shift that floors.
        __m128i scaled = _mm_unpacklo_epi8(zero, running);
        if constexpr (EvenVolume) scaled = _mm_sub_epi16(scaled, _mm_srai_epi16(scaled, 2));
        scaled = _mm_sra_epi16(scaled, shift);
        auto* out = reinterpret_cast<__m128i*>(mix + i);
        _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), scaled));
        p += 8 * step;
    }
    position = p;
    return i;
}

// At steps up to 1.0, sixteen positions from any fraction lie within 16 entries, so
// one window serves sixteen output samples.
constexpr uint32_t MaxWideWindowStep = 0x10000;

template <bool EvenVolume>
__attribute__((target("ssse3"))) uint32_t WideWindowGroups(int16_t* mix, uint32_t n,
                                                           uint32_t& position, uint32_t step,
                                                           const uint8_t* values, uint32_t readable,
                                                           uint8_t offset, uint8_t volume) {
    const auto s = static_cast<int>(step);
    const __m128i lanes0 = _mm_setr_epi32(0, s, 2 * s, 3 * s);
    const __m128i lanes1 = _mm_add_epi32(lanes0, _mm_set1_epi32(4 * s));
    const __m128i lanes2 = _mm_add_epi32(lanes0, _mm_set1_epi32(8 * s));
    const __m128i lanes3 = _mm_add_epi32(lanes0, _mm_set1_epi32(12 * s));
    const __m128i offsets = _mm_set1_epi8(static_cast<char>(offset));
    const __m128i shift = _mm_cvtsi32_si128(10 - volume / 2);
    const __m128i zero = _mm_setzero_si128();
    uint32_t p = position;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint32_t first = p >> 16;
        if (first + DecodedRunPadding > readable) break;
        const __m128i fraction = _mm_set1_epi32(static_cast<int>(p & 0xFFFF));
        const __m128i e0 = _mm_srli_epi32(_mm_add_epi32(fraction, lanes0), 16);
        const __m128i e1 = _mm_srli_epi32(_mm_add_epi32(fraction, lanes1), 16);
        const __m128i e2 = _mm_srli_epi32(_mm_add_epi32(fraction, lanes2), 16);
        const __m128i e3 = _mm_srli_epi32(_mm_add_epi32(fraction, lanes3), 16);
        const __m128i entries =
            _mm_packus_epi16(_mm_packs_epi32(e0, e1), _mm_packs_epi32(e2, e3));
        const __m128i window =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + first));
        const __m128i running = _mm_add_epi8(_mm_shuffle_epi8(window, entries), offsets);
        __m128i low = _mm_unpacklo_epi8(zero, running);
        __m128i high = _mm_unpackhi_epi8(zero, running);
        if constexpr (EvenVolume) {
            low = _mm_sub_epi16(low, _mm_srai_epi16(low, 2));
            high = _mm_sub_epi16(high, _mm_srai_epi16(high, 2));
        }
        low = _mm_sra_epi16(low, shift);
        high = _mm_sra_epi16(high, shift);
        auto* out = reinterpret_cast<__m128i*>(mix + i);
        _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), low));
        _mm_storeu_si128(out + 1, _mm_add_epi16(_mm_loadu_si128(out + 1), high));
        p += 16 * step;
    }
    position = p;
    return i;
}

bool HasWindowShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

}  // namespace

uint32_t AddDecodedRun(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                       uint32_t readable, uint8_t offset, uint8_t volume) {
#ifdef VYX_WINDOW_RUN
    if (n >= 16 && step <= MaxWideWindowStep && HasWindowShuffle()) {
        const uint32_t done =
            volume % 2 == 0
                ? WideWindowGroups<true>(mix, n, p, step, values, readable, offset, volume)
                : WideWindowGroups<false>(mix, n, p, step, values, readable, offset, volume);
        mix += done;
        n -= done;
    }
    if (n >= 8 && step <= MaxWindowStep && HasWindowShuffle()) {
        const uint32_t done =
            volume % 2 == 0
                ? WindowGroups<true>(mix, n, p, step, values, readable, offset, volume)
                : WindowGroups<false>(mix, n, p, step, values, readable, offset, volume);
        mix += done;
        n -= done;
    }
#else
    (void)readable;
#endif
    return PlainRun(mix, n, p, step, values, offset, volume);
}

}  // namespace vyx
