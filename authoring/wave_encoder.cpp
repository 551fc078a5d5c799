// The Viterbi pass. The states of step n are the running values t + k for the wave's
// value t at n and k from -Reach to Reach; Cost[k] is the least squared error of any
// codes that end on that value. From value t + k a code with delta d reaches
// t + k + d, which is state k + d - (t' - t) of the next step (differences modulo 256),
// so each code relaxes one straight run of the next step's states: loops that vectorise.
// Each state keeps the code it was reached by, for the way back. Costs are kept relative
// to the cheapest state, so they stay small whatever the wave's length.
#include "authoring/wave_encoder.h"

#include <algorithm>
#include <array>

#include "authoring/song_builder.h"

namespace vyx {
namespace {

constexpr int Reach = 64;
constexpr int Span = 2 * Reach + 1;
constexpr int32_t Unreached = 1 << 28;

int Signed(int value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value));
}

// Squared error of state k (value t + k, wrapping round as the decoder does) for each
// wave value t.
using ErrorTable = std::array<std::array<int32_t, Span>, 256>;
const ErrorTable& Errors() {
    static const ErrorTable table = [] {
        ErrorTable t{};
        for (int target = -128; target < 128; ++target) {
            for (int k = -Reach; k <= Reach; ++k) {
                const int d = Signed(target + k) - target;
                t[target & 0xFF][k + Reach] = d * d;
            }
        }
        return t;
    }();
    return table;
}

// The state change that `code` makes between two steps whose wave values differ by
// `rise`: from state k it leads to state k + Shift.
int Shift(int code, int rise) {
    return Signed(BuilderNibbleDeltas[code] - rise);
}

// Takes `code` for each state whose source is cheaper than its best so far.
void Relax(const int32_t* source, int32_t* best, uint8_t* from, int count, uint8_t code) {
    for (int i = 0; i < count; ++i) {
        const bool better = source[i] < best[i];
        best[i] = better ? source[i] : best[i];
        from[i] = better ? code : from[i];
    }
}

}  // namespace

std::vector<uint8_t> EncodeWaveLookAhead(const std::vector<int8_t>& wave) {
    const size_t count = wave.size();
    std::vector<uint8_t> codes(count);
    if (count == 0) return codes;
    const ErrorTable& errors = Errors();
    std::vector<std::array<uint8_t, Span>> came(count);
    std::array<int32_t, Span> cost, next;

    // The first code starts from a running value of 0.
    cost.fill(Unreached);
    for (int code = 0; code < 16; ++code) {
        const int k = Shift(code, wave[0]);
        if (k < -Reach || k > Reach) continue;
        const int32_t error = errors[static_cast<uint8_t>(wave[0])][k + Reach];
        if (error < cost[k + Reach]) {
            cost[k + Reach] = error;
            came[0][k + Reach] = static_cast<uint8_t>(code);
        }
    }

    for (size_t n = 1; n < count; ++n) {
        const int rise = Signed(wave[n] - wave[n - 1]);
        next.fill(Unreached * 2);
        uint8_t* from = came[n].data();
        for (int code = 0; code < 16; ++code) {
            const int shift = Shift(code, rise);
            const int first = std::max(-Reach, -Reach - shift);
            const int last = std::min(Reach, Reach - shift);
            if (first > last) continue;
            Relax(cost.data() + first + Reach, next.data() + first + shift + Reach,
                  from + first + shift + Reach, last - first + 1, static_cast<uint8_t>(code));
        }
        const auto& error = errors[static_cast<uint8_t>(wave[n])];
        int32_t least = Unreached;
        for (int k = 0; k < Span; ++k) {
            next[k] += error[k];
            least = std::min(least, next[k]);
        }
        for (int k = 0; k < Span; ++k) cost[k] = std::min(next[k] - least, Unreached);
    }

    int k = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin()) - Reach;
    for (size_t n = count; n-- > 0;) {
        const uint8_t code = came[n][k + Reach];
        codes[n] = code;
        if (n > 0) k -= Shift(code, Signed(wave[n] - wave[n - 1]));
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
