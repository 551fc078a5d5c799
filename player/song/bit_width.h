// Field widths of the pattern bit stream: a field that holds the values 0..n-1 takes
// as many bits as n-1 needs, and none when there is only one value (or none).
#pragma once

#include <array>
#include <cstdint>

namespace vyx {

constexpr uint8_t BitsForValues(unsigned n) {
    uint8_t bits = 0;
    for (unsigned largest = n > 0 ? n - 1 : 0; largest != 0; largest >>= 1) ++bits;
    return bits;
}

constexpr std::array<uint8_t, 257> MakeBitWidthTable() {
    std::array<uint8_t, 257> table{};
    for (unsigned n = 0; n < table.size(); ++n) table[n] = BitsForValues(n);
    return table;
}

}  // namespace vyx
