// Encoding 8-bit sound into the format's 4-bit delta codes with look-ahead. Each code
// moves the running value by a power of two (or not at all), so a greedy encoder that
// takes the nearest value at every step overshoots on steep edges and then needs several
// codes to come back. This one weighs whole paths: a Viterbi pass keeps, for every
// running value within 64 of the wave, the cheapest way to reach it, and returns the
// codes of least total squared error among the paths that stay that close (a value
// further off costs 64 x 64 in that step alone; on the samples of real modules the
// result has the same error as a search of all 256 values, at more than twice its speed).
// It is never worse than the greedy codes: no value is further than 32 from one that a
// single code reaches, so the greedy path is among those searched.
//
// Loops: the player goes back from the loop's end to LoopStart with the running value
// set to the sample's LoopValue. With LoopValue the true running value before LoopStart
// (TrueLoopValue, what SampleFromCodes writes by default), every pass through the loop
// decodes the same values as the first, so the least error over the wave is the least
// error of every pass; a different LoopValue would move every value of the loop. Give the
// wave as it should sound through one pass (ping-pong loops unrolled).
//
// Cost: 16 x 129 steps per code and 129 bytes of traceback per code; about a
// microsecond per code in an optimised build on a busy machine.
#pragma once

#include <cstdint>
#include <vector>

namespace vyx {

std::vector<uint8_t> EncodeWaveLookAhead(const std::vector<int8_t>& wave);

// The sum of squared differences between a wave and the values its codes decode to.
uint64_t SquaredError(const std::vector<int8_t>& wave, const std::vector<uint8_t>& codes);

}  // namespace vyx
