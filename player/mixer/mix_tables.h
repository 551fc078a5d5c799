// Constant tables of the channel mixer: the delta of each 4-bit sample code, the same
// deltas for both codes of a data byte at once, and the contribution of every running
// value at every volume index.
#pragma once

#include <array>
#include <cstdint>

namespace vyx {

constexpr std::array<int8_t, 16> NibbleDeltaTable = {0,    1,   2,   4,   8,  16, 32, 64,
                                                     -128, -64, -32, -16, -8, -4, -2, -1};

// Entry b: the delta of b's high nibble in the high byte, of its low nibble in the low
// byte, so one look-up gives both codes of a data byte.
constexpr std::array<uint16_t, 256> ByteDeltaTable = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto high = static_cast<uint8_t>(NibbleDeltaTable[b >> 4]);
        const auto low = static_cast<uint8_t>(NibbleDeltaTable[b & 15]);
        table[b] = static_cast<uint16_t>(high << 8 | low);
    }
    return table;
}();

constexpr int VolumeLevels = 16;

// What a voice adds to the mix for one output sample: floor(R x M / 2^(10 - v/2)) with
// M = 192 for even and 256 for odd volume indexes. Row v, column R as an unsigned byte.
constexpr std::array<std::array<int16_t, 256>, VolumeLevels> ContributionTable = [] {
    std::array<std::array<int16_t, 256>, VolumeLevels> table{};
    for (int v = 0; v < VolumeLevels; ++v) {
        for (int byte = 0; byte < 256; ++byte) {
            const int r = byte < 128 ? byte : byte - 256;
            const int x = r * 256;
            const int scaled = (v % 2 == 0) ? x - (x >> 2) : x;
            table[v][byte] = static_cast<int16_t>(scaled >> (10 - v / 2));
        }
    }
    return table;
}();

// The contribution table twice over, so that a running value and an offset (both bytes)
// can be added as plain integers and looked up without wrapping their sum: row v, entry
// i is ContributionTable[v][i mod 256], for i up to 511.
constexpr std::array<std::array<int16_t, 512>, VolumeLevels> WideContributionTable = [] {
    std::array<std::array<int16_t, 512>, VolumeLevels> table{};
    for (int v = 0; v < VolumeLevels; ++v) {
        for (int i = 0; i < 512; ++i) table[v][i] = ContributionTable[v][i & 255];
    }
    return table;
}();

}  // namespace vyx
