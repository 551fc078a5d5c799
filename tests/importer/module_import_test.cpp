// Modules written byte by byte, each isolating an effect or a limit, through libxmp's
// player into captures and songs: what the capture records of each effect, and that every
// import loads in the player and keeps to the format's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "authoring/mix_rate.h"
#include "importer/compare/compare.h"
#include "importer/import.h"
#include "importer/module_capture.h"
#include "tests/importer/module_writers.h"
#include "tests/importer/song_checks.h"

namespace vyx::import {
namespace {

using test::ExpectLoads;
using test::ModCell;
using test::ModModule;
using test::ModPeriods;
using test::ModSample;

// The loop covers the whole 64-byte wave, so a note sounds until something stops it, and the
// effect cases can still read it at the later ticks of row 0.
ModSample Square(uint8_t volume = 64) {
    ModSample s;
    s.Name = "square";
    for (int i = 0; i < 64; ++i) s.Wave.push_back(i < 32 ? 90 : -90);
    s.LoopLength = 64;
    s.Volume = volume;
    return s;
}

// LoopLength stays 0, so a note ends when its frames run out. Pass an even count: Bytes() writes
// the length in words, and 5 frames would be announced as 2 words, or 4 bytes.
ModSample Tone(size_t frames) {
    ModSample s;
    s.Name = "tone";
    for (size_t i = 0; i < frames; ++i) s.Wave.push_back(static_cast<int8_t>(80 * std::sin(static_cast<double>(i) * 0.2)));
    return s;
}

// One pattern of a note on channel 0 at row 0 with the given effect, then silence.
ModModule OneNote(uint8_t effect, uint8_t param, ModSample sample = Square()) {
    ModModule m;
    m.Title = "effect";
    m.Samples = {std::move(sample)};
    const size_t p = m.AddPattern();
    m.At(p, 0, 0) = {428, 1, effect, param};
    m.Order = {0};
    return m;
}

Capture CaptureOf(const ModModule& m) {
    const std::vector<uint8_t> bytes = m.Bytes();
    CaptureResult r = CaptureModule(bytes.data(), bytes.size());
    EXPECT_TRUE(r.Value.has_value()) << r.Error;
    // EXPECT_TRUE does not stop the caller, so a failed capture comes back empty;
    // CapturedAndImported therefore asserts on TickCount() before it indexes any tick.
    return r.Value ? std::move(*r.Value) : Capture{};
}

// Imports, checks the song loads and, given a floor, that it sounds like the module by
// the comparison's mean (a wrong pitch shows in chroma, wrong timing in loudness).
ImportResult ExpectImports(const std::vector<uint8_t>& bytes, double similarityFloor = 0) {
    ImportOptions options;
    // A floor of 0 turns the comparison off, so the similarity fields are looked at only when a
    // caller asked for them.
    options.Compare = similarityFloor > 0;
    ImportResult r = ImportModule(bytes.data(), bytes.size(), options);
    EXPECT_TRUE(r.Ok) << r.Error;
    if (r.Ok) ExpectLoads(r.Song);
    if (options.Compare) {
        EXPECT_TRUE(r.SimilarityMean.has_value()) << r.Similarity.value_or("");
        // The fallback of 0 lies below any floor that gets here, so an absent mean fails this
        // check instead of reading an empty optional.
        EXPECT_GE(r.SimilarityMean.value_or(0), similarityFloor) << r.Similarity.value_or("");
    }
    return r;
}

// Ticks 0 to 5 are row 0 at the default speed of 6.
std::vector<const VoiceTick*> RowZero(const Capture& c) {
    std::vector<const VoiceTick*> ticks;
    // The pointers lead into the capture, which must outlive the returned list. A capture shorter
    // than six ticks gives a shorter list.
    for (size_t t = 0; t < 6 && t < c.TickCount(); ++t) ticks.push_back(&c.At(t, 0));
    return ticks;
}

struct EffectCase {
    const char* Name;
    uint8_t Effect;
    uint8_t Param;
    std::function<void(const Capture&)> Check;
};

const EffectCase EffectCases[] = {
    {"VolumeSlideDown", 0xA, 0x04,
     [](const Capture& c) {
         const auto r = RowZero(c);
         // The slide lowers the volume by 4 on each tick after the first: 64, 60, 56 and so on.
         // The comparison starts with tick 2 against tick 1.
         for (size_t t = 2; t < r.size(); ++t) EXPECT_LT(r[t]->Volume, r[t - 1]->Volume) << "tick " << t;
     }},
    {"NoteCut", 0xE, 0xC3,
     [](const Capture& c) {
         const auto r = RowZero(c);
         EXPECT_GT(r[2]->Volume, 0);
         EXPECT_EQ(r[3]->Volume, 0);
     }},
    {"NoteDelay", 0xE, 0xD3,
     [](const Capture& c) {
         for (size_t t = 0; t < 6; ++t) EXPECT_EQ(c.At(t, 0).Trigger, t == 3) << "tick " << t;
     }},
    {"Retrigger", 0xE, 0x93,
     [](const Capture& c) {
         // Parameter 0x93 is retrigger (9) every 3 ticks, so ticks 0 and 3 start the note and the
         // other four do not.
         for (size_t t = 0; t < 6; ++t) EXPECT_EQ(c.At(t, 0).Trigger, t % 3 == 0) << "tick " << t;
     }},
    {"SampleOffset", 0x9, 0x02,
     [](const Capture& c) {
         EXPECT_TRUE(c.At(0, 0).Trigger);
         // The offset counts in units of 256 frames: 2 x 256 = 512.
         EXPECT_EQ(c.At(0, 0).StartFrame, 512u);
     }},
    {"Arpeggio", 0x0, 0x47,
     [](const Capture& c) {
         const auto r = RowZero(c);
         // The parameter's two digits are semitones above the note, taken in turn by tick: 0, 4,
         // 7, then 0 again. The expected ratios are about 1.26 and 1.50.
         EXPECT_NEAR(r[1]->FrequencyHz / r[0]->FrequencyHz, std::exp2(4 / 12.0), 0.01);
         EXPECT_NEAR(r[2]->FrequencyHz / r[0]->FrequencyHz, std::exp2(7 / 12.0), 0.01);
         EXPECT_FLOAT_EQ(r[3]->FrequencyHz, r[0]->FrequencyHz);
     }},
    {"PortamentoUp", 0x1, 0x08,
     [](const Capture& c) {
         const auto r = RowZero(c);
         // Each slide takes 8 off the period, 428 to 420 to 412, and a smaller period is a higher
         // frequency.
         for (size_t t = 2; t < r.size(); ++t) EXPECT_GT(r[t]->FrequencyHz, r[t - 1]->FrequencyHz) << "tick " << t;
     }},
    {"Vibrato", 0x4, 0x8F,
     [](const Capture& c) {
         float low = 1e9f, high = 0;
         // 24 ticks are four rows at speed 6, while the effect stands on row 0 only, so the
         // extremes include the unmodulated pitch as well.
         for (size_t t = 0; t < 24; ++t) {
             low = std::min(low, c.At(t, 0).FrequencyHz);
             high = std::max(high, c.At(t, 0).FrequencyHz);
         }
         EXPECT_GT(high / low, 1.03f);
         EXPECT_LT(high / low, 1.3f);
     }},
    {"SpeedThree", 0xF, 0x03,
     [](const Capture& c) {
         // Effect F sets the speed for values below 0x20 and the tempo from 0x20 on. Three ticks a
         // row also put the start of row 1 at tick 3.
         EXPECT_EQ(c.TickCount(), 64u * 3);
         EXPECT_TRUE(c.RowStart[3]);
     }},
    {"TempoSixtyFour", 0xF, 0x40,
     [](const Capture& c) {
         // libxmp says 39,062 microseconds; the tick is 39,062.5.
         EXPECT_DOUBLE_EQ(c.TickSeconds[0], 2.5 / 64);
         EXPECT_NEAR(c.Seconds(), 64 * 6 * 2.5 / 64, 1e-9);
     }},
    {"PatternBreak", 0xD, 0x00,
     [](const Capture& c) { EXPECT_EQ(c.TickCount(), 6u); }},
    {"PatternLoop", 0xE, 0x60, [](const Capture&) {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in EffectCase's namespace;
// otherwise a failing case would be printed as raw bytes.
void PrintTo(const EffectCase& k, std::ostream* os) { *os << k.Name; }

class ModuleEffects : public ::testing::TestWithParam<EffectCase> {};

TEST_P(ModuleEffects, CapturedAndImported) {
    const EffectCase& k = GetParam();
    // The offset of 512 frames would lie far beyond the 64 frames of Square, so that case gets a
    // longer sample.
    ModModule m = OneNote(k.Effect, k.Param, k.Effect == 0x9 ? Tone(4000) : Square());
    if (std::string(k.Name) == "PatternLoop") {
        m.At(0, 1, 1) = {0, 0, 0xE, 0x62};  // rows 0 and 1 play three times
    }
    const Capture c = CaptureOf(m);
    ASSERT_GT(c.TickCount(), 0u);
    if (std::string(k.Name) == "PatternLoop") {
        // Two repeats of two rows add 4 rows to the 64, which makes 68 x 6 = 408 ticks.
        EXPECT_EQ(c.TickCount(), (64u + 4) * 6);
        EXPECT_TRUE(c.At(0, 0).Trigger);
        // Rows 0 and 1 take ticks 0 to 11, so the second pass starts the note again at tick 12.
        EXPECT_TRUE(c.At(12, 0).Trigger);
    }
    k.Check(c);
    // The pattern break leaves 6 ticks of 0.02 seconds, 0.12 in all, so that case is imported
    // without a comparison.
    ExpectImports(m.Bytes(), c.Seconds() > 1 ? 0.85 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleEffects, ::testing::ValuesIn(EffectCases),
                         [](const auto& test) { return std::string(test.param.Name); });

std::vector<int8_t> LongTone(size_t frames) {
    std::vector<int8_t> wave;
    for (size_t i = 0; i < frames; ++i) wave.push_back(static_cast<int8_t>(80 * std::sin(static_cast<double>(i) * 0.2)));
    return wave;
}

test::TrackerSample TrackerTone(uint32_t c4Hz, size_t frames = 40000) {
    test::TrackerSample s;
    s.Name = "tone";
    s.Wave = LongTone(frames);
    s.C4Hz = c4Hz;
    return s;
}

struct PitchCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Module;
    std::vector<double> ExpectedHz;  // per channel, from row 0 on
};

// The rate at which libxmp plays each voice's frames, for every way a format turns notes
// into rates: Amiga periods at the PAL clock (MOD) and at 8363 Hz (S3M, XM, IT), XM's
// and IT's linear frequencies, tunings per sample (S3M C4 speed, XM relative note and
// finetune, IT C5 speed). Long samples are measured as they move; short loops, which
// wrap within every tick, by a second run with long samples. At 122 BPM a tick
// is not a whole number of output samples, which is what libxmp mixes.
const PitchCase PitchCases[] = {
    {"ModPalLong",
     [] {
         ModModule m;
         ModSample tone;
         tone.Wave = LongTone(40000);
         m.Samples = {tone};
         m.AddPattern();
         m.At(0, 0, 0) = {428, 1, 0, 0};
         m.At(0, 0, 1) = {214, 1, 0, 0};
         m.At(0, 0, 2) = {320, 1, 0, 0};
         m.At(0, 0, 3) = {0, 0, 0xF, 122};
         m.Order = {0};
         return m.Bytes();
     },
     {8287.0, 16574.0, 8287.0 * std::exp2(5 / 12.0)}},  // libxmp plays periods as tempered notes
    {"ModPalShortLoop",
     [] {
         ModModule m = OneNote(0, 0);
         m.At(0, 0, 1) = {254, 1, 0, 0};
         m.At(0, 0, 3) = {0, 0, 0xF, 122};
         return m.Bytes();
     },
     {8287.0, 8287.0 * std::exp2(9 / 12.0)}},
    {"S3mAmigaPerSampleSpeeds",
     [] {
         test::S3mModule m;
         m.Tempo = 122;
         m.Samples = {TrackerTone(8363), TrackerTone(22050)};
         m.AddPattern();
         m.At(0, 0, 0) = {49, 1, 0, 0};  // C-4
         m.At(0, 0, 1) = {49, 2, 0, 0};
         m.At(0, 0, 2) = {58, 1, 0, 0};
         m.Order = {0};
         return m.Bytes();
     },
     {8363.0, 22050.0, 8363.0 * std::exp2(9 / 12.0)}},
    {"XmLinearTunings",
     [] {
         test::XmModule m;
         m.Tempo = 122;
         test::XmInstrument plain, tuned;
         plain.Wave = tuned.Wave = LongTone(40000);
         tuned.RelativeNote = 7;
         tuned.Finetune = 64;
         m.Instruments = {plain, tuned};
         m.AddPattern();
         m.At(0, 0, 0) = {49, 1, 0, 0, 0};  // C-4
         m.At(0, 0, 1) = {61, 1, 0, 0, 0};  // C-5
         m.At(0, 0, 2) = {49, 2, 0, 0, 0};
         m.Order = {0};
         return m.Bytes();
     },
     {8363.0, 16726.0, 8363.0 * std::exp2(7.5 / 12)}},
    {"XmAmiga",
     [] {
         test::XmModule m;
         m.Tempo = 122;
         m.LinearPeriods = false;
         test::XmInstrument plain;
         plain.Wave = LongTone(40000);
         m.Instruments = {plain};
         m.AddPattern();
         m.At(0, 0, 0) = {49, 1, 0, 0, 0};
         m.At(0, 0, 1) = {58, 1, 0, 0, 0};
         m.Order = {0};
         return m.Bytes();
     },
     {8363.0, 8363.0 * std::exp2(9 / 12.0)}},
    {"ItLinear",
     [] {
         test::ItModule m;
         m.Tempo = 122;
         // The third sample's note is cut inside its loop, where libxmp goes on reporting
         // the voice standing still: that is no measure of its rate.
         test::TrackerSample cut = TrackerTone(8363, 2000);
         cut.LoopStart = 500;
         cut.LoopEnd = 2000;
         m.Samples = {TrackerTone(44100, 100000), TrackerTone(8363), cut};
         m.AddPattern();
         m.At(0, 0, 0) = {61, 1, 0, 0};  // C-5
         m.At(0, 0, 1) = {68, 1, 0, 0};  // G-5
         m.At(0, 0, 2) = {61, 2, 0, 0};
         m.At(0, 0, 3) = {61, 3, 0, 0};
         m.At(0, 1, 3) = {254, 0, 0, 0};
         m.Order = {0};
         return m.Bytes();
     },
     {44100.0, 44100.0 * std::exp2(7 / 12.0), 8363.0, 8363.0}},
    {"ItAmiga",
     [] {
         test::ItModule m;
         m.Tempo = 122;
         m.LinearSlides = false;
         m.Samples = {TrackerTone(44100, 100000), TrackerTone(8363)};
         m.AddPattern();
         m.At(0, 0, 0) = {61, 1, 0, 0};
         m.At(0, 0, 1) = {68, 1, 0, 0};
         m.At(0, 0, 2) = {61, 2, 0, 0};
         m.Order = {0};
         return m.Bytes();
     },
     {44100.0, 44100.0 * std::exp2(7 / 12.0), 8363.0}},
    {"ItShortPingPong",  // no voice moves far enough to measure: a second run measures it
     [] {
         test::ItModule m;
         m.Tempo = 122;
         test::TrackerSample pingPong = TrackerTone(8363, 32);
         pingPong.LoopEnd = 32;
         pingPong.PingPong = true;
         m.Samples = {pingPong};
         m.AddPattern();
         m.At(0, 0, 0) = {61, 1, 0, 0};
         m.At(0, 0, 1) = {68, 1, 0, 0};
         m.Order = {0};
         return m.Bytes();
     },
     {8363.0, 8363.0 * std::exp2(7 / 12.0)}},
};

void PrintTo(const PitchCase& k, std::ostream* os) { *os << k.Name; }

class ModulePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(ModulePitch, WithinTwoCentsOfWhatLibxmpPlays) {
    const PitchCase& k = GetParam();
    const std::vector<uint8_t> bytes = k.Module();
    const CaptureResult r = CaptureModule(bytes.data(), bytes.size());
    ASSERT_TRUE(r.Value) << r.Error;
    const Capture& c = *r.Value;
    ASSERT_GE(c.TickCount(), 6u);
    for (size_t ch = 0; ch < k.ExpectedHz.size(); ++ch) {
        for (size_t t : {size_t{0}, size_t{5}}) {
            const double hz = c.At(t, static_cast<int>(ch)).FrequencyHz;
            ASSERT_GT(hz, 0) << "channel " << ch << " tick " << t;
            EXPECT_NEAR(1200 * std::log2(hz / k.ExpectedHz[ch]), 0, 2.0)
                << "channel " << ch << " tick " << t << ": " << hz << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ModulePitch, ::testing::ValuesIn(PitchCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(ModuleCapture, PeriodConstantsSnapToTheClockTheyMeasure) {
    struct {
        double Measured, Expected;
    } cases[] = {
        {PalPeriodHz, PalPeriodHz},
        {PalPeriodHz * 1.002, PalPeriodHz},
        {NtscPeriodHz * 0.998, NtscPeriodHz},
        {PalPeriodHz * 1.0045, PalPeriodHz * 1.0045},  // between the two: a tuning of its own
        {428.0 * 22050, 428.0 * 22050},
    };
    for (const auto& k : cases) {
        // As measured: frames moved over output samples / period at 8000 Hz.
        const double periodTicks = 1e6;
        EXPECT_DOUBLE_EQ(PeriodConstantFrom(k.Measured * periodTicks / 8000, periodTicks, 8000), k.Expected)
            << k.Measured;
    }
}

TEST(ModuleCapture, RestartRule) {
    CapturedSample loop;
    loop.Wave.resize(1000);
    loop.Looped = true;
    loop.LoopStart = 200;
    loop.LoopEnd = 1000;
    CapturedSample once;
    once.Wave.resize(1000);
    CapturedSample pingPong = loop;
    pingPong.PingPong = true;
    struct {
        const char* Name;
        const CapturedSample& Sample;
        uint32_t Before, Now;
        double Played;
        bool Restarted;
    } cases[] = {
        {"carried on", once, 100, 260, 160, false},
        {"a frame of rounding", once, 100, 261, 160, false},
        {"started again", once, 100, 0, 160, true},
        {"jumped ahead (sample offset)", once, 100, 600, 160, true},
        {"ran off the end", once, 900, 999, 160, false},
        {"started after the end", once, 999, 50, 160, true},
        {"wrapped in the loop", loop, 950, 310, 160, false},
        {"started in the loop's place", loop, 950, 0, 160, true},
        {"ping-pong turned", pingPong, 950, 890, 160, false},
        {"ping-pong started again", pingPong, 950, 0, 160, true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(SampleRestarted(k.Sample, {k.Before, 0}, {k.Now, 0}, k.Played), k.Restarted) << k.Name;
    }
}

TEST(ModuleCapture, JumpBackMakesTheLoop) {
    ModModule m;
    m.Samples = {Square()};
    for (int p = 0; p < 3; ++p) {
        m.AddPattern();
        m.At(static_cast<size_t>(p), 0, 0) = {ModPeriods[static_cast<size_t>(p) * 4], 1, 0, 0};
    }
    // The jump stands on the last row, so all three patterns play in full before the song goes
    // back.
    m.At(2, 63, 1) = {0, 0, 0xB, 0x01};  // back to position 1 (0-based)
    m.Order = {0, 1, 2};
    const Capture c = CaptureOf(m);
    EXPECT_EQ(c.TickCount(), 3u * 64 * 6);
    EXPECT_EQ(c.LoopTick, 64u * 6);
    const ImportResult r = ExpectImports(m.Bytes());
    auto store = ExpectLoads(r.Song);
    EXPECT_EQ(store->Header.PositionCount, 6);  // two patterns of 192 ticks per position
    // The loop starts at tick 384, after 384 / 192 = 2 whole positions, so the expected 3 counts
    // positions from one.
    EXPECT_EQ(store->Header.LoopStartPosition, 3);
}

TEST(ModuleImport, TwentyChannelsPlayOnSixteen) {
    ModModule m;
    // Set this before AddPattern(), which sizes the pattern as 64 x Channels cells; At() uses the
    // same number as its row stride.
    m.Channels = 20;
    m.Samples = {Square(64), Square(8)};
    m.AddPattern();
    // Channels 4, 9, 14 and 19 get the quiet second sample: exactly the four that do not fit into
    // sixteen.
    for (int ch = 0; ch < 20; ++ch) m.At(0, 0, ch) = {ModPeriods[static_cast<size_t>(ch)], ch % 5 == 4 ? uint8_t(2) : uint8_t(1), 0, 0};
    m.Order = {0};
    const ImportResult r = ExpectImports(m.Bytes());
    EXPECT_EQ(r.Channels, 16);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_NE(r.Warnings[0].find("4 of 20"), std::string::npos) << r.Warnings[0];
}

TEST(ModuleImport, SeventyInstrumentsKeepTheSixtyThreeMostHeard) {
    test::XmModule xm;
    for (int i = 0; i < 70; ++i) {
        test::XmInstrument in;
        in.Name = "instrument " + std::to_string(i);
        for (int k = 0; k < 200; ++k) in.Wave.push_back(static_cast<int8_t>(70 * std::sin(k * 0.05 * (1 + i % 7))));
        in.LoopLength = 200;
        xm.Instruments.push_back(in);
    }
    xm.AddPattern();
    // Instruments 1 to 64 follow each other on one channel, so each is replaced after a row,
    // except the last. Those on channels 1 to 3 loop through the whole pattern. That makes 67
    // heard, and 68 to 70 never play.
    for (int r = 0; r < 64; ++r) xm.At(0, r, 0) = {49, static_cast<uint8_t>(1 + r), 0, 0, 0};
    xm.At(0, 0, 1) = {49, 65, 0, 0, 0};
    xm.At(0, 0, 2) = {49, 66, 0, 0, 0};
    xm.At(0, 0, 3) = {49, 67, 0, 0, 0};
    xm.Order = {0};
    const ImportResult r = ExpectImports(xm.Bytes());
    EXPECT_EQ(r.Samples, 63);
    EXPECT_EQ(r.Warnings.size(), 1u);
}

TEST(ModuleImport, PingPongLoopIsCapturedAndUnrolled) {
    // The loop plays forwards and backwards, yet the note starts once; libxmp turns back
    // with each end played twice, but for IT, which plays the loop's first frame once.
    std::vector<int8_t> wave;
    for (int k = 0; k < 300; ++k) wave.push_back(static_cast<int8_t>(k % 100 - 50));
    test::XmModule xm;
    test::XmInstrument in;
    in.Wave = wave;
    in.LoopStart = 100;
    in.LoopLength = 200;
    in.PingPong = true;
    xm.Instruments = {in};
    xm.AddPattern();
    xm.At(0, 0, 0) = {49, 1, 0, 0, 0};
    xm.Order = {0};
    test::ItModule it;
    test::TrackerSample smp;
    smp.Wave = wave;
    smp.LoopStart = 100;
    smp.LoopEnd = 300;
    smp.PingPong = true;
    it.Samples = {smp};
    it.AddPattern();
    it.At(0, 0, 0) = {61, 1, 0, 0};
    it.Order = {0};
    for (const auto& [bytes, turn] : {std::pair{xm.Bytes(), 200u}, {it.Bytes(), 199u}}) {
        SCOPED_TRACE(turn);
        const CaptureResult c = CaptureModule(bytes.data(), bytes.size());
        ASSERT_TRUE(c.Value) << c.Error;
        ASSERT_EQ(c.Value->Samples.size(), 1u);
        EXPECT_TRUE(c.Value->Samples[0].PingPong);
        int starts = 0;
        for (size_t t = 0; t < c.Value->TickCount(); ++t) starts += c.Value->At(t, 0).Trigger;
        EXPECT_EQ(starts, 1);
        const ImportResult r = ExpectImports(bytes);
        auto store = ExpectLoads(r.Song);
        EXPECT_EQ(store->SampleTable[1].Length, 300u + turn + 1);  // the way back, a guard
        EXPECT_EQ(store->SampleTable[1].LoopStart, 100u);
    }
}

TEST(ModuleImport, HeldNotesPlayTheSustainLoopAndReleasedOnesGoOn) {
    // C-5 at 8363 Hz held in a sustain loop of 40 frames sounds at 8363 / 40 Hz; after
    // the note off it goes on from the loop's end into the sample's own loop, or is over
    // where the loop ends the sample. A loop beyond the sample's end is not one, nor a
    // ping-pong one (libxmp lets a held note out of it within a turn), and one that is
    // the sample's own loop needs no sample of its own.
    struct {
        const char* Name;
        uint32_t SustainStart, SustainEnd;
        bool PingPong;
        bool SampleLoop;  // [1000, 4000)
        bool Held;        // the sustain loop is played
    } cases[] = {
        {"forward", 0, 40, false, true, true},      {"to the end", 3960, 4000, false, false, true},
        {"ping-pong", 0, 40, true, true, false},    {"beyond", 0, 5000, false, true, false},
        {"the sample's", 1000, 4000, false, true, false},
    };
    constexpr size_t Release = 60;  // the note off's tick
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        test::ItModule m;
        test::TrackerSample tone = TrackerTone(8363, 4000);
        tone.LoopStart = k.SampleLoop ? 1000 : 0;
        tone.LoopEnd = k.SampleLoop ? 4000 : 0;
        tone.SustainStart = k.SustainStart;
        tone.SustainEnd = k.SustainEnd;
        tone.SustainPingPong = k.PingPong;
        m.Samples = {tone};
        m.AddPattern();
        m.At(0, 0, 0) = {61, 1, 0, 0};
        m.At(0, Release / m.Speed, 0) = {255, 0, 0, 0};
        m.Order = {0};
        const std::vector<uint8_t> bytes = m.Bytes();
        const CaptureResult r = CaptureModule(bytes.data(), bytes.size());
        ASSERT_TRUE(r.Value) << r.Error;
        const Capture& c = *r.Value;
        if (!k.Held) {
            EXPECT_EQ(c.Samples.size(), 1u);
            EXPECT_EQ(c.At(Release - 1, 0).Sample, 0);
            continue;
        }
        const VoiceTick& held = c.At(Release - 1, 0);
        ASSERT_GE(held.Sample, 1);
        const CapturedSample& loop = c.Samples[static_cast<size_t>(held.Sample)];
        EXPECT_EQ(loop.LoopStart, k.SustainStart);
        EXPECT_EQ(loop.LoopEnd, k.SustainEnd);
        size_t goesOn = 0;
        for (size_t t = 1; t < c.TickCount() && goesOn == 0; ++t) {
            if (c.At(t, 0).Trigger) goesOn = t;
        }
        if (k.SampleLoop) {
            ASSERT_GE(goesOn, Release);
            EXPECT_LE(goesOn, Release + 1);
            EXPECT_EQ(c.At(goesOn, 0).Sample, 0);
            EXPECT_EQ(c.At(goesOn, 0).StartFrame, k.SustainEnd);  // the same for every note
        } else {
            EXPECT_EQ(goesOn, 0u);
            EXPECT_EQ(c.At(Release + 2, 0).Sample, -1);
        }

        const ImportResult imported = ExpectImports(bytes);
        auto store = ExpectLoads(imported.Song);
        const uint32_t frames = k.SustainEnd - k.SustainStart;
        bool found = false;
        for (int s = 1; s <= store->Header.SampleCount; ++s) {
            const SampleInfo& info = store->SampleTable[static_cast<size_t>(s)];
            if (info.LoopStart >= info.Length || info.Length - info.LoopStart - 1u != frames)
                continue;
            found = true;
            const double hz =
                MixRate{}.CodesPerSecond(store->PitchStepAt(store->PitchStart[s])) / frames;
            EXPECT_NEAR(1200 * std::log2(hz / (8363.0 / frames)), 0, 2.0) << hz << " Hz";
        }
        EXPECT_TRUE(found) << "no song sample loops the sustain loop";
    }
}

TEST(ModuleCapture, ANoteOffInTheBackgroundLeavesTheSustainLoop) {
    // The new note on tick 60 sends the first to the background with a note off: it runs
    // on past the sustain loop's end into the sample's loop, fading.
    test::ItModule m;
    test::TrackerSample tone = TrackerTone(8363, 4000);
    tone.LoopStart = 1000;
    tone.LoopEnd = 4000;
    tone.SustainEnd = 40;
    m.Samples = {tone};
    test::ItInstrument in;
    in.NewNoteAction = 2;
    in.FadeOut = 8;
    m.Instruments = {in};
    m.AddPattern();
    m.At(0, 0, 0) = {61, 1, 0, 0};
    m.At(0, 10, 0) = {61, 1, 0, 0};
    m.Order = {0};
    const std::vector<uint8_t> bytes = m.Bytes();
    const CaptureResult r = CaptureModule(bytes.data(), bytes.size());
    ASSERT_TRUE(r.Value) << r.Error;
    const Capture& c = *r.Value;
    ASSERT_GE(c.Voices, 2);
    ASSERT_GE(c.At(60, 0).Sample, 1);  // the new note, held
    EXPECT_TRUE(c.At(60, 0).Trigger);
    int column = -1;
    for (int v = 1; v < c.Voices; ++v) {
        if (c.At(59, v).Sample >= 0) column = v;
    }
    ASSERT_GE(column, 1);
    EXPECT_EQ(c.At(59, column).Sample, c.At(60, 0).Sample);
    size_t goesOn = 0;
    for (size_t t = 60; t < 64 && goesOn == 0; ++t) {
        if (c.At(t, column).Trigger) goesOn = t;
    }
    ASSERT_GT(goesOn, 0u) << "still in the sustain loop";
    EXPECT_EQ(c.At(goesOn, column).Sample, 0);
    EXPECT_EQ(c.At(goesOn, column).StartFrame, 40u);
    EXPECT_EQ(c.At(goesOn + 4, column).Sample, 0);
    EXPECT_FALSE(c.At(goesOn + 4, column).Trigger);
    EXPECT_LT(c.At(goesOn + 4, column).Volume, c.At(59, column).Volume);
    ExpectImports(bytes);
}

// How far the tone of `seconds` of sound from `from` on (after its onset) is from `hz`,
// in cents, by its zero crossings.
double CentsFrom(const MonoSound& sound, double from, double seconds, double hz) {
    size_t i = 0;
    while (i < sound.Samples.size() && std::abs(sound.Samples[i]) < 0.05f) ++i;
    const size_t first = i + static_cast<size_t>(from * sound.RateHz);
    const size_t end =
        std::min(sound.Samples.size(), first + static_cast<size_t>(seconds * sound.RateHz));
    int crossings = 0;
    for (size_t k = first + 1; k < end; ++k) {
        crossings += (sound.Samples[k - 1] < 0) != (sound.Samples[k] < 0);
    }
    return 1200 * std::log2(crossings / (2 * seconds) / hz);
}

TEST(ModuleImport, LongLeadInBeforeAShortLoopKeepsTheLoopsRate) {
    // 160,000 frames of an 836 Hz tone at C-6, then a loop of a square wave of four frames
    // (8363 Hz), reached after 4.8 s: resampled whole to fit a song sample, the loop's tone
    // would be lost above the lower rate's limit; from parts in a row, the loop plays at
    // its own rate, without a gap where a part goes on into the next.
    test::XmInstrument in;
    for (int k = 0; k < 160000; ++k) {
        in.Wave.push_back(static_cast<int8_t>(60 * std::sin(k * M_PI / 20)));
    }
    for (int k = 0; k < 4000; ++k) in.Wave.push_back(k % 4 < 2 ? 70 : -70);
    in.LoopStart = 160000;
    in.LoopLength = 4000;
    test::XmModule xm;
    xm.Instruments = {in};
    xm.AddPattern();
    xm.At(0, 0, 0) = {73, 1, 0, 0, 0};
    xm.Order = {0};
    const std::vector<uint8_t> bytes = xm.Bytes();
    const ImportResult r = ExpectImports(bytes);
    EXPECT_TRUE(r.Warnings.empty()) << r.Warnings[0];
    const RenderResult song = RenderSongBytes(r.Song.data(), r.Song.size());
    const RenderResult module = RenderModuleBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(song.Sound && module.Sound) << song.Error << module.Error;
    EXPECT_NEAR(CentsFrom(*module.Sound, 5.5, 1.5, 8363), 0, 10);  // the yardstick
    EXPECT_NEAR(CentsFrom(*song.Sound, 5.5, 1.5, 8363), 0, 10);
    EXPECT_NEAR(CentsFrom(*song.Sound, 0.5, 4, 836.3), 0, 10);
    // Every 10 ms of the note about as loud as the rest.
    const MonoSound& sound = *song.Sound;
    const auto window = static_cast<size_t>(0.01 * sound.RateHz);
    size_t from = 0;
    while (from < sound.Samples.size() && std::abs(sound.Samples[from]) < 0.05f) ++from;
    std::vector<double> levels;
    for (size_t i = from + window; i + window < from + 750 * window; i += window) {
        double power = 0;
        for (size_t k = i; k < i + window; ++k) power += sound.Samples[k] * sound.Samples[k];
        levels.push_back(std::sqrt(power / static_cast<double>(window)));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < levels.size(); ++k) {
        EXPECT_GT(levels[k], 0.5 * sorted[sorted.size() / 2]) << "at " << 0.01 * (k + 1) << " s";
    }
}

TEST(ModuleImport, SampleBeyondTheFirst256IsTheInstrumentsOwn) {
    // Seventeen instruments of sixteen samples, the last of each with sound: libxmp
    // names the 272nd sample as the 16th, which has none, yet its notes are heard.
    test::XmModule xm;
    for (int i = 0; i < 17; ++i) {
        test::XmInstrument in;
        for (int k = 0; k < 400; ++k) in.Wave.push_back(static_cast<int8_t>(k % 40 < 20 ? 60 + i : -60));
        in.LoopLength = 400;
        in.EmptyBefore = 15;
        xm.Instruments.push_back(in);
    }
    xm.AddPattern();
    xm.At(0, 0, 0) = {49, 17, 0, 0, 0};
    xm.At(0, 0, 1) = {49, 1, 0, 0, 0};
    xm.Order = {0};
    const std::vector<uint8_t> bytes = xm.Bytes();
    const CaptureResult c = CaptureModule(bytes.data(), bytes.size());
    ASSERT_TRUE(c.Value) << c.Error;
    ASSERT_EQ(c.Value->Samples.size(), 272u);
    EXPECT_EQ(c.Value->At(1, 0).Sample, 271);
    EXPECT_EQ(c.Value->At(1, 1).Sample, 15);
    EXPECT_GT(c.Value->At(1, 0).Volume, 0.5f);
}

TEST(ModuleImport, EachLongSampleSaysOnceWhatResamplingCostIt) {
    // Five looped samples twice as long as a song sample holds, the first also started a
    // little way in: six song samples, each resampled, and one line for each of the five.
    // At B-3 the notes come round the loop (a loop no note comes round plays once).
    ModModule m;
    for (int i = 0; i < 5; ++i) {
        m.Samples.push_back(Tone(131070));
        m.Samples.back().LoopLength = 131070;
        m.AddPattern();
        m.At(static_cast<size_t>(i), 0, 0) = {113, static_cast<uint8_t>(i + 1), 0, 0};
        m.Order.push_back(static_cast<uint8_t>(i));
    }
    m.At(0, 32, 1) = {113, 1, 0x9, 0x10};
    const ImportResult r = ExpectImports(m.Bytes());
    ASSERT_EQ(r.Warnings.size(), 5u);
    EXPECT_NE(r.Warnings[0].find("sample 1: up to 258045 frames played from 2 starts, more than a "
                                 "song sample holds: resampled to 25% to 50% of its rate"),
              std::string::npos)
        << r.Warnings[0];
}

TEST(ModuleImport, TitleAndNamesReachHeaderAndMessage) {
    ModModule m = OneNote(0, 0);
    // The space ends the hex escape; without it the letters "be" would be read as further hex
    // digits. The control code is at index 7 and "bell" starts at index 9.
    m.Title = "A title\x07 bell";
    m.Samples[0].Name = "by someone";
    const ImportResult r = ExpectImports(m.Bytes());
    auto store = ExpectLoads(r.Song);
    const std::string title(store->Header.Title.begin(), store->Header.Title.begin() + 13);
    EXPECT_EQ(title.substr(0, 7), "A title");
    EXPECT_EQ(title.substr(9), "bell");
    // The cast keeps characters from 0x80 up from comparing as negative where char is signed.
    for (char ch : title) EXPECT_GE(static_cast<uint8_t>(ch), 0x20) << "a control code in the title";
    const std::string message(store->MessageBlock.begin(), store->MessageBlock.end());
    EXPECT_NE(message.find("by someone"), std::string::npos);
}

// An IT instrument's new-note action: the note a new one displaces goes on in a voice
// of its own (here fading out by 1/16 a tick, or held by its envelope's sustain loop),
// or stops where the new note comes.
TEST(ModuleCapture, NotesLeftInTheBackgroundGoOnInVoicesOfTheirOwn) {
    struct {
        const char* Name;
        uint8_t Action;
        std::vector<std::pair<uint16_t, uint8_t>> Envelope;
        int Sustain;
        std::function<float(int)> Expected;  // share of the last loudness k ticks on; < 0: over
    } cases[] = {
        {"cut", 0, {}, -1, [](int) { return -1.0f; }},
        {"fade", 3, {}, -1, [](int k) { return k < 16 ? 1.0f - k / 16.0f : -1.0f; }},
        {"continue", 1, {{0, 64}, {4, 32}, {8, 32}}, 2, [](int) { return 1.0f; }},
        // Released, the envelope runs on from 32 at tick 8 down to 0 at tick 40.
        {"note off", 2, {{0, 64}, {4, 32}, {8, 32}, {40, 0}}, 2,
         [](int k) { return k < 32 ? 1.0f - k / 32.0f : -1.0f; }},
    };
    for (const auto& k : cases) {
        test::ItModule m;
        test::TrackerSample tone = TrackerTone(8363, 4000);
        tone.LoopStart = 1000;
        tone.LoopEnd = 4000;
        m.Samples = {tone};
        test::ItInstrument in;
        in.NewNoteAction = k.Action;
        in.FadeOut = 64;  // 4096 of 65536 a tick
        in.VolumeEnvelope = k.Envelope;
        in.SustainPoint = k.Sustain;
        m.Instruments = {in};
        m.AddPattern();
        m.At(0, 0, 0) = {61, 1, 0, 0};
        m.At(0, 4, 0) = {65, 1, 0, 0};  // tick 24
        m.Order = {0};
        const std::vector<uint8_t> bytes = m.Bytes();
        const CaptureResult r = CaptureModule(bytes.data(), bytes.size());
        ASSERT_TRUE(r.Value) << k.Name << ": " << r.Error;
        const Capture& c = *r.Value;
        // The channel's own voice holds the new note only.
        EXPECT_TRUE(c.At(24, 0).Trigger) << k.Name;
        int column = -1;
        for (int v = 1; v < c.Voices; ++v) {
            if (c.At(0, v).Sample >= 0) column = v;
        }
        if (k.Expected(1) < 0) {
            EXPECT_EQ(column, -1) << k.Name;
            EXPECT_GT(c.At(23, 0).Volume, 0) << k.Name;
            continue;
        }
        ASSERT_GE(column, 1) << k.Name << ": no voice of its own";
        EXPECT_EQ(c.At(0, 0).Sample, -1) << k.Name << ": the first note left its channel";
        EXPECT_TRUE(c.At(0, column).Trigger) << k.Name;
        const float last = c.At(23, column).Volume;
        ASSERT_GT(last, 0) << k.Name;
        for (int after = 1; after < 60; ++after) {
            const VoiceTick& v = c.At(23 + static_cast<size_t>(after), column);
            const float expected = k.Expected(after);
            // It may end once it is quieter than a song can play.
            if (expected < 0 || (v.Sample < 0 && expected * last < 1.0f / 16)) {
                EXPECT_TRUE(v.Sample < 0 || v.Volume == 0) << k.Name << " tick " << after;
                break;
            }
            EXPECT_EQ(v.Sample, 0) << k.Name << " tick " << after;
            EXPECT_FALSE(v.Trigger) << k.Name << " tick " << after;
            EXPECT_NEAR(v.FrequencyHz, c.At(23, column).FrequencyHz, 0.01) << k.Name;
            EXPECT_NEAR(v.Volume / last, expected, 0.04) << k.Name << " tick " << after;
        }
        ExpectImports(bytes);
    }
}

// What later rows do to notes in the background: a new note of the same instrument that
// counts as a duplicate cuts them (duplicate check "note", action "cut"), one that does
// not lets them sound on; S70 cuts the channel's notes in the background.
TEST(ModuleCapture, LaterRowsEndNotesInTheBackground) {
    struct {
        const char* Name;
        uint8_t SecondNote;
        uint8_t Effect, Param;   // on the row after the second note
        int SoundsUntil;         // the first note's last tick, -1: past the checked ticks
    } cases[] = {
        {"another note", 65, 0, 0, -1},
        {"the same note again", 61, 0, 0, 23},
        {"past note cut", 65, 19, 0x70, 29},
    };
    for (const auto& k : cases) {
        test::ItModule m;
        test::TrackerSample tone = TrackerTone(8363, 4000);
        tone.LoopStart = 1000;
        tone.LoopEnd = 4000;
        m.Samples = {tone};
        test::ItInstrument in;
        in.NewNoteAction = 1;  // continue
        in.DuplicateCheck = 1;
        in.DuplicateAction = 0;
        m.Instruments = {in};
        m.AddPattern();
        m.At(0, 0, 0) = {61, 1, 0, 0};
        m.At(0, 4, 0) = {k.SecondNote, 1, 0, 0};  // tick 24
        m.At(0, 5, 0) = {0, 0, k.Effect, k.Param};  // tick 30
        m.Order = {0};
        const std::vector<uint8_t> bytes = m.Bytes();
        const CaptureResult r = CaptureModule(bytes.data(), bytes.size());
        ASSERT_TRUE(r.Value) << k.Name << ": " << r.Error;
        const Capture& c = *r.Value;
        int column = 0;  // where the first note plays
        for (int v = 1; v < c.Voices; ++v) {
            if (c.At(0, v).Sample >= 0) column = v;
        }
        const int last = k.SoundsUntil < 0 ? 60 : k.SoundsUntil;
        for (int t = 0; t <= 60; ++t) {
            const VoiceTick& v = c.At(static_cast<size_t>(t), column);
            if (column == 0 && t >= 24) break;  // the channel's own voice plays the new note
            EXPECT_EQ(v.Sample >= 0 && v.Volume > 0, t <= last) << k.Name << " tick " << t;
        }
        if (k.SoundsUntil < 0 || k.SoundsUntil > 23) EXPECT_GT(column, 0) << k.Name;
    }
}

TEST(ModuleImport, AModuleCutShortIsSaidSo) {
    ModModule m = OneNote(0, 0, Tone(4000));
    m.Samples.push_back(Tone(3000));
    m.At(0, 1, 1) = {428, 2, 0, 0};
    const std::vector<uint8_t> whole = m.Bytes();
    const struct {
        size_t Size;
        const char* Says;
    } cases[] = {
        {whole.size(), nullptr},
        {whole.size() - 1000, "the file has 8108 of the 9108 bytes its header describes"},
        {whole.size() - 3000, "the file has 6108 of the 9108 bytes its header describes"},  // the second has none
    };
    for (const auto& k : cases) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(k.Size));
        const ImportResult r = ExpectImports(bytes);
        if (k.Says == nullptr) {
            EXPECT_TRUE(r.Warnings.empty()) << r.Warnings[0];
            continue;
        }
        ASSERT_FALSE(r.Warnings.empty()) << k.Size;
        EXPECT_NE(r.Warnings[0].find(k.Says), std::string::npos) << r.Warnings[0];
    }
}

TEST(ModuleImport, AModuleOfEachTrackerFormatCutShortIsSaidSo) {
    // libxmp shortens the sample the file ends in and says nothing: the headers tell.
    test::S3mModule s3m;
    test::ItModule it;
    s3m.Samples = it.Samples = {TrackerTone(8363, 4000), TrackerTone(8363, 3000)};
    s3m.AddPattern();
    it.AddPattern();
    s3m.At(0, 0, 0) = it.At(0, 0, 0) = {61, 1, 0, 0};
    s3m.At(0, 1, 1) = it.At(0, 1, 1) = {61, 2, 0, 0};
    s3m.Order = it.Order = {0};
    test::XmModule xm;
    for (size_t frames : {4000, 3000}) {
        test::XmInstrument in;
        in.Wave = LongTone(frames);
        xm.Instruments.push_back(in);
    }
    xm.AddPattern();
    xm.At(0, 0, 0) = {49, 1, 0, 0, 0};
    xm.At(0, 1, 1) = {49, 2, 0, 0, 0};
    xm.Order = {0};
    for (const auto& [name, whole] :
         {std::pair{"S3M", s3m.Bytes()}, {"XM", xm.Bytes()}, {"IT", it.Bytes()}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ExpectImports(whole).Warnings.empty());
        const std::vector<uint8_t> cut(whole.begin(), whole.end() - 1000);
        const ImportResult r = ExpectImports(cut);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_NE(r.Warnings[0].find("the file has " + std::to_string(cut.size()) + " of the " +
                                     std::to_string(whole.size()) + " bytes"),
                  std::string::npos)
            << r.Warnings[0];
    }
}

// libxmp leaves an IT message of no length without its ending zero: it is read no further
// than libxmp's block (the sanitizer would see the overrun).
TEST(ModuleImport, MessagesAreReadWithinTheirBlock) {
    for (const std::string& message : {std::string(), std::string("hello\rworld")}) {
        test::ItModule m;
        m.HasMessage = true;
        m.Message = message;
        m.Samples = {TrackerTone(8363, 2000)};
        m.AddPattern();
        m.At(0, 0, 0) = {61, 1, 0, 0};
        m.Order = {0};
        const std::vector<uint8_t> bytes = m.Bytes();
        const CaptureResult r = CaptureModule(bytes.data(), bytes.size());
        ASSERT_TRUE(r.Value) << r.Error;
        // Of no length, the block holds whatever the heap held before: no message.
        EXPECT_EQ(r.Value->Message, message.empty() ? "" : "hello\nworl");
    }
}

TEST(ModuleImport, WhatLibxmpCannotLoadIsRefusedInOneLine) {
    // No bytes at all, 3000 bytes of one value, and a bare "M.K." tag, which a real MOD carries at
    // offset 1080.
    const std::vector<std::vector<uint8_t>> inputs = {{}, std::vector<uint8_t>(3000, 0x55), {'M', '.', 'K', '.'}};
    for (const auto& bytes : inputs) {
        const ImportResult r = ImportModule(bytes.data(), bytes.size());
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Error.empty());
        EXPECT_EQ(r.Error.find('\n'), std::string::npos);
        EXPECT_TRUE(r.Song.empty());
    }
}

}  // namespace
}  // namespace vyx::import

