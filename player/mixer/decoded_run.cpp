// The plain and the window forms of a decoded run, and the choice between them.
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

// The contribution formula as one multiplication that keeps the high word: with the
// running value R in the high byte of a word (R x 256), floor(R x 256 x C / 65536) is
// floor(R x M / 2^(10 - v/2)) for C = M x 2^(v/2 - 2), which is whole for every
// volume index (48 to 8192).
int16_t HighWordGain(uint8_t volume) {
    const int m = volume % 2 == 0 ? 192 : 256;
    return static_cast<int16_t>((m << (volume / 2)) >> 2);
}

// The largest step for which eight positions from any fraction stay within 16 entries:
// 65535 + 7 x step must stay below 16 x 65536.
constexpr uint32_t MaxWindowStep = 140434;

// Runs whole groups of eight while their windows are readable; returns how many output
// samples it mixed, and leaves p after them.
__attribute__((target("ssse3"))) uint32_t WindowGroups(int16_t* mix, uint32_t n,
                                                       uint32_t& position, uint32_t step,
                                                       const uint8_t* values, uint32_t readable,
                                                       uint8_t offset, uint8_t volume) {
    const __m128i lanes = _mm_setr_epi32(0, static_cast<int>(step), static_cast<int>(2 * step),
                                         static_cast<int>(3 * step));
    const __m128i upperLanes = _mm_add_epi32(lanes, _mm_set1_epi32(static_cast<int>(4 * step)));
    const __m128i offsets = _mm_set1_epi8(static_cast<char>(offset));
    const __m128i gain = _mm_set1_epi16(HighWordGain(volume));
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
        const __m128i scaled = _mm_mulhi_epi16(_mm_unpacklo_epi8(zero, running), gain);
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

__attribute__((target("ssse3"))) uint32_t WideWindowGroups(int16_t* mix, uint32_t n,
                                                           uint32_t& position, uint32_t step,
                                                           const uint8_t* values,
                                                           uint32_t readable, uint8_t offset,
                                                           uint8_t volume) {
    const auto s = static_cast<int>(step);
    const __m128i lanes0 = _mm_setr_epi32(0, s, 2 * s, 3 * s);
    const __m128i lanes1 = _mm_add_epi32(lanes0, _mm_set1_epi32(4 * s));
    const __m128i lanes2 = _mm_add_epi32(lanes0, _mm_set1_epi32(8 * s));
    const __m128i lanes3 = _mm_add_epi32(lanes0, _mm_set1_epi32(12 * s));
    const __m128i offsets = _mm_set1_epi8(static_cast<char>(offset));
    const __m128i gain = _mm_set1_epi16(HighWordGain(volume));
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
        const __m128i low = _mm_mulhi_epi16(_mm_unpacklo_epi8(zero, running), gain);
        const __m128i high = _mm_mulhi_epi16(_mm_unpackhi_epi8(zero, running), gain);
        auto* out = reinterpret_cast<__m128i*>(mix + i);
        _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), low));
        _mm_storeu_si128(out + 1, _mm_add_epi16(_mm_loadu_si128(out + 1), high));
        p += 16 * step;
    }
    position = p;
    return i;
}

// The same with 256-bit registers, 32 output samples a turn: the lower half of each
// register serves the first sixteen from the window at their first entry, the upper
// half the next sixteen from a second window at theirs. The byte shuffle and the packs
// work within each half, so the halves are put back in order just before the mix.
//
// An output sample k places after a window's first lies at entry (f + k x step) >> 16
// of it, for the window's fraction f: that is k x step >> 16, plus one where f plus
// the low word of k x step carries. Both are fixed for the run, so each lane's entry
// takes one 16-bit comparison of f with a threshold, and a subtraction.
//
// At steps up to about 0.48 all 32 output samples lie within the first window, which
// then serves both halves (SharedWindow).
constexpr uint32_t MaxSharedWindowStep = 31710;  // 65535 + 31 x step < 16 x 65536

template <bool SharedWindow>
__attribute__((target("avx2"))) uint32_t DoubleWindowGroups(int16_t* mix, uint32_t n,
                                                            uint32_t& position, uint32_t step,
                                                            const uint8_t* values,
                                                            uint32_t readable, uint8_t offset,
                                                            uint8_t volume) {
    // k x step for places 0-15, four to a register; then, as words for places 0-7 and
    // 8-15 in both halves, its whole part and the fraction's limit. The fraction
    // carries when it lies above 65535 less the low word; compared as signed words,
    // with the top bits flipped, that is an ordinary comparison: above 32767 less it.
    const auto s = static_cast<int>(step);
    const __m128i places0 = _mm_setr_epi32(0, s, 2 * s, 3 * s);
    const __m128i places1 = _mm_add_epi32(places0, _mm_set1_epi32(4 * s));
    const __m128i places2 = _mm_add_epi32(places0, _mm_set1_epi32(8 * s));
    const __m128i places3 = _mm_add_epi32(places0, _mm_set1_epi32(12 * s));
    const auto wholeWords = [](__m128i a, __m128i b) {
        return _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
    };
    const auto limitWords = [](__m128i a, __m128i b) {
        const __m128i lowWords = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                                 _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        return _mm_sub_epi16(_mm_set1_epi16(0x7FFF), lowWords);
    };
    // The upper halves count their places from the second window, or on from 16 in a
    // shared one.
    const __m128i upper = _mm_set1_epi32(SharedWindow ? 16 * s : 0);
    const __m128i places4 = _mm_add_epi32(places0, upper);
    const __m128i places5 = _mm_add_epi32(places1, upper);
    const __m128i places6 = _mm_add_epi32(places2, upper);
    const __m128i places7 = _mm_add_epi32(places3, upper);
    const __m256i lowWholes =
        _mm256_setr_m128i(wholeWords(places0, places1), wholeWords(places4, places5));
    const __m256i highWholes =
        _mm256_setr_m128i(wholeWords(places2, places3), wholeWords(places6, places7));
    const __m256i lowLimits =
        _mm256_setr_m128i(limitWords(places0, places1), limitWords(places4, places5));
    const __m256i highLimits =
        _mm256_setr_m128i(limitWords(places2, places3), limitWords(places6, places7));
    const __m256i offsets = _mm256_set1_epi8(static_cast<char>(offset));
    const __m256i gain = _mm256_set1_epi16(HighWordGain(volume));
    const __m256i zero = _mm256_setzero_si256();
    const uint32_t halfAdvance = 16 * step;
    uint32_t p = position;
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // The seventeenth output sample's place, from the fraction so that nothing
        // overflows near the top of the position range.
        const uint32_t fraction = p & 0xFFFF;
        const uint32_t first = p >> 16;
        const uint32_t second = SharedWindow ? first : first + ((fraction + halfAdvance) >> 16);
        if (second + DecodedRunPadding > readable) break;
        const uint32_t upperFraction = SharedWindow ? fraction : (fraction + halfAdvance) & 0xFFFF;
        const __m256i fractions =
            _mm256_setr_m128i(_mm_set1_epi16(static_cast<short>(fraction ^ 0x8000)),
                              _mm_set1_epi16(static_cast<short>(upperFraction ^ 0x8000)));
        // A comparison gives -1 where the fraction carries.
        const __m256i lowEntries =
            _mm256_sub_epi16(lowWholes, _mm256_cmpgt_epi16(fractions, lowLimits));
        const __m256i highEntries =
            _mm256_sub_epi16(highWholes, _mm256_cmpgt_epi16(fractions, highLimits));
        const __m256i entries = _mm256_packus_epi16(lowEntries, highEntries);
        const __m128i firstWindow =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + first));
        const __m256i windows =
            SharedWindow
                ? _mm256_broadcastsi128_si256(firstWindow)
                : _mm256_setr_m128i(firstWindow, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     values + second)));
        const __m256i running =
            _mm256_add_epi8(_mm256_shuffle_epi8(windows, entries), offsets);
        // Output samples 0-7 and 16-23, then 8-15 and 24-31.
        const __m256i low = _mm256_mulhi_epi16(_mm256_unpacklo_epi8(zero, running), gain);
        const __m256i high = _mm256_mulhi_epi16(_mm256_unpackhi_epi8(zero, running), gain);
        auto* out = reinterpret_cast<__m256i*>(mix + i);
        _mm256_storeu_si256(out, _mm256_add_epi16(_mm256_loadu_si256(out),
                                                  _mm256_permute2x128_si256(low, high, 0x20)));
        _mm256_storeu_si256(out + 1, _mm256_add_epi16(_mm256_loadu_si256(out + 1),
                                                      _mm256_permute2x128_si256(low, high, 0x31)));
        p += 32 * step;
    }
    // What is left of sixteen and of eight samples from one window, with the same
    // entries, so that a run's end takes no other form's setting up.
    const __m128i offsets16 = _mm256_castsi256_si128(offsets);
    const __m128i gain16 = _mm256_castsi256_si128(gain);
    for (const uint32_t group : {16u, 8u}) {
        const uint32_t first = p >> 16;
        if (i + group > n || first + DecodedRunPadding > readable) continue;
        const __m128i fraction = _mm_set1_epi16(static_cast<short>((p & 0xFFFF) ^ 0x8000));
        const __m128i lowEntries =
            _mm_sub_epi16(_mm256_castsi256_si128(lowWholes),
                          _mm_cmpgt_epi16(fraction, _mm256_castsi256_si128(lowLimits)));
        const __m128i highEntries =
            _mm_sub_epi16(_mm256_castsi256_si128(highWholes),
                          _mm_cmpgt_epi16(fraction, _mm256_castsi256_si128(highLimits)));
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + first));
        const __m128i running = _mm_add_epi8(
            _mm_shuffle_epi8(window, _mm_packus_epi16(lowEntries, highEntries)), offsets16);
        auto* out = reinterpret_cast<__m128i*>(mix + i);
        const __m128i low = _mm_mulhi_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), running), gain16);
        _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), low));
        if (group == 16) {
            const __m128i high =
                _mm_mulhi_epi16(_mm_unpackhi_epi8(_mm_setzero_si128(), running), gain16);
            _mm_storeu_si128(out + 1, _mm_add_epi16(_mm_loadu_si128(out + 1), high));
        }
        p += group * step;
        i += group;
    }
    position = p;
    return i;
}

// What the processor offers, asked once when the program starts rather than behind a
// guard on every run. Its description is read first: static initialisers may run
// before the run-time library's own.
bool ProcessorHasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
// Sixteen output samples of a value run at a time; returns how many it mixed.
__attribute__((target("sse2"))) uint32_t ValueGroups(int16_t* mix, uint32_t n,
                                                     const uint8_t* values, uint8_t offset,
                                                     uint8_t volume) {
    const __m128i offsets = _mm_set1_epi8(static_cast<char>(offset));
    const __m128i gain = _mm_set1_epi16(HighWordGain(volume));
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i running = _mm_add_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), offsets);
        const __m128i low = _mm_mulhi_epi16(_mm_unpacklo_epi8(zero, running), gain);
        const __m128i high = _mm_mulhi_epi16(_mm_unpackhi_epi8(zero, running), gain);
        auto* out = reinterpret_cast<__m128i*>(mix + i);
        _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), low));
        _mm_storeu_si128(out + 1, _mm_add_epi16(_mm_loadu_si128(out + 1), high));
    }
    return i;
}

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool HasWindowShuffleAtStart = ProcessorHasSsse3();
const bool HasDoubleWindowsAtStart = ProcessorHasAvx2();

bool HasWindowShuffle() { return HasWindowShuffleAtStart; }
bool HasDoubleWindows() { return HasDoubleWindowsAtStart; }

#endif

}  // namespace

uint32_t AddDecodedRunIn(DecodedRunForms forms, int16_t* mix, uint32_t n, uint32_t p,
                         uint32_t step, const uint8_t* values, uint32_t readable, uint8_t offset,
                         uint8_t volume) {
#ifdef VYX_WINDOW_RUN
    const bool windows = forms != DecodedRunForms::Plain && HasWindowShuffle();
    const bool doubleWindows = forms == DecodedRunForms::All && HasDoubleWindows();
    if (n >= 8 && step <= MaxWideWindowStep && doubleWindows) {
        const uint32_t done =
            step <= MaxSharedWindowStep
                ? DoubleWindowGroups<true>(mix, n, p, step, values, readable, offset, volume)
                : DoubleWindowGroups<false>(mix, n, p, step, values, readable, offset, volume);
        mix += done;
        n -= done;
    }
    if (n >= 16 && step <= MaxWideWindowStep && windows) {
        const uint32_t done = WideWindowGroups(mix, n, p, step, values, readable, offset, volume);
        mix += done;
        n -= done;
    }
    if (n >= 8 && step <= MaxWindowStep && windows) {
        const uint32_t done = WindowGroups(mix, n, p, step, values, readable, offset, volume);
        mix += done;
        n -= done;
    }
#else
    (void)forms;
    (void)readable;
#endif
    return PlainRun(mix, n, p, step, values, offset, volume);
}

void AddValueRunIn(DecodedRunForms forms, int16_t* mix, uint32_t n, const uint8_t* values,
                   uint8_t offset, uint8_t volume) {
    uint32_t done = 0;
#ifdef VYX_WINDOW_RUN
    if (forms != DecodedRunForms::Plain && HasWindowShuffle())
        done = ValueGroups(mix, n, values, offset, volume);
#else
    (void)forms;
#endif
    const int16_t* gain = WideContributionTable[volume].data() + offset;
    for (uint32_t i = done; i < n; ++i) mix[i] = static_cast<int16_t>(mix[i] + gain[values[i]]);
}

void AddValueRun(int16_t* mix, uint32_t n, const uint8_t* values, uint8_t offset, uint8_t volume) {
    AddValueRunIn(DecodedRunForms::All, mix, n, values, offset, volume);
}

uint32_t AddDecodedRun(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                       uint32_t readable, uint8_t offset, uint8_t volume) {
    return AddDecodedRunIn(DecodedRunForms::All, mix, n, p, step, values, readable, offset, volume);
}

}  // namespace vyx
