// The look-ahead encoder: the least squared error that any codes can reach (checked
// against every code sequence of short waves), never worse than the greedy encoder and
// clearly better on the steep edges where greedy codes overshoot.
#include "authoring/wave_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "authoring/song_builder.h"

namespace vyx {
namespace {

// The least squared error over all 16^n code sequences of a short wave.
uint64_t LeastErrorOfAllCodes(const std::vector<int8_t>& wave) {
    uint64_t least = UINT64_MAX;
    // Four bits for each code, so four samples make 65536 paths. The count grows sixteenfold with
    // each sample, and at 16 samples the shift would no longer fit 64 bits.
    const size_t paths = size_t{1} << (4 * wave.size());
    std::vector<uint8_t> codes(wave.size());
    for (size_t path = 0; path < paths; ++path) {
        // Each path number is read as a row of 4-bit codes, lowest first: 0x21 gives the codes 1,
        // 2, 0, 0.
        for (size_t i = 0; i < wave.size(); ++i) codes[i] = (path >> (4 * i)) & 15;
        least = std::min(least, SquaredError(wave, codes));
    }
    return least;
}

TEST(WaveEncoder, ReachesTheLeastErrorOfAllCodes) {
    // Four samples each: short enough to try every path, and the failure message reads exactly
    // four.
    const std::vector<std::vector<int8_t>> waves = {
        {100, 100, 100, 100}, {-128, 127, -128, 127}, {3, 5, 7, 9},      {90, -90, 90, -90},
        {50, 0, 50, 0},       {-1, -3, -6, -10},      {127, -128, 0, 1}, {77, 77, -20, 33},
    };
    for (const auto& wave : waves) {
        const std::vector<uint8_t> codes = EncodeWaveLookAhead(wave);
        ASSERT_EQ(codes.size(), wave.size());
        // Compares errors and not codes, since different sequences can reach the same least error.
        EXPECT_EQ(SquaredError(wave, codes), LeastErrorOfAllCodes(wave))
            << int(wave[0]) << " " << int(wave[1]) << " " << int(wave[2]) << " " << int(wave[3]);
    }
}

std::vector<int8_t> Wave(size_t length, const std::function<double(double)>& shape) {
    std::vector<int8_t> wave(length);
    for (size_t i = 0; i < length; ++i) {
        // Rounds first and then limits to the int8_t range, so 127.6 becomes 128 and then 127. The
        // limits are long because std::clamp needs the type that lround returns.
        wave[i] = static_cast<int8_t>(std::clamp(std::lround(shape(double(i))), -128L, 127L));
    }
    return wave;
}

// An error of 0 counts as 1, which avoids a division by zero. A silent wave has no power and would
// give minus infinity.
double SnrDb(const std::vector<int8_t>& wave, uint64_t error) {
    double power = 0.0;
    for (int8_t v : wave) power += double(v) * v;
    return 10.0 * std::log10(power / std::max<double>(1.0, double(error)));
}

struct Shape {
    const char* Name;
    std::vector<int8_t> Wave;
    double LeastGainDb;  // at least this much better than greedy
};

TEST(WaveEncoder, IsNeverWorseThanGreedyAndBetterOnEdges) {
    constexpr double Tau = 2 * std::numbers::pi;
    uint32_t seed = 1;
    const Shape shapes[] = {
        {"square", Wave(4000, [](double i) { return std::fmod(i, 50) < 25 ? 100 : -100; }), 2.0},
        {"saw", Wave(4000, [](double i) { return std::fmod(i, 37) * 6.5 - 120; }), 2.0},
        {"pulse chord",
         Wave(4000,
              [](double i) {
                  // The comparison counts as 0 or 1, so the pulse is up for 8 samples in every 40.
                  // The sum stays within -80 and 80 and is never clipped.
                  return 60 * (std::fmod(i, 40) < 8) + 50 * std::sin(Tau * i / 23) - 30;
              }),
         1.5},
        {"noise",
         Wave(4000,
              [&seed](double) {
                  // The unsigned arithmetic wraps at 32 bits. The top byte, 0 to 255, less 128
                  // covers the int8_t range exactly.
                  seed = seed * 1664525u + 1013904223u;
                  return double(seed >> 24) - 128;
              }),
         2.0},
        {"slow sine", Wave(4000, [](double i) { return 120 * std::sin(Tau * i / 400); }), 0.0},
        {"silence", Wave(100, [](double) { return 0; }), 0.0},
    };
    for (const Shape& shape : shapes) {
        const uint64_t greedy = SquaredError(shape.Wave, EncodeWave(shape.Wave));
        const uint64_t ahead = SquaredError(shape.Wave, EncodeWaveLookAhead(shape.Wave));
        EXPECT_LE(ahead, greedy) << shape.Name;
        // The check above then requires the look-ahead error to be 0 too, so there is no gain left
        // to measure.
        if (greedy == 0) continue;
        // The wave's power cancels out, leaving ten times the logarithm of greedy over ahead: 2 dB
        // means at most about 63 percent of the greedy error.
        EXPECT_GE(SnrDb(shape.Wave, ahead) - SnrDb(shape.Wave, greedy), shape.LeastGainDb)
            << shape.Name << ": greedy error " << greedy << ", look-ahead error " << ahead;
    }
}

TEST(WaveEncoder, ReproducesAWaveOfTableStepsExactly) {
    // From 0: +64, -128, +1, -1, 0, +32, +64, +64, +32 (wrapping to -128), -1 (wrapping
    // to 127).
    const std::vector<int8_t> wave = {64, -64, -63, -64, -64, -32, 32, 96, -128, 127};
    EXPECT_EQ(SquaredError(wave, EncodeWaveLookAhead(wave)), 0u);
    // An empty wave must give an empty list of codes.
    EXPECT_TRUE(EncodeWaveLookAhead({}).empty());
}

}  // namespace
}  // namespace vyx
