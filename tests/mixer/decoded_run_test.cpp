// The innermost run against the formula written out, in each of its forms that the
// processor offers, alone and as the table chains them: every volume, steps either side
// of each form's limit as the table states it, every kind of fraction, runs either side
// of each form's shortest, long and short enough to end in each form, and tables whose
// readable end cuts a run short of its windows; nothing outside a run's mix is touched;
// and the run of values at step 1.0.
#include "player/mixer/decoded_run.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "player/mixer/voice_rule.h"

namespace vyx {
namespace {

// Runs n output samples from p in every form over a mix with guard samples on both
// sides, and checks the sums against the formula, the guards, and the end position.
// Under AddressSanitizer the guards may not even be read.
void ExpectEveryFormAddsTheFormula(uint32_t n, uint32_t p, uint32_t step,
                                   const std::vector<uint8_t>& values, uint8_t offset,
                                   uint8_t volume, std::mt19937& rng, const std::string& where) {
    constexpr uint32_t guard = 40;
    std::vector<int16_t> mix(n + 2 * guard);
    for (int16_t& m : mix) m = static_cast<int16_t>(rng());
    std::vector<int16_t> want = mix;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t r = values[(p + i * step) >> 16] + offset;
        want[guard + i] = static_cast<int16_t>(
            want[guard + i] + rule::Contribution(static_cast<int8_t>(r), volume));
    }
    // Each form alone (what it leaves goes to the plain loop), then the chains of forms
    // up to each feature.
    auto check = [&](const std::string& form, auto run) {
        std::vector<int16_t> got = mix;
        ASAN_POISON_MEMORY_REGION(got.data(), guard * sizeof(int16_t));
        ASAN_POISON_MEMORY_REGION(got.data() + guard + n, guard * sizeof(int16_t));
        const uint32_t end = run(got.data() + guard);
        ASAN_UNPOISON_MEMORY_REGION(got.data(), got.size() * sizeof(int16_t));
        ASSERT_EQ(end, p + n * step) << where << " " << form;
        ASSERT_EQ(got, want) << where << " " << form;
    };
    const auto readable = static_cast<uint32_t>(values.size());
    for (const DecodedRunForm& form : DecodedRunForms()) {
        if (form.Needs > BestSimdFeature()) continue;
        check(form.Name, [&](int16_t* out) {
            return AddDecodedRunInForm(form, out, n, p, step, values.data(), readable, offset,
                                       volume);
        });
    }
    for (const SimdFeature most : {SimdFeature::None, SimdFeature::Simd128, SimdFeature::Avx2}) {
        check("up to feature " + std::to_string(static_cast<int>(most)), [&](int16_t* out) {
            return AddDecodedRunUpTo(most, out, n, p, step, values.data(), readable, offset,
                                     volume);
        });
    }
}

// Steps and run lengths either side of every form's limits, as the table states them,
// and a few beyond all of them.
std::vector<uint32_t> StepsAroundTheLimits() {
    std::vector<uint32_t> steps = {1, 0x2F00, 0x7BCD, 0xFFFF, 0x2C000, 0x50000};
    for (const DecodedRunForm& form : DecodedRunForms()) {
        if (form.MaxStep == 0xFFFFFFFF) continue;
        steps.insert(steps.end(), {form.MaxStep - 1, form.MaxStep, form.MaxStep + 1});
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

std::vector<uint32_t> LengthsAroundTheShortest() {
    std::vector<uint32_t> lengths;
    for (const DecodedRunForm& form : DecodedRunForms()) {
        const uint32_t shortest = form.ShortestRun;
        for (const uint32_t k : {0u, 1u, 2u}) {
            lengths.insert(lengths.end(), {shortest + k, 2 * shortest + k});
            if (shortest > k) lengths.push_back(shortest - k - 1);
        }
    }
    return lengths;
}

TEST(DecodedRun, EveryFormAddsWhatTheFormulaGives) {
    const std::vector<uint32_t> lengths = LengthsAroundTheShortest();
    std::mt19937 rng(11);
    for (const uint32_t step : StepsAroundTheLimits()) {
        for (int round = 0; round < 200; ++round) {
            const uint32_t n = round < static_cast<int>(lengths.size()) ? lengths[round]
                               : rng() % 4 == 0                        ? rng() % 40
                                                                       : rng() % 700;
            const uint32_t fraction = rng() % 3 == 0 ? 0xFFFF * (rng() % 2) : rng() & 0xFFFF;
            const uint32_t start = rng() % 50;
            const uint32_t p = start << 16 | fraction;
            const uint64_t last = (uint64_t{p} + uint64_t{n} * step) >> 16;
            // Readable up to just past the last position, or with the padding the
            // windows want, or anything in between.
            const uint32_t tight = static_cast<uint32_t>(last) + 1;
            const uint32_t readable = tight + rng() % (2 * DecodedRunPadding);
            std::vector<uint8_t> values(readable);
            for (uint8_t& v : values) v = static_cast<uint8_t>(rng());
            const auto offset = static_cast<uint8_t>(rng());
            const auto volume = static_cast<uint8_t>(rng() % 16);
            ExpectEveryFormAddsTheFormula(n, p, step, values, offset, volume, rng,
                                          "step " + std::to_string(step) + " round " +
                                              std::to_string(round) + " n " + std::to_string(n));
        }
    }
}

// Runs of 8 to 100 samples, from the short forms to those whose last turn starts back
// among samples already mixed, at the steps where the forms change, with the table ending anywhere from the run's
// last position to past its last window, early in the table or at the top of the
// position range, at every offset and volume.
TEST(DecodedRun, LongRunsEndWithinTheMixAndTheTable) {
    std::mt19937 rng(13);
    std::vector<uint8_t> noise(0x10000 + 4 * DecodedRunPadding);
    for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
    uint32_t combination = 0;
    for (const uint32_t step : StepsAroundTheLimits()) {
        if (step > 0x30000) continue;
        for (uint32_t n = 8; n <= 100; ++n) {
            for (uint8_t volume = 0; volume < 16; ++volume, ++combination) {
                const auto offset = static_cast<uint8_t>(combination * 7);
                const uint32_t fraction =
                    combination % 5 == 0 ? 0xFFFF * (combination % 2) : rng() & 0xFFFF;
                const uint32_t span =
                    static_cast<uint32_t>((uint64_t{fraction} + uint64_t{n - 1} * step) >> 16);
                const bool high = combination % 8 == 0;
                const uint32_t start = high ? 0xFFFF - span : rng() % 40;
                const uint32_t p = start << 16 | fraction;
                const uint32_t readable = start + span + 1 + rng() % (2 * DecodedRunPadding);
                const std::vector<uint8_t> values(noise.begin(), noise.begin() + readable);
                ExpectEveryFormAddsTheFormula(
                    n, p, step, values, offset, volume, rng,
                    "step " + std::to_string(step) + " n " + std::to_string(n) + " start " +
                        std::to_string(start) + " readable " + std::to_string(readable));
            }
        }
    }
}

// A value run reads only its own n entries, so each table here ends with the run.
TEST(ValueRun, EveryFormAddsWhatTheFormulaGives) {
    std::mt19937 rng(12);
    for (int round = 0; round < 400; ++round) {
        const uint32_t n = rng() % 4 == 0 ? rng() % 40 : rng() % 700;
        std::vector<uint8_t> values(n);
        for (uint8_t& v : values) v = static_cast<uint8_t>(rng());
        const auto offset = static_cast<uint8_t>(rng());
        const auto volume = static_cast<uint8_t>(rng() % 16);
        std::vector<int16_t> mix(n);
        for (int16_t& m : mix) m = static_cast<int16_t>(rng());
        std::vector<int16_t> want = mix;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t r = values[i] + offset;
            want[i] = static_cast<int16_t>(
                want[i] + rule::Contribution(static_cast<int8_t>(r), volume));
        }
        for (const SimdFeature most : {SimdFeature::None, SimdFeature::Avx2}) {
            std::vector<int16_t> got = mix;
            AddValueRunUpTo(most, got.data(), n, values.data(), offset, volume);
            ASSERT_EQ(got, want) << "feature " << static_cast<int>(most) << " round " << round;
        }
    }
}

}  // namespace
}  // namespace vyx
