// The innermost loop of both voices: a run of output samples whose running values all
// come from one prepared table. Output sample i is taken at position p + i x step and
// adds the contribution of values[(p + i x step) >> 16] + offset (as a byte) at the
// given volume index.
//
// Two forms give the same sums: a plain loop through the widened contribution table,
// and, on x86 processors with SSSE3, groups of output samples at a time: their running
// values are picked out of a 16-byte window of the table with one byte shuffle, and
// the contribution formula is applied to all of them at once. A window serves sixteen
// output samples at steps up to 1.0 and eight up to about 2.14; it needs 16 readable
// entries from the first. With AVX2, one window serves 64 output samples at steps up
// to about 0.24 and 32 up to about 0.48, two serve 32 up to 1.0, and a run of 32 or
// more ends with a turn that overlaps samples already mixed, adding 0 to them, so that
// nothing after its last sample is touched; a shorter run takes sixteen and eight from
// one window. Other groups take the plain loop.
#pragma once

#include <cstdint>

namespace vyx {

// Returns p + n x step (32-bit). `readable` is the number of entries of `values` that
// may be read; every position of the run must lie below it.
uint32_t AddDecodedRun(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                       uint32_t readable, uint8_t offset, uint8_t volume);

// The same with only some of the forms, so that a test can check each form on any
// processor that has it: all that the processor offers, those without AVX2, or the
// plain loop alone.
enum class DecodedRunForms { All, WithoutDoubleWindows, Plain };
uint32_t AddDecodedRunIn(DecodedRunForms forms, int16_t* mix, uint32_t n, uint32_t p,
                         uint32_t step, const uint8_t* values, uint32_t readable, uint8_t offset,
                         uint8_t volume);

// The same at step 1.0 from entry 0: output sample i adds the contribution of values[i]
// + offset. Only the n entries are read; on x86 processors with SSSE3 sixteen output
// samples are taken at a time.
void AddValueRun(int16_t* mix, uint32_t n, const uint8_t* values, uint8_t offset, uint8_t volume);
void AddValueRunIn(DecodedRunForms forms, int16_t* mix, uint32_t n, const uint8_t* values,
                   uint8_t offset, uint8_t volume);

// Entries to keep readable after a table's last used one so that every window of the
// fast form fits.
constexpr uint32_t DecodedRunPadding = 16;

}  // namespace vyx
