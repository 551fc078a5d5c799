// Modules rendered with libxmp: one pass through the sequence at the asked rate, cut at
// the render limit, and a one-line reason for what it cannot render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "importer/compare/compare.h"
#include "tests/importer/compare/tiny_module.h"
#include "tests/importer/module_writers.h"

// Freed blocks are handed out again at once, as without the sanitizer, so that what a
// library finds past the end of its buffers is what the heap held before.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=0";
}

namespace vyx {
namespace {

// Checks the module renderer on small modules that TinyMod builds in memory. Tests pass module
// bytes, a rate and a time limit through Render, then look at the result: a sound with its rate,
// length and level, or no sound and an error text. Expected lengths are rows x 6 ticks x Tick,
// where 2.5 / 125 gives 0.02 s a tick.
constexpr double Tick = 0.02;  // 125 beats per minute

RenderResult Render(const std::vector<uint8_t>& mod, uint32_t rateHz = 22050,
                    double limitSeconds = DefaultRenderLimitSeconds) {
    return RenderModuleBytes(mod.data(), mod.size(), rateHz, limitSeconds);
}

double Peak(const MonoSound& sound) {
    float peak = 0.0f;
    for (float v : sound.Samples) peak = std::max(peak, std::abs(v));
    return peak;
}

TEST(ModuleRender, PlaysTheSequenceOnceAtTheAskedRate) {
    const RenderResult r = Render(test::TinyMod(test::ScaleNotes()));
    ASSERT_TRUE(r.Sound) << r.Error;
    EXPECT_FALSE(r.Truncated);
    EXPECT_EQ(r.Sound->RateHz, 22050u);
    EXPECT_NEAR(r.Sound->Seconds(), 64 * 6 * Tick, Tick) << "64 rows of 6 ticks";
    EXPECT_GT(Peak(*r.Sound), 0.05);
}

TEST(ModuleRender, KeepsTheModulesOwnTimeWhereTicksAreNotWholeSamples) {
    // At 141 BPM a tick is 141.84 samples at 8000 Hz; libxmp mixes 141, 0.6 % short.
    std::vector<test::ModuleNote> notes = test::ScaleNotes();
    notes.push_back({0, 3, 0, 0xF, 141});
    const RenderResult r = Render(test::TinyMod(notes), 8000);
    ASSERT_TRUE(r.Sound) << r.Error;
    EXPECT_NEAR(double(r.Sound->Samples.size()), 64 * 6 * 2.5 / 141 * 8000, 1.0);
}

TEST(ModuleRender, EndsWhereTheSequenceGoesBack) {
    // A pattern break on row 31 of the only position: the sequence comes round after 32 rows.
    std::vector<test::ModuleNote> notes = test::ScaleNotes();
    // The cell sits on channel 3, which ScaleNotes leaves free, and has period 0, so it adds the
    // break without replacing a note. 32 rows x 6 ticks x 0.02 s is 3.84 s, half the usual 7.68 s.
    notes.push_back({31, 3, 0, 0xD, 0});
    const RenderResult r = Render(test::TinyMod(notes));
    ASSERT_TRUE(r.Sound) << r.Error;
    EXPECT_NEAR(r.Sound->Seconds(), 32 * 6 * Tick, Tick);
}

TEST(ModuleRender, StopsAtTheLimitAndSaysSo) {
    const RenderResult r = Render(test::TinyMod(test::ScaleNotes()), 22050, 2.0);
    ASSERT_TRUE(r.Sound) << r.Error;
    EXPECT_TRUE(r.Truncated);
    // The whole module lasts 7.68 s, so the limit cuts in: 2.0 s x 22050 Hz is 44100, to the exact
    // sample.
    EXPECT_EQ(r.Sound->Samples.size(), 44100u);
}

TEST(ModuleRender, RefusesWithAReason) {
    const std::vector<uint8_t> mod = test::TinyMod(test::ScaleNotes());
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd'};
    struct Case {
        const char* What;
        RenderResult Result;
        const char* Reason;
    } cases[] = {
        {"not a module", Render(text), "not a module format libxmp knows"},
        {"no bytes", Render({}), "the module is empty"},
        {"rate too low", Render(mod, 7999), "rendering rate 7999 Hz is outside 8000 to 48000"},
        {"rate too high", Render(mod, 48001), "rendering rate 48001 Hz is outside 8000 to 48000"},
        {"missing file", RenderModuleFile("/nonexistent/song.mod"),
         "cannot read the module: No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.Result.Sound) << c.What;
        EXPECT_EQ(c.Result.Error, c.Reason) << c.What;
    }
    // Both ends of the rate range are accepted; the refused 7999 and 48001 lie one step outside
    // it.
    EXPECT_TRUE(Render(mod, 8000).Sound);
    EXPECT_TRUE(Render(mod, 48000).Sound);
}

// libxmp plays the way back of a ping-pong sustain loop from beyond the end of the
// sample's sound: what it finds there must not be what the heap held before, or the same
// module sounds different from one render (or batch) to the next.
TEST(ModuleRender, TheSameModuleSoundsTheSameWhateverTheHeapHeld) {
    test::ItModule it;
    test::TrackerSample sample;
    for (int i = 0; i < 32; ++i) sample.Wave.push_back(static_cast<int8_t>(4 * i - 64));
    sample.SustainEnd = 32;
    sample.SustainPingPong = true;
    it.Samples = {sample};
    it.AddPattern();
    it.At(0, 0, 0) = {61, 1, 0, 0};
    it.Order = {0};
    const std::vector<uint8_t> mod = it.Bytes();
    std::vector<float> first;
    for (const int fill : {0x11, 0x7f, 0x80}) {
        // Freed blocks of about the sample's size, full of one value, for libxmp to be given.
        std::vector<void*> blocks;
        for (size_t k = 0; k < 256; ++k) {
            const size_t bytes = 32 + k % 64;
            blocks.push_back(std::memset(std::malloc(bytes), fill, bytes));
        }
        for (void* block : blocks) std::free(block);
        const RenderResult r = Render(mod);
        ASSERT_TRUE(r.Sound) << r.Error;
        if (first.empty()) first = r.Sound->Samples;
        EXPECT_TRUE(r.Sound->Samples == first) << "after blocks of " << fill;
    }
}

TEST(ModuleRender, TheSameModuleAtTwoRatesSoundsAlike) {
    const std::vector<uint8_t> mod = test::TinyMod(test::ScaleNotes());
    // The first sound has about twice as many samples, so the durations agree only if they are
    // compared in seconds.
    const RenderResult high = Render(mod, 44100), low = Render(mod, 22050);
    ASSERT_TRUE(high.Sound && low.Sound);
    const Similarity s = CompareSounds(*high.Sound, *low.Sound);
    EXPECT_GE(s.Mean, 0.97) << FormatSimilarity(s);
    EXPECT_NEAR(s.DurationRatio, 1.0, 0.001);
}

}  // namespace
}  // namespace vyx
