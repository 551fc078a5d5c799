// Encoding 8-bit sound into the format's 4-bit delta codes with look-ahead. Each code
// moves the running value by a power of two (or not at all), so a greedy encoder that
// takes the nearest value at every step overshoots on steep edges and then needs several
// codes to come back. This one searches every path: a Viterbi pass over the 256 running
// values keeps, for each value, the cheapest way to reach it, so the codes it returns
// have the least total squared error over the whole wave that any codes can have.
//
// Loops: the player goes back from the loop's end to LoopStart with the running value
// set to the sample's LoopValue. With LoopValue the true running value before LoopStart
// (TrueLoopValue, what SampleFromCodes writes by default), every pass through the loop
// decodes the same values as the first, so the least error over the wave is the least
// error of every pass; a different LoopValue would move every value of the loop. Give the
// wave as it should sound through one pass (ping-pong loops unrolled).
//
// Cost: 16 x 256 steps per code and 256 bytes of traceback per code; about half a
// microsecond per code in an optimised build.
#pragma once

#include <cstdint>
#include <vector>

namespace vyx {

std::vector<uint8_t> EncodeWaveLookAhead(const std::vector<int8_t>& wave);

// The sum of squared differences between a wave and the values its codes decode to.
uint64_t SquaredError(const std::vector<int8_t>& wave, const std::vector<uint8_t>& codes);

}  // namespace vyx
