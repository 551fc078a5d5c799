// The plain, the 128-bit and the 256-bit forms of a decoded run, and the one table that
// chooses between them.
#include "player/mixer/decoded_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "player/mixer/mix_tables.h"

// The 128-bit forms are written once, in the compiler's vector types; only the byte
// shuffle (and, on x86, the high-word multiplication) is the processor's own. On x86 they
// need SSSE3, asked at run time; in WebAssembly, a build with SIMD. The 256-bit forms are
// x86 only, and left out of a build made without AVX2.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VYX_SIMD128_FORMS 1
#define VYX_SIMD128 __attribute__((target("ssse3")))
#if !defined(VYX_NO_AVX2)
#define VYX_AVX2_FORMS 1
#define VYX_AVX2 __attribute__((target("avx2")))
#endif
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define VYX_SIMD128_FORMS 1
#define VYX_SIMD128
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

uint32_t PlainForm(int16_t* mix, uint32_t n, uint32_t& p, uint32_t step, const uint8_t* values,
                   uint32_t, uint8_t offset, uint8_t volume) {
    p = PlainRun(mix, n, p, step, values, offset, volume);
    return n;
}

#if defined(VYX_SIMD128_FORMS) || defined(VYX_AVX2_FORMS)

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

// An output sample k places after a window's first lies at entry (f + k x step) >> 16
// of it, for the window's fraction f: that is k x step >> 16, plus one where f plus
// the low word of k x step carries. Both are fixed for the run. The byte shuffle picks
// each running value straight into the high byte of a word (R x 256), with a control
// whose low bytes have the top bit set and so give 0; the carry is one 16-bit
// comparison of f with the place's limit, whose -1, subtracted bytewise from the
// control, adds one to the entry and leaves the low byte above 0x7F. The carry happens
// when f lies above 65535 less the low word of k x step; compared as signed words, with
// the top bits flipped, that is above 32767 less it. The fraction is kept as words and
// advanced by the low word of a turn's advance; it wraps as the position's low word does.
//
// A window of 16 entries serves W output samples from any fraction while
// 65535 + (W - 1) x step stays below 16 x 65536.
constexpr uint32_t MaxStepFor(uint32_t windowSamples) {
    return (16u * 65536u - 65536u) / (windowSamples - 1);
}
// 32 zero words then 32 with every bit set: the W words from word 32 - W + r on keep
// the last r lanes of a turn of W.
alignas(32) constexpr std::array<int16_t, 64> TailMaskWords = [] {
    std::array<int16_t, 64> words{};
    for (int k = 32; k < 64; ++k) words[k] = -1;
    return words;
}();

static_assert(MaxStepFor(8) == 140434 && MaxStepFor(16) == 65536 && MaxStepFor(32) == 31710 &&
              MaxStepFor(64) == 15603);

#endif

#if defined(VYX_SIMD128_FORMS)

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int16_t Words8 __attribute__((vector_size(16)));
typedef uint32_t Dwords4 __attribute__((vector_size(16)));

// The low words of eight 32-bit lanes, in order.
VYX_SIMD128 __attribute__((always_inline)) inline Words8 LowWords(Dwords4 low, Dwords4 high) {
    return __builtin_shufflevector(reinterpret_cast<Words8>(low), reinterpret_cast<Words8>(high), 0,
                                   2, 4, 6, 8, 10, 12, 14);
}

VYX_SIMD128 __attribute__((always_inline)) inline Bytes16 LoadBytes(const uint8_t* at) {
    Bytes16 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

VYX_SIMD128 __attribute__((always_inline)) inline void AddWords(int16_t* mix, Words8 contributions) {
    Words8 v;
    std::memcpy(&v, mix, sizeof v);
    v += contributions;
    std::memcpy(mix, &v, sizeof v);
}

VYX_SIMD128 __attribute__((always_inline)) inline Bytes16 PickBytes(Bytes16 window, Bytes16 control) {
#if defined(__wasm_simd128__)
    return reinterpret_cast<Bytes16>(wasm_i8x16_swizzle(reinterpret_cast<v128_t>(window),
                                                        reinterpret_cast<v128_t>(control)));
#else
    return reinterpret_cast<Bytes16>(
        _mm_shuffle_epi8(reinterpret_cast<__m128i>(window), reinterpret_cast<__m128i>(control)));
#endif
}

// R x 256 in each word to its contribution at one volume.
struct Gain128 {
    Words8 HighWord;  // x86: the multiplier that keeps the high word
    int Shift = 0;    // elsewhere: R x M >> Shift, M = 192 (even volumes) or 256
    bool Even = false;
};

Gain128 GainFor(uint8_t volume) {
    Gain128 g;
    g.HighWord = Words8{} + HighWordGain(volume);
    g.Shift = 10 - volume / 2;
    g.Even = volume % 2 == 0;
    return g;
}

VYX_SIMD128 __attribute__((always_inline)) inline Words8 Scale(Words8 high, const Gain128& g) {
#if defined(__wasm_simd128__)
    // R x 256 less a quarter of it is R x 192, exactly.
    if (g.Even) high -= high >> 2;
    return high >> g.Shift;
#else
    return reinterpret_cast<Words8>(
        _mm_mulhi_epi16(reinterpret_cast<__m128i>(high), reinterpret_cast<__m128i>(g.HighWord)));
#endif
}

// Turns of W output samples from one window each, W / 8 registers of places a turn.
// When the window of the run's last W samples is readable, so are all the others, and
// the run ends with a turn that starts back among samples already mixed, whose lanes
// add 0; otherwise turns go on while their windows are readable. Returns how many
// output samples it mixed, and leaves p after them.
template <uint32_t Registers>
struct Setup128 {
    Words8 Control[Registers];
    Words8 Limits[Registers];
    Bytes16 Offsets;
    Gain128 Gain;
};

// One turn from the window at `at`; with Masked, only the lanes `keep` has set.
template <uint32_t Registers, bool Masked>
VYX_SIMD128 __attribute__((always_inline)) inline void WindowTurn128(
    int16_t* out, const uint8_t* at, Words8 fraction, const Setup128<Registers>& setup,
    const int16_t* keep) {
    const Bytes16 window = LoadBytes(at) + setup.Offsets;
    for (uint32_t r = 0; r < Registers; ++r) {
        const Words8 carries = reinterpret_cast<Words8>(fraction > setup.Limits[r]);
        const Bytes16 picks =
            reinterpret_cast<Bytes16>(setup.Control[r]) - reinterpret_cast<Bytes16>(carries);
        Words8 contributions =
            Scale(reinterpret_cast<Words8>(PickBytes(window, picks)), setup.Gain);
        if constexpr (Masked) {
            Words8 mask;
            std::memcpy(&mask, keep + 8 * r, sizeof mask);
            contributions &= mask;
        }
        AddWords(out + 8 * r, contributions);
    }
}

template <uint32_t W>
VYX_SIMD128 uint32_t Windows128(int16_t* mix, uint32_t n, uint32_t& position, uint32_t step,
                                const uint8_t* values, uint32_t readable, uint8_t offset,
                                uint8_t volume) {
    constexpr uint32_t Registers = W / 8;
    Setup128<Registers> setup;
    // k x step for the places of each register, four to a vector of 32-bit lanes, and
    // from it the control and limit words.
    const Dwords4 steps = Dwords4{} + step;
    Dwords4 along = Dwords4{0, 1, 2, 3} * steps;
    const Dwords4 fourSteps = steps * 4;
    for (uint32_t r = 0; r < Registers; ++r) {
        const Dwords4 upper = along + fourSteps;
        const Dwords4 lowControl = (along >> 16) << 8 | 0x80;
        const Dwords4 highControl = (upper >> 16) << 8 | 0x80;
        const Dwords4 lowLimit = 0x7FFF - (along & 0xFFFF);
        const Dwords4 highLimit = 0x7FFF - (upper & 0xFFFF);
        setup.Control[r] = LowWords(lowControl, highControl);
        setup.Limits[r] = LowWords(lowLimit, highLimit);
        along = upper + fourSteps;
    }
    setup.Offsets = Bytes16{} + offset;
    setup.Gain = GainFor(volume);
    const Words8 advance = Words8{} + static_cast<int16_t>((W * step) & 0xFFFF);
    const uint64_t lastWindow = (uint64_t{position} + uint64_t{n - W} * step) >> 16;
    const bool allReadable = lastWindow + DecodedRunPadding <= readable;
    uint32_t p = position;
    Words8 fraction = Words8{} + static_cast<int16_t>((p & 0xFFFF) ^ 0x8000);
    uint32_t i = 0;
    for (; i + W <= n; i += W) {
        if (!allReadable && (p >> 16) + DecodedRunPadding > readable) break;
        WindowTurn128<Registers, false>(mix + i, values + (p >> 16), fraction, setup, nullptr);
        fraction += advance;
        p += W * step;
    }
    if (allReadable && i < n) {
        const uint32_t left = n - i;
        const uint32_t at = p - (W - left) * step;
        WindowTurn128<Registers, true>(mix + n - W, values + (at >> 16),
                                       Words8{} + static_cast<int16_t>((at & 0xFFFF) ^ 0x8000),
                                       setup, TailMaskWords.data() + 32 - W + left);
        p += left * step;
        i = n;
    }
    position = p;
    return i;
}

// Sixteen output samples of a value run at a time; returns how many it mixed.
VYX_SIMD128 uint32_t Values128(int16_t* mix, uint32_t n, const uint8_t* values, uint8_t offset,
                               uint8_t volume) {
    const Bytes16 offsets = Bytes16{} + offset;
    const Bytes16 zero{};
    const Gain128 gain = GainFor(volume);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const Bytes16 running = LoadBytes(values + i) + offsets;
        const Bytes16 low = __builtin_shufflevector(zero, running, 0, 16, 1, 17, 2, 18, 3, 19, 4,
                                                    20, 5, 21, 6, 22, 7, 23);
        const Bytes16 high = __builtin_shufflevector(zero, running, 8, 24, 9, 25, 10, 26, 11, 27,
                                                     12, 28, 13, 29, 14, 30, 15, 31);
        AddWords(mix + i, Scale(reinterpret_cast<Words8>(low), gain));
        AddWords(mix + i + 8, Scale(reinterpret_cast<Words8>(high), gain));
    }
    return i;
}

#endif

#if defined(VYX_AVX2_FORMS)

// The same with 256-bit registers, from a window copied into both halves of a
// register, so that sixteen places land in order across the two halves. One window
// serves 64 output samples at steps up to about 0.24 and 32 up to about 0.48 (a shared
// window); above, each sixteen of a turn of 32 has its own window and fraction, and the
// same places 0-15.
// The places 0-63 as words.
alignas(32) constexpr std::array<int16_t, 64> PlaceWords = [] {
    std::array<int16_t, 64> words{};
    for (int k = 0; k < 64; ++k) words[k] = static_cast<int16_t>(k);
    return words;
}();


// For sixteen places: the shuffle control with each place's whole entry count in the
// high byte, and the fraction's limit above which the place moves on one more entry.
struct PlaceConstants {
    __m256i Control;
    __m256i Limits;
};

// k x step splits into words without a 32-bit lane: the whole entries are k times the
// step's whole part plus the high word of k times its low word.
VYX_AVX2 inline PlaceConstants ConstantsFor(__m256i places, uint32_t step) {
    const __m256i low = _mm256_set1_epi16(static_cast<short>(step & 0xFFFF));
    const __m256i whole = _mm256_add_epi16(
        _mm256_mulhi_epu16(places, low),
        _mm256_mullo_epi16(places, _mm256_set1_epi16(static_cast<short>(step >> 16))));
    return {_mm256_or_si256(_mm256_slli_epi16(whole, 8), _mm256_set1_epi16(0x80)),
            _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), _mm256_mullo_epi16(places, low))};
}

VYX_AVX2 inline __m256i FlippedFraction(uint32_t p) {
    return _mm256_set1_epi16(static_cast<short>((p & 0xFFFF) ^ 0x8000));
}

// The running values of 16 bytes from `at`, offset added, in both halves.
VYX_AVX2 inline __m256i WindowAt(const uint8_t* at, __m256i offsets) {
    return _mm256_add_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        offsets);
}

// Sixteen contributions in order. The comparison's -1, subtracted bytewise, adds one to
// the entry and leaves the low byte above 0x7F.
VYX_AVX2 inline __m256i Contributions(__m256i window, __m256i fraction,
                                                             const PlaceConstants& places,
                                                             __m256i gain) {
    const __m256i control =
        _mm256_sub_epi8(places.Control, _mm256_cmpgt_epi16(fraction, places.Limits));
    return _mm256_mulhi_epi16(_mm256_shuffle_epi8(window, control), gain);
}

VYX_AVX2 inline void AddTo(int16_t* mix, __m256i contributions) {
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
VYX_AVX2 inline void AddTurnOf32(int16_t* mix, uint32_t p,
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
VYX_AVX2 uint32_t DoubleWindowGroups(int16_t* mix, uint32_t n,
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
VYX_AVX2 uint32_t ShortWindowGroups(int16_t* mix, uint32_t n,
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


// Steps up to about 2.14, sixteen output samples a turn: the low half of the register
// from a window at the turn's first position, the high half from one at its ninth, the
// same places 0-7 in both, each half with its own fraction. Like the 128-bit forms, it
// ends with a masked turn when every window is readable.
VYX_AVX2 inline __m256i PairFraction(uint32_t p, uint32_t halfAdvance) {
    return _mm256_setr_m128i(_mm_set1_epi16(static_cast<short>((p & 0xFFFF) ^ 0x8000)),
                             _mm_set1_epi16(static_cast<short>(((p + halfAdvance) & 0xFFFF) ^ 0x8000)));
}

VYX_AVX2 inline __m256i PairWindow(const uint8_t* values, uint32_t p, uint32_t halfAdvance,
                                   __m256i offsets) {
    const auto* first = reinterpret_cast<const __m128i*>(values + (p >> 16));
    const auto* second = reinterpret_cast<const __m128i*>(values + SecondEntry<false>(p, halfAdvance));
    return _mm256_add_epi8(_mm256_setr_m128i(_mm_loadu_si128(first), _mm_loadu_si128(second)),
                           offsets);
}

VYX_AVX2 uint32_t PairWindowGroups(int16_t* mix, uint32_t n, uint32_t& position, uint32_t step,
                                   const uint8_t* values, uint32_t readable, uint8_t offset,
                                   uint8_t volume) {
    const __m256i places = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const PlaceConstants constants = ConstantsFor(places, step);
    const __m256i offsets = _mm256_set1_epi8(static_cast<char>(offset));
    const __m256i gain = _mm256_set1_epi16(HighWordGain(volume));
    const uint32_t halfAdvance = 8 * step;
    const uint64_t lastWindow = (uint64_t{position} + uint64_t{n - 8} * step) >> 16;
    const bool allReadable = lastWindow + DecodedRunPadding <= readable;
    uint32_t p = position;
    __m256i fraction = PairFraction(p, halfAdvance);
    const __m256i advance = _mm256_set1_epi16(static_cast<short>((16 * step) & 0xFFFF));
    uint32_t i = 0;
    if (allReadable) {
        // Two turns at a time, which do not wait on each other.
        const __m256i doubleAdvance = _mm256_add_epi16(advance, advance);
        __m256i nextFraction = _mm256_add_epi16(fraction, advance);
        for (; i + 32 <= n; i += 32) {
            const uint32_t next = p + 16 * step;
            AddTo(mix + i, Contributions(PairWindow(values, p, halfAdvance, offsets), fraction,
                                         constants, gain));
            AddTo(mix + i + 16, Contributions(PairWindow(values, next, halfAdvance, offsets),
                                              nextFraction, constants, gain));
            fraction = _mm256_add_epi16(fraction, doubleAdvance);
            nextFraction = _mm256_add_epi16(nextFraction, doubleAdvance);
            p += 32 * step;
        }
    }
    for (; i + 16 <= n; i += 16) {
        if (!allReadable && SecondEntry<false>(p, halfAdvance) + DecodedRunPadding > readable)
            break;
        AddTo(mix + i, Contributions(PairWindow(values, p, halfAdvance, offsets), fraction,
                                     constants, gain));
        fraction = _mm256_add_epi16(fraction, advance);
        p += 16 * step;
    }
    if (allReadable && i < n) {
        const uint32_t left = n - i;
        const uint32_t at = p - (16 - left) * step;
        const __m256i keep = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(TailMaskWords.data() + 16 + left));
        AddTo(mix + n - 16,
              _mm256_and_si256(keep, Contributions(PairWindow(values, at, halfAdvance, offsets),
                                                   PairFraction(at, halfAdvance), constants, gain)));
        p += left * step;
        i = n;
    }
    position = p;
    return i;
}

// 32 output samples of a value run at a time: each byte widened to a word, the offset
// added and the sum moved into the high byte, where only its low 8 bits stay.
VYX_AVX2 uint32_t Values256(int16_t* mix, uint32_t n, const uint8_t* values, uint8_t offset,
                            uint8_t volume) {
    const __m256i offsets = _mm256_set1_epi16(offset);
    const __m256i gain = _mm256_set1_epi16(HighWordGain(volume));
    auto scaled = [&](const uint8_t* at) VYX_AVX2 {
        const __m256i words =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        return _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_add_epi16(words, offsets), 8), gain);
    };
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        AddTo(mix + i, scaled(values + i));
        AddTo(mix + i + 16, scaled(values + i + 16));
    }
    return i;
}

#endif

bool ProcessorHas(SimdFeature feature) {
    switch (feature) {
        case SimdFeature::None:
            return true;
        case SimdFeature::Simd128:
#if defined(__wasm_simd128__)
            return true;
#elif defined(VYX_SIMD128_FORMS)
            // Its description is read first: static initialisers may run before the
            // run-time library's own.
            __builtin_cpu_init();
            return __builtin_cpu_supports("ssse3");
#else
            return false;
#endif
        case SimdFeature::Avx2:
#if defined(VYX_AVX2_FORMS)
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

// What the processor offers, asked once when the program starts rather than behind a
// guard on every run.
const SimdFeature BestFeatureAtStart = ProcessorHas(SimdFeature::Avx2)      ? SimdFeature::Avx2
                                       : ProcessorHas(SimdFeature::Simd128) ? SimdFeature::Simd128
                                                                            : SimdFeature::None;

// In the order they are tried; each takes what it can of the run and leaves the rest to
// those after it, the plain loop last.
constexpr DecodedRunForm FormTable[] = {
#if defined(VYX_AVX2_FORMS)
    {"256-bit, 64 a window", MaxStepFor(64), 64, SimdFeature::Avx2, DoubleWindowGroups<64>},
    {"256-bit, 32 a window", MaxStepFor(32), 32, SimdFeature::Avx2, DoubleWindowGroups<32>},
    {"256-bit, 16 a window", MaxStepFor(16), 32, SimdFeature::Avx2, DoubleWindowGroups<16>},
    {"256-bit, 16 and 8", MaxStepFor(16), 8, SimdFeature::Avx2, ShortWindowGroups},
    {"256-bit, 8 a window", MaxStepFor(8), 16, SimdFeature::Avx2, PairWindowGroups},
#endif
#if defined(VYX_SIMD128_FORMS)
    {"128-bit, 32 a window", MaxStepFor(32), 32, SimdFeature::Simd128, Windows128<32>},
    {"128-bit, 16 a window", MaxStepFor(16), 16, SimdFeature::Simd128, Windows128<16>},
    {"128-bit, 8 a window", MaxStepFor(8), 8, SimdFeature::Simd128, Windows128<8>},
#endif
    {"plain", 0xFFFFFFFF, 0, SimdFeature::None, PlainForm},
};

// The forms of the table that this processor has, in order, made once at start.
struct UsableForms {
    std::array<const DecodedRunForm*, std::size(FormTable)> Forms{};
    uint32_t Count = 0;
};

UsableForms FormsUpTo(SimdFeature most) {
    UsableForms usable;
    for (const DecodedRunForm& form : FormTable)
        if (form.Needs <= most) usable.Forms[usable.Count++] = &form;
    return usable;
}

const UsableForms ProcessorForms = FormsUpTo(BestFeatureAtStart);

// The same as AddThroughForms with every form the processor has, the table walked at
// compile time so that each form is a direct call, and the processor's features read
// once: the choice costs a few comparisons, as a looped voice makes it at every wrap.
template <size_t K = 0>
__attribute__((always_inline)) inline uint32_t ThroughFormTable(SimdFeature best, int16_t* mix,
                                                                uint32_t n, uint32_t p,
                                                                uint32_t step,
                                                                const uint8_t* values,
                                                                uint32_t readable, uint8_t offset,
                                                                uint8_t volume) {
    constexpr DecodedRunForm form = FormTable[K];
    if constexpr (K + 1 == std::size(FormTable)) {
        static_assert(form.Needs == SimdFeature::None && form.ShortestRun == 0 &&
                      form.MaxStep == 0xFFFFFFFF);
        return PlainRun(mix, n, p, step, values, offset, volume);
    } else {
        if (form.Needs <= best && step <= form.MaxStep && n >= form.ShortestRun) {
            const uint32_t done = form.Mix(mix, n, p, step, values, readable, offset, volume);
            if (done == n) return p;
            mix += done;
            n -= done;
        }
        return ThroughFormTable<K + 1>(best, mix, n, p, step, values, readable, offset, volume);
    }
}

uint32_t AddThroughForms(const UsableForms& usable, int16_t* mix, uint32_t n, uint32_t p,
                         uint32_t step, const uint8_t* values, uint32_t readable, uint8_t offset,
                         uint8_t volume) {
    for (uint32_t k = 0; k < usable.Count; ++k) {
        const DecodedRunForm& form = *usable.Forms[k];
        if (step > form.MaxStep || n < form.ShortestRun) continue;
        const uint32_t done = form.Mix(mix, n, p, step, values, readable, offset, volume);
        mix += done;
        n -= done;
        if (n == 0) break;
    }
    return p;
}

}  // namespace

std::span<const DecodedRunForm> DecodedRunForms() {
    return FormTable;
}

SimdFeature BestSimdFeature() {
    return BestFeatureAtStart;
}

uint32_t AddDecodedRunUpTo(SimdFeature most, int16_t* mix, uint32_t n, uint32_t p, uint32_t step,
                           const uint8_t* values, uint32_t readable, uint8_t offset,
                           uint8_t volume) {
    const UsableForms usable = FormsUpTo(std::min(most, BestFeatureAtStart));
    return AddThroughForms(usable, mix, n, p, step, values, readable, offset, volume);
}

uint32_t AddDecodedRunInForm(const DecodedRunForm& form, int16_t* mix, uint32_t n, uint32_t p,
                             uint32_t step, const uint8_t* values, uint32_t readable,
                             uint8_t offset, uint8_t volume) {
    uint32_t done = 0;
    if (form.Needs <= BestFeatureAtStart && step <= form.MaxStep && n >= form.ShortestRun)
        done = form.Mix(mix, n, p, step, values, readable, offset, volume);
    return PlainRun(mix + done, n - done, p, step, values, offset, volume);
}

uint32_t AddDecodedRun(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                       uint32_t readable, uint8_t offset, uint8_t volume) {
    return ThroughFormTable(BestFeatureAtStart, mix, n, p, step, values, readable, offset, volume);
}

void AddValueRunUpTo(SimdFeature most, int16_t* mix, uint32_t n, const uint8_t* values,
                     uint8_t offset, uint8_t volume) {
    uint32_t done = 0;
    most = std::min(most, BestFeatureAtStart);
#if defined(VYX_AVX2_FORMS)
    if (most >= SimdFeature::Avx2) done = Values256(mix, n, values, offset, volume);
#endif
#if defined(VYX_SIMD128_FORMS)
    if (most >= SimdFeature::Simd128)
        done += Values128(mix + done, n - done, values + done, offset, volume);
#endif
    const int16_t* gain = WideContributionTable[volume].data() + offset;
    for (uint32_t i = done; i < n; ++i) mix[i] = static_cast<int16_t>(mix[i] + gain[values[i]]);
}

void AddValueRun(int16_t* mix, uint32_t n, const uint8_t* values, uint8_t offset, uint8_t volume) {
    AddValueRunUpTo(SimdFeature::Avx2, mix, n, values, offset, volume);
}

}  // namespace vyx
