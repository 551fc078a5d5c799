// The innermost loop of both voices: a run of output samples whose running values all
// come from one prepared table. Output sample i is taken at position p + i x step and
// adds the contribution of values[(p + i x step) >> 16] + offset (as a byte) at the
// given volume index.
//
// Several forms give the same sums: a plain loop through the widened contribution
// table, and forms that take a group of output samples at a time, picking their running
// values out of a 16-byte window of the table with one byte shuffle and applying the
// contribution formula to all of them at once. A window serves W output samples from
// any fraction while 65535 + (W - 1) x step stays below 16 x 65536, and needs 16
// readable entries from its first. The 128-bit forms (x86 with SSSE3, WebAssembly with
// SIMD) take 32, 16 or 8 samples a window; the 256-bit forms (x86 with AVX2) 64, 32 or
// 16 a window, or 8 from each of two windows, and a run of 32 or more of them ends with
// a turn that overlaps samples already mixed, adding 0 to them, so that nothing after
// its last sample is touched. One table lists the forms with their limits; a run is
// offered to each in turn, and what one leaves goes on to the next.
#pragma once

#include <cstdint>
#include <span>

namespace vyx {

// Entries to keep readable after a table's last used one so that every window fits.
constexpr uint32_t DecodedRunPadding = 16;

// What a form needs of the processor, in increasing order.
enum class SimdFeature : uint8_t { None, Simd128, Avx2 };

struct DecodedRunForm {
    const char* Name;
    uint32_t MaxStep;      // the largest step it takes
    uint32_t ShortestRun;  // the fewest output samples it is offered
    SimdFeature Needs;
    // Mixes what it can of the run (whole turns, while their windows are readable) and
    // returns how many output samples that was, leaving p after them.
    uint32_t (*Mix)(int16_t* mix, uint32_t n, uint32_t& p, uint32_t step, const uint8_t* values,
                    uint32_t readable, uint8_t offset, uint8_t volume);
};

// The forms this build has, in the order a run is offered to them; the plain loop,
// which takes every run, is last.
std::span<const DecodedRunForm> DecodedRunForms();
// The most this processor offers of what the build has, asked once at start.
SimdFeature BestSimdFeature();

// Returns p + n x step (32-bit). `readable` is the number of entries of `values` that
// may be read; every position of the run must lie below it.
uint32_t AddDecodedRun(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                       uint32_t readable, uint8_t offset, uint8_t volume);

// The same with only the forms that need at most `most`, or with one form and the plain
// loop for what it leaves, so that a test can check each form on any processor that has
// it and a benchmark can compare them.
uint32_t AddDecodedRunUpTo(SimdFeature most, int16_t* mix, uint32_t n, uint32_t p, uint32_t step,
                           const uint8_t* values, uint32_t readable, uint8_t offset,
                           uint8_t volume);
uint32_t AddDecodedRunInForm(const DecodedRunForm& form, int16_t* mix, uint32_t n, uint32_t p,
                             uint32_t step, const uint8_t* values, uint32_t readable,
                             uint8_t offset, uint8_t volume);

// The same at step 1.0 from entry 0: output sample i adds the contribution of values[i]
// + offset. Only the n entries are read; with 128-bit forms sixteen output samples are
// taken at a time.
void AddValueRun(int16_t* mix, uint32_t n, const uint8_t* values, uint8_t offset, uint8_t volume);
void AddValueRunUpTo(SimdFeature most, int16_t* mix, uint32_t n, const uint8_t* values,
                     uint8_t offset, uint8_t volume);

}  // namespace vyx
