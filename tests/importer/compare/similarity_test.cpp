// The similarity figures on music made in code: copies that any good player or a small
// change of rendering would give score high and are aligned by their onsets, with the
// pitch and tempo they were made with; other tunes, silence and nothing at all score low.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "importer/compare/compare.h"
#include "tests/importer/compare/synthetic_music.h"

namespace vyx {
namespace {

constexpr uint32_t Rate = 44100;
constexpr double Length = 6.0;

// Made at the first call and shared by the tests after that. It is const, so a test that changes
// samples works on a copy.
const MonoSound& Tune() {
    static const MonoSound tune =
        test::Synthesise(test::Melody(64, {2, 2, 1, -3, 4, -5, 7}, 0.25, 23), Length, Rate);
    return tune;
}

// Straight-line interpolation between neighbouring samples. From 44100 to 22050 Hz, output 5 reads
// position 10 exactly; to 48000 Hz, output 1 reads position 0.919, which is 8 % of sample 0 and 92
// % of sample 1. After the last sample the sound counts as zero. The count is rounded down, which
// keeps k inside the input.
MonoSound Resampled(const MonoSound& sound, uint32_t rateHz) {
    MonoSound out;
    out.RateHz = rateHz;
    const size_t count = sound.Samples.size() * rateHz / sound.RateHz;
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * sound.RateHz / rateHz;
        const size_t k = static_cast<size_t>(at);
        const double f = at - k;
        const float next = k + 1 < sound.Samples.size() ? sound.Samples[k + 1] : 0.0f;
        out.Samples.push_back(static_cast<float>(sound.Samples[k] * (1 - f) + next * f));
    }
    return out;
}

// A positive shift puts silence in front, a negative one cuts the start off, and zero changes
// nothing. Part samples are dropped: 0.037 s at 44100 Hz is 1631.7, so 1631 samples. A cut must
// not be longer than the sound, or the erase would run past its end.
MonoSound Shifted(const MonoSound& sound, double seconds) {
    MonoSound out = sound;
    const auto count = static_cast<size_t>(std::abs(seconds) * sound.RateHz);
    if (seconds > 0) {
        out.Samples.insert(out.Samples.begin(), count, 0.0f);
    } else {
        out.Samples.erase(out.Samples.begin(), out.Samples.begin() + count);
    }
    return out;
}

// f is called once for each sample, from first to last. The hiss below depends on that order,
// because each of its values is made from the one before.
MonoSound Mapped(const MonoSound& sound, const std::function<float(float, size_t)>& f) {
    MonoSound out = sound;
    for (size_t i = 0; i < out.Samples.size(); ++i) out.Samples[i] = f(out.Samples[i], i);
    return out;
}

// Samples made at one rate played at another: everything higher and faster by their
// ratio, as a song whose steps were computed for 44,100 Hz sounds on a card at 43,478.
MonoSound PlayedAt(const MonoSound& sound, uint32_t rateHz) {
    MonoSound out = sound;
    // The samples stay as they are and only the label changes: the 264600 samples of a 6 s tune
    // last 6.086 s at 43478 Hz.
    out.RateHz = rateHz;
    return out;
}

// An octave is 1200 cents, so a ratio of 2 gives 1200 and 43478 / 44100 gives -24.6. The ratio
// must be above zero.
double Cents(double ratio) {
    return 1200.0 * std::log2(ratio);
}

// One way to copy the tune, with the figures it must give. The ratios are candidate to reference:
// a tempo above 1 is faster, a duration below 1 is shorter, and a positive offset is later. Make
// is a function so that the sound is built when its test runs and not when the suite is set up.
struct Copy {
    const char* Name;
    std::function<MonoSound()> Make;
    double OffsetSeconds;
    double DurationRatio;
    double OffsetTolerance = 0.003;  // a copy that drifts is lined up on the whole
    double PitchCents = 0.0;
    double TempoRatio = 1.0;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of Copy.
// Without it a failed case is shown as raw bytes.
void PrintTo(const Copy& copy, std::ostream* out) {
    *out << copy.Name;
}

class AlikeCopies : public testing::TestWithParam<Copy> {};

// The shared tune is the reference in each case. The limits on the scores are the same for all
// copies; only the offset, duration, pitch and tempo come from the case.
TEST_P(AlikeCopies, ScoreHighOnEveryFigureAndAreLinedUp) {
    const Similarity s = CompareSounds(Tune(), GetParam().Make());
    EXPECT_GE(s.Spectrum, 0.95);
    EXPECT_GE(s.Chroma, 0.95);
    EXPECT_GE(s.Loudness, 0.95);
    EXPECT_GE(s.Mean, 0.97) << FormatSimilarity(s);
    // The mean is the plain average of the three figures; the tolerance only leaves room for
    // rounding.
    EXPECT_NEAR(s.Mean, (s.Spectrum + s.Chroma + s.Loudness) / 3, 1e-12);
    EXPECT_NEAR(s.OffsetSeconds, GetParam().OffsetSeconds, GetParam().OffsetTolerance);
    EXPECT_NEAR(s.DurationRatio, GetParam().DurationRatio, 0.001);
    EXPECT_NEAR(s.PitchCents, GetParam().PitchCents, 1.0) << FormatSimilarity(s);
    EXPECT_NEAR(s.TempoRatio, GetParam().TempoRatio, 0.0005) << FormatSimilarity(s);
}

// The last argument names each case after its copy. GoogleTest needs these names to be unique and
// made of letters, digits or underscores, so a new copy cannot have a space or a dash in its name.
INSTANTIATE_TEST_SUITE_P(
    Similarity, AlikeCopies,
    testing::Values(
        Copy{"Itself", [] { return Tune(); }, 0.0, 1.0},
        Copy{"Later", [] { return Shifted(Tune(), 0.037); }, 0.037, 1 + 0.037 / Length},
        Copy{"Earlier", [] { return Shifted(Tune(), -0.120); }, -0.120, 1 - 0.120 / Length},
        Copy{"Quieter", [] { return Mapped(Tune(), [](float v, size_t) { return v / 10; }); }, 0.0,
             1.0},
        Copy{"EightBit",
             [] {
                 // Rounds to steps of 1/128, as 8-bit samples would: 0.3 becomes 38/128, about
                 // 0.297.
                 return Mapped(Tune(), [](float v, size_t) { return std::round(v * 128) / 128; });
             },
             0.0, 1.0},
        Copy{"WithHiss",
             [] {
                 // The generator starts at 7 inside Make, so the hiss is the same on each run.
                 uint32_t n = 7;
                 return Mapped(Tune(), [&n](float v, size_t) {
                     // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
                     n = n * 1664525u + 1013904223u;
                     // The top 24 bits fit a float exactly. Divided by 2^24 and moved down by a
                     // half they give a hiss between -0.0015 and 0.0015.
                     return v + 0.003f * ((n >> 8) / float(1 << 24) - 0.5f);
                 });
             },
             0.0, 1.0},
        Copy{"At48000Hz", [] { return Resampled(Tune(), 48000); }, 0.0, 1.0},
        Copy{"At22050Hz", [] { return Resampled(Tune(), 22050); }, 0.0, 1.0},
        Copy{"At11025HzAndLater", [] { return Shifted(Resampled(Tune(), 11025), 0.25); }, 0.25,
             1 + 0.25 / Length},
        Copy{"APercentFaster",
             [] {
                 // Resampled to fewer samples but played at the same rate.
                 MonoSound faster = Resampled(Tune(), 43659);
                 // 43659 samples for each second of the tune, played at 44100 a second, last 0.99
                 // of the time and sound 17.4 cents higher. Over 6 s the copy gets 60 ms ahead,
                 // hence the wide offset tolerance of 0.06.
                 faster.RateHz = Rate;
                 return faster;
             },
             0.0, 43659.0 / Rate, 0.06, Cents(Rate / 43659.0), Rate / 43659.0},
        Copy{"FirstHalf",
             [] {
                 MonoSound half = Tune();
                 // The scores must stay high although half the tune is missing: the lost part
                 // shows in the duration ratio of 0.5, not in the figures for the part that is
                 // there.
                 half.Samples.resize(half.Samples.size() / 2);
                 return half;
             },
             0.0, 0.5}),
    [](const auto& suite_case) { return std::string(suite_case.param.Name); });

// Notes of 0.375 s against 0.25 s start together only every 0.75 s, so the rhythm differs as well
// as the pitch.
TEST(Similarity, AnotherTuneScoresLow) {
    const MonoSound other =
        test::Synthesise(test::Melody(57, {5, -2, 3, 3, -7, 1}, 0.375, 16), Length, Rate, 0.75);
    const Similarity s = CompareSounds(Tune(), other);
    EXPECT_LT(s.Mean, 0.6) << FormatSimilarity(s);
    EXPECT_LT(s.Loudness, 0.5) << "other rhythm";
}

// Steps and note length are those of the reference and only the root moves, from 64 to 70.
// Loudness follows the rhythm and stays high, while chroma must tell the keys apart.
TEST(Similarity, TheSameRhythmInAnotherKeyDiffersInChroma) {
    const MonoSound moved =
        test::Synthesise(test::Melody(70, {2, 2, 1, -3, 4, -5, 7}, 0.25, 23), Length, Rate);
    const Similarity s = CompareSounds(Tune(), moved);
    EXPECT_GE(s.Loudness, 0.9) << FormatSimilarity(s);
    EXPECT_LT(s.Chroma, 0.6) << FormatSimilarity(s);
}

TEST(Similarity, SteadyTonesAgreeOnLoudness) {
    // Both are tones of about 440 Hz: 0.0627 radians a sample at 44100 Hz is the same pitch as
    // 0.1254 at 22050 Hz. They differ in level and rate, neither of which may lower the loudness
    // figure when nothing changes over time.
    MonoSound a{Rate, {}}, b{22050, {}};
    for (size_t i = 0; i < 3 * Rate; ++i) a.Samples.push_back(0.3f * std::sin(i * 0.0627f));
    for (size_t i = 0; i < 3 * 22050; ++i) b.Samples.push_back(0.5f * std::sin(i * 0.1254f));
    const Similarity s = CompareSounds(a, b);
    EXPECT_EQ(s.Loudness, 1.0) << FormatSimilarity(s);
    EXPECT_GE(s.Mean, 0.97) << FormatSimilarity(s);
    // A single frame has no changes either.
    a.Samples.resize(1100);
    EXPECT_EQ(CompareSounds(a, a).Mean, 1.0);
}

TEST(Similarity, SilenceAndNothingScoreZeroAgainstSound) {
    MonoSound silent = Tune();
    // The length is kept, so this pair differs in sound alone and not in duration.
    silent.Samples.assign(silent.Samples.size(), 0.0f);
    const MonoSound& tune = Tune();
    const MonoSound& silence = silent;
    const MonoSound nothing{Rate, {}};
    using Pair = std::pair<const MonoSound*, const MonoSound*>;
    for (const auto& [reference, candidate] : {Pair{&tune, &silence},
                                               {&silence, &tune},
                                               {&tune, &nothing},
                                               {&nothing, &tune},
                                               {&nothing, &nothing}}) {
        // The zeros are compared exactly, which also catches a NaN from dividing by the level of a
        // silent sound or the length of an empty one. Two empty sounds score 0, unlike two silent
        // ones, which score 1 below.
        const Similarity s = CompareSounds(*reference, *candidate);
        EXPECT_EQ(s.Mean, 0.0);
        EXPECT_EQ(s.Spectrum, 0.0);
        EXPECT_EQ(s.Chroma, 0.0);
        EXPECT_EQ(s.Loudness, 0.0);
    }
    EXPECT_EQ(CompareSounds(silence, silence).Mean, 1.0) << "nothing to tell them apart";
    EXPECT_EQ(CompareSounds(Tune(), nothing).DurationRatio, 0.0);
    // With no reference length the ratio is given as 0 instead of a division by zero.
    EXPECT_EQ(CompareSounds(nothing, Tune()).DurationRatio, 0.0) << "no reference length";
}

TEST(Similarity, PitchAndTempoReadTheCardsRateAndEachApart) {
    // Made for 44,100 Hz and played at the card's 43,478: 24.6 cents flat, 1.43 % slow.
    Similarity s = CompareSounds(Tune(), PlayedAt(Tune(), 43478));
    // A wrong playing rate moves pitch and tempo by the same ratio, 0.9859. The cases further down
    // move one and hold the other, to show that the two are measured separately.
    EXPECT_NEAR(s.PitchCents, Cents(43478.0 / Rate), 1.0) << FormatSimilarity(s);
    EXPECT_NEAR(s.TempoRatio, 43478.0 / Rate, 0.0005) << FormatSimilarity(s);
    // Out of step by 14 ms more each second, measured from 1.5 s to 4.5 s.
    EXPECT_NEAR(s.DriftSeconds, (4.5 - 1.5) * (Rate / 43478.0 - 1), 0.005) << FormatSimilarity(s);
    // A constant delay belongs to the offset. Drift is only the part of the delay that grows.
    EXPECT_LT(CompareSounds(Tune(), Shifted(Tune(), 0.037)).DriftSeconds, 0.002) << "late, but in step";
    // In time but 30 cents sharp, and in tune but 1 % slower.
    const auto melody = [](double noteSeconds) {
        return test::Melody(64, {2, 2, 1, -3, 4, -5, 7}, noteSeconds, 23);
    };
    s = CompareSounds(Tune(), test::Synthesise(melody(0.25), Length, Rate, 0.5, 30.0));
    EXPECT_NEAR(s.PitchCents, 30.0, 1.0) << FormatSimilarity(s);
    EXPECT_NEAR(s.TempoRatio, 1.0, 0.0005) << FormatSimilarity(s);
    // The note length, the total length and the 0.5 are all stretched by 1.01 while the root
    // stays, so the tempo ratio is 1 / 1.01, about 0.990, and the pitch does not move.
    s = CompareSounds(Tune(), test::Synthesise(melody(0.25 * 1.01), Length * 1.01, Rate, 0.5 * 1.01));
    EXPECT_NEAR(s.PitchCents, 0.0, 1.0) << FormatSimilarity(s);
    EXPECT_NEAR(s.TempoRatio, 1 / 1.01, 0.0005) << FormatSimilarity(s);
}

TEST(Similarity, TooShortForATempoSaysSo) {
    MonoSound shortTune = Tune();
    shortTune.Samples.resize(Rate / 2);
    // A tempo of 0 means that none could be measured, here from half a second of sound. Code that
    // reads the ratio must check for it before using it as a speed.
    EXPECT_EQ(CompareSounds(shortTune, shortTune).TempoRatio, 0.0);
}

TEST(Similarity, EachSecondHasItsFigure) {
    const Similarity same = CompareSounds(Tune(), Tune());
    // One figure for each second of the 6 s tune, so index 1 covers the time from 1 s to 2 s.
    ASSERT_EQ(same.PerSecond.size(), static_cast<size_t>(Length));
    for (double v : same.PerSecond) EXPECT_GE(v, 0.99);
    // The second half replaced by another tune: the first seconds stay high, the last low.
    MonoSound spliced = Tune();
    const MonoSound other =
        test::Synthesise(test::Melody(57, {5, -2, 3, 3, -7, 1}, 0.375, 16), Length, Rate, 0.75);
    // Sample 132300 is 3 s in. Both sounds have the same length and rate, so the copy ends exactly
    // at the end of the spliced one.
    std::copy(other.Samples.begin() + Rate * 3, other.Samples.end(), spliced.Samples.begin() + Rate * 3);
    const Similarity half = CompareSounds(Tune(), spliced);
    ASSERT_EQ(half.PerSecond.size(), static_cast<size_t>(Length));
    // Seconds 1 and 4 lie in the middle of each half. Seconds 2 and 3 touch the splice and are
    // left unchecked.
    EXPECT_GE(half.PerSecond[1], 0.95);
    EXPECT_LT(half.PerSecond[4], 0.8);
}

TEST(Similarity, SummaryLineCarriesEveryFigure) {
    // The values are given by position, so the order of the fields in Similarity matters here:
    // 0.98117 is printed as the similarity and 1.0004 as the duration. The rest are set by name,
    // and the drift of 0.0184 s is printed as 18 ms.
    Similarity s{0.9744, 0.9911, 0.978, 0.98117, 1.0004, 0.0};
    s.PitchCents = -24.63;
    s.TempoRatio = 0.98589;
    s.DriftSeconds = 0.0184;
    EXPECT_EQ(FormatSimilarity(s),
              "similarity 0.981 (spectrum 0.974, chroma 0.991, loudness 0.978), pitch -24.6 cents, "
              "tempo 0.9859, duration 1.000, drift 18 ms");
}

}  // namespace
}  // namespace vyx
