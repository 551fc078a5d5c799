// The Viterbi pass: Cost[v] is the least squared error of any codes that end on running
// value v; each code's step takes the cheapest of the 16 values it can come from (v minus
// each delta, modulo 256) and remembers which code that was. Costs are kept relative to
// the cheapest value, so they stay small whatever the wave's length.
#include "authoring/wave_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "authoring/song_builder.h"

namespace vyx {
namespace {

constexpr int States = 256;
constexpr int32_t Unreached = 1 << 28;

int Signed(int value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value));
}

// Takes `code` for each value whose source is cheaper than its best so far.
void Relax(const int32_t* source, int32_t* best, uint8_t* from, int count, int code) {
    for (int i = 0; i < count; ++i) {
        const bool better = source[i] < best[i];
        best[i] = better ? source[i] : best[i];
        from[i] = better ? static_cast<uint8_t>(code) : from[i];
    }
}

}  // namespace

std::vector<uint8_t> EncodeWaveLookAhead(const std::vector<int8_t>& wave) {
    const size_t count = wave.size();
    std::vector<uint8_t> codes(count);
    if (count == 0) return codes;

    // The squared error of each running value against each target, in signed terms.
    std::array<std::array<int32_t, States>, 256> errorOf{};
    for (int target = -128; target < 128; ++target) {
        for (int v = 0; v < States; ++v) {
            const int d = Signed(v) - target;
            errorOf[target & 0xFF][v] = d * d;
        }
    }

    std::array<int32_t, States> cost;
    cost.fill(Unreached);
    cost[0] = 0;  // decoding starts from a running value of 0
    std::array<int32_t, States> next{};
    std::vector<std::array<uint8_t, States>> came(count);

    for (size_t n = 0; n < count; ++n) {
        next.fill(Unreached * 2);
        auto& from = came[n];
        for (int code = 0; code < 16; ++code) {
            // Value v is reached from v - delta: the cost array rotated by the delta, in
            // two straight runs so the loops vectorise.
            const int shift = BuilderNibbleDeltas[code] & 0xFF;
            Relax(cost.data(), next.data() + shift, from.data() + shift, States - shift, code);
            Relax(cost.data() + States - shift, next.data(), from.data(), shift, code);
        }
        const auto& error = errorOf[static_cast<uint8_t>(wave[n])];
        int32_t least = Unreached;
        for (int v = 0; v < States; ++v) {
            next[v] += error[v];
            least = std::min(least, next[v]);
        }
        for (int v = 0; v < States; ++v) cost[v] = std::min(next[v] - least, Unreached);
    }

    int v = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    for (size_t n = count; n-- > 0;) {
        const uint8_t code = came[n][v];
        codes[n] = code;
        v = (v - BuilderNibbleDeltas[code]) & 0xFF;
    }
    return codes;
}

uint64_t SquaredError(const std::vector<int8_t>& wave, const std::vector<uint8_t>& codes) {
    const std::vector<int8_t> decoded = DecodeCodes(codes);
    uint64_t sum = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const int d = i < decoded.size() ? decoded[i] - wave[i] : wave[i];
        sum += static_cast<uint64_t>(d * d);
    }
    return sum;
}

}  // namespace vyx
