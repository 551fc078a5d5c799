// The plain and the window forms of a decoded run, and the choice between them.
#include "player/mixer/decoded_run.h"

#include <array>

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
// volume index (48 to 8192). A table, as a run's setting up is a good part of its cost.
constexpr std::array<int16_t, VolumeLevels> HighWordGains = [] {
    std::array<int16_t, VolumeLevels> gains{};
    for (int v = 0; v < VolumeLevels; ++v)
        gains[v] = static_cast<int16_t>(((v % 2 == 0 ? 192 : 256) << (v / 2)) >> 2);
    return gains;
}();

int16_t HighWordGain(uint8_t volume) {
    return HighWordGains[volume];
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

// The same with 256-bit registers, from a window copied into both halves of a
// register: the byte shuffle picks each running value straight into the high byte of a
// word (R x 256), with a control whose low bytes have the top bit set and so give 0,
// and sixteen places land in order across the two halves.
//
// An output sample k places after a window's first lies at entry (f + k x step) >> 16
// of it, for the window's fraction f: that is k x step >> 16, plus one where f plus
// the low word of k x step carries. Both are fixed for the run, so each lane's entry
// takes one 16-bit comparison of f with a threshold, and a byte subtraction of its -1
// from the control's high byte. The fraction itself is kept as words and advanced by
// the low word of a turn's advance; it wraps as the position's low word does.
//
// One window serves 64 output samples at steps up to about 0.24 and 32 up to about
// 0.48 (a shared window); above, each sixteen of a turn of 32 has its own window and
// fraction, and the same places 0-15.
constexpr uint32_t MaxLongWindowStep = 15603;    // 65535 + 63 x step < 16 x 65536
constexpr uint32_t MaxSharedWindowStep = 31710;  // 65535 + 31 x step < 16 x 65536

// The places 0-63 as words; and 32 zero words then 32 with every bit set, whose 32
// words from word r on keep the last r lanes of a turn.
alignas(32) constexpr std::array<int16_t, 64> PlaceWords = [] {
    std::array<int16_t, 64> words{};
    for (int k = 0; k < 64; ++k) words[k] = static_cast<int16_t>(k);
    return words;
}();
alignas(32) constexpr std::array<int16_t, 64> TailMaskWords = [] {
    std::array<int16_t, 64> words{};
    for (int k = 32; k < 64; ++k) words[k] = -1;
    return words;
}();

// For sixteen places: the shuffle control with each place's whole entry count in the
// high byte, and the fraction's limit above which the place moves on one more entry.
// The carry happens when the fraction lies above 65535 less the low word of k x step;
// compared as signed words, with the top bits flipped, that is above 32767 less it.
struct PlaceConstants {
    __m256i Control;
    __m256i Limits;
};

// The step is at most 1.0 here, so k x step splits into words without a 32-bit lane.
__attribute__((target("avx2"))) inline PlaceConstants ConstantsFor(__m256i places, uint32_t step) {
    const __m256i low = _mm256_set1_epi16(static_cast<short>(step & 0xFFFF));
    __m256i whole = _mm256_mulhi_epu16(places, low);
    if (step > 0xFFFF) whole = _mm256_add_epi16(whole, places);
    return {_mm256_or_si256(_mm256_slli_epi16(whole, 8), _mm256_set1_epi16(0x80)),
            _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), _mm256_mullo_epi16(places, low))};
}

__attribute__((target("avx2"))) inline __m256i FlippedFraction(uint32_t p) {
    return _mm256_set1_epi16(static_cast<short>((p & 0xFFFF) ^ 0x8000));
}

// The running values of 16 bytes from `at`, offset added, in both halves.
__attribute__((target("avx2"))) inline __m256i WindowAt(const uint8_t* at, __m256i offsets) {
    return _mm256_add_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        offsets);
}

// Sixteen contributions in order. The comparison's -1, subtracted bytewise, adds one to
// the entry and leaves the low byte above 0x7F.
__attribute__((target("avx2"))) inline __m256i Contributions(__m256i window, __m256i fraction,
                                                             const PlaceConstants& places,
                                                             __m256i gain) {
    const __m256i control =
        _mm256_sub_epi8(places.Control, _mm256_cmpgt_epi16(fraction, places.Limits));
    return _mm256_mulhi_epi16(_mm256_shuffle_epi8(window, control), gain);
}

__attribute__((target("avx2"))) inline void AddTo(int16_t* mix, __m256i contributions) {
    auto* out = reinterpret_cast<__m256i*>(mix);
    _mm256_storeu_si256(out, _mm256_add_epi16(_mm256_loadu_si256(out), contributions));
}

// The entry of the window for the second sixteen of 32 samples from p: the first
// window's in a shared one, otherwise from the fraction, so that nothing overflows near
// the top of the position range.
template <bool SharedWindow>
uint32_t SecondEntry(uint32_t p, uint32_t halfAdvance) {
    return SharedWindow ? p >> 16 : (p >> 16) + (((p & 0xFFFF) + halfAdvance) >> 16);
}

// The run's constants for 32 samples: places 0-15 and, for the second sixteen, places
// 16-31 of a shared window or its own places 0-15. Held by value, so that they stay in
// registers.
struct RunConstants {
    PlaceConstants Lower;
    PlaceConstants Upper;
    __m256i Offsets;
    __m256i Gain;
    uint32_t HalfAdvance;
};

// 32 samples from p, only those lanes that `keep` has set.
template <bool SharedWindow>
__attribute__((target("avx2"))) inline void AddTurnOf32(int16_t* mix, uint32_t p,
                                                        const int16_t* keep, const uint8_t* values,
                                                        const RunConstants& run) {
    const __m256i firstWindow = WindowAt(values + (p >> 16), run.Offsets);
    const __m256i secondWindow =
        SharedWindow
            ? firstWindow
            : WindowAt(values + SecondEntry<SharedWindow>(p, run.HalfAdvance), run.Offsets);
    const uint32_t upperStart = SharedWindow ? 0 : run.HalfAdvance;
    const __m256i lower = Contributions(firstWindow, FlippedFraction(p), run.Lower, run.Gain);
    const __m256i upper =
        Contributions(secondWindow, FlippedFraction(p + upperStart), run.Upper, run.Gain);
    const auto* mask = reinterpret_cast<const __m256i*>(keep);
    AddTo(mix, _mm256_and_si256(_mm256_loadu_si256(mask), lower));
    AddTo(mix + 16, _mm256_and_si256(_mm256_loadu_si256(mask + 1), upper));
}

// A run of 32 or more, each window serving WindowSamples output samples (64, 32, or 16
// with two windows a turn): mixes all of it, or nothing when its last window is not
// readable, which leaves the run to the forms that check each window.
template <uint32_t WindowSamples>
__attribute__((target("avx2"))) uint32_t DoubleWindowGroups(int16_t* mix, uint32_t n,
                                                            uint32_t& position, uint32_t step,
                                                            const uint8_t* values,
                                                            uint32_t readable, uint8_t offset,
                                                            uint8_t volume) {
    constexpr bool SharedWindow = WindowSamples > 16;
    // Every window lies at or before the one of the run's last 32 (or, with a window to
    // each sixteen, 16) samples, so one check serves the whole run.
    constexpr uint32_t lastWindowBack = SharedWindow ? 32 : 16;
    const uint64_t lastWindow = (uint64_t{position} + uint64_t{n - lastWindowBack} * step) >> 16;
    if (lastWindow + DecodedRunPadding > readable) return 0;
    const auto* placeWords = reinterpret_cast<const __m256i*>(PlaceWords.data());
    const PlaceConstants places0 = ConstantsFor(_mm256_load_si256(placeWords), step);
    const uint32_t halfAdvance = 16 * step;
    // Places 16-31 of a shared window; the second group's own places 0-15 otherwise.
    const RunConstants run{
        places0, SharedWindow ? ConstantsFor(_mm256_load_si256(placeWords + 1), step) : places0,
        _mm256_set1_epi8(static_cast<char>(offset)), _mm256_set1_epi16(HighWordGain(volume)),
        halfAdvance};
    constexpr uint32_t turn = SharedWindow ? WindowSamples : 32;
    uint32_t p = position;
    int16_t* out = mix;
    int16_t* const end = mix + n;
    {
        // The fractions of the first sixteen and, with windows of their own, the second
        // sixteen of a turn.
        const __m256i advance = _mm256_set1_epi16(static_cast<short>((turn * step) & 0xFFFF));
        __m256i lowerFraction = FlippedFraction(p);
        __m256i upperFraction = FlippedFraction(p + halfAdvance);
        if constexpr (WindowSamples == 64) {
            const PlaceConstants places2 = ConstantsFor(_mm256_load_si256(placeWords + 2), step);
            const PlaceConstants places3 = ConstantsFor(_mm256_load_si256(placeWords + 3), step);
            for (uint32_t turns = n / 64; turns > 0; --turns, out += 64) {
                const __m256i window = WindowAt(values + (p >> 16), run.Offsets);
                AddTo(out, Contributions(window, lowerFraction, run.Lower, run.Gain));
                AddTo(out + 16, Contributions(window, lowerFraction, run.Upper, run.Gain));
                AddTo(out + 32, Contributions(window, lowerFraction, places2, run.Gain));
                AddTo(out + 48, Contributions(window, lowerFraction, places3, run.Gain));
                lowerFraction = _mm256_add_epi16(lowerFraction, advance);
                p += 64 * step;
            }
        } else {
            for (uint32_t turns = n / 32; turns > 0; --turns, out += 32) {
                const __m256i firstWindow = WindowAt(values + (p >> 16), run.Offsets);
                const __m256i secondWindow =
                    SharedWindow
                        ? firstWindow
                        : WindowAt(values + SecondEntry<false>(p, halfAdvance), run.Offsets);
                AddTo(out, Contributions(firstWindow, lowerFraction, run.Lower, run.Gain));
                AddTo(out + 16,
                      Contributions(secondWindow, SharedWindow ? lowerFraction : upperFraction,
                                    run.Upper, run.Gain));
                lowerFraction = _mm256_add_epi16(lowerFraction, advance);
                if constexpr (!SharedWindow)
                    upperFraction = _mm256_add_epi16(upperFraction, advance);
                p += 32 * step;
            }
        }
    }
    // Then 32 samples from the first 32 places, and the run's last samples in one more
    // turn that ends with the run, starting back among samples already mixed, whose
    // lanes add 0.
    if (WindowSamples == 64 && end - out >= 32) {
        AddTurnOf32<SharedWindow>(out, p, TailMaskWords.data() + 32, values, run);
        out += 32;
        p += 32 * step;
    }
    if (out != end) {
        const auto left = static_cast<uint32_t>(end - out);
        AddTurnOf32<SharedWindow>(end - 32, p - (32 - left) * step, TailMaskWords.data() + left,
                                  values, run);
        p += left * step;
    }
    position = p;
    return n;
}

// A run too short for a turn of 32: sixteen and eight samples from one window each,
// while their windows are readable.
__attribute__((target("avx2"))) uint32_t ShortWindowGroups(int16_t* mix, uint32_t n,
                                                           uint32_t& position, uint32_t step,
                                                           const uint8_t* values, uint32_t readable,
                                                           uint8_t offset, uint8_t volume) {
    const PlaceConstants places =
        ConstantsFor(_mm256_load_si256(reinterpret_cast<const __m256i*>(PlaceWords.data())), step);
    const __m256i offsets = _mm256_set1_epi8(static_cast<char>(offset));
    const __m256i gain = _mm256_set1_epi16(HighWordGain(volume));
    uint32_t p = position;
    uint32_t i = 0;
    for (const uint32_t group : {16u, 8u}) {
        const uint32_t first = p >> 16;
        if (i + group > n || first + DecodedRunPadding > readable) continue;
        const __m256i contributions =
            Contributions(WindowAt(values + first, offsets), FlippedFraction(p), places, gain);
        if (group == 16) {
            AddTo(mix + i, contributions);
        } else {
            auto* out = reinterpret_cast<__m128i*>(mix + i);
            _mm_storeu_si128(
                out, _mm_add_epi16(_mm_loadu_si128(out), _mm256_castsi256_si128(contributions)));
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
            n < 32 ? ShortWindowGroups(mix, n, p, step, values, readable, offset, volume)
            : step <= MaxLongWindowStep && n >= 64
                ? DoubleWindowGroups<64>(mix, n, p, step, values, readable, offset, volume)
            : step <= MaxSharedWindowStep
                ? DoubleWindowGroups<32>(mix, n, p, step, values, readable, offset, volume)
                : DoubleWindowGroups<16>(mix, n, p, step, values, readable, offset, volume);
        if (done == n) return p;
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
