// Speed of vyximport's work on a five-minute module written in code (4 channels, 40
// distinct patterns of notes and effects, looped waves and one-shot samples): the whole
// import (capture, encoding, the loader's check), and the capture and the encoding on
// their own. The target is well under a second for the whole import on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "importer/encoder.h"
#include "importer/import.h"
#include "importer/module_capture.h"
#include "tests/importer/module_writers.h"

namespace vyx::import {
namespace {

// The generator has a fixed seed and mt19937's sequence is set by the standard, so each run builds
// the same module and timings can be compared between builds.
std::vector<uint8_t> FiveMinuteModule() {
    test::ModModule m;
    m.Title = "five minutes";
    std::mt19937 rng(12);
    for (int s = 0; s < 6; ++s) {
        test::ModSample sample;
        if (s < 3) {
            // Waves of 64, 128 and 256 values for s = 0, 1, 2, each holding one sine cycle, so the
            // end meets the start when the whole wave loops.
            for (int i = 0; i < 64 << s; ++i) sample.Wave.push_back(static_cast<int8_t>(90 * std::sin(i * 6.2832 / (64 << s))));
            sample.LoopLength = static_cast<uint32_t>(sample.Wave.size());
        } else {
            // 8000, 12000 and 16000 frames for s = 3, 4, 5; the decay falls to about 5% by the
            // end, and the peak of 100 plus noise of -4 to 4 stays inside int8_t.
            const int frames = 4000 * (s - 1);
            for (int i = 0; i < frames; ++i) {
                const double decay = std::exp(-3.0 * i / frames);
                sample.Wave.push_back(static_cast<int8_t>(100 * decay * std::sin(i * 0.05 * s) + (rng() % 9) - 4));
            }
        }
        m.Samples.push_back(sample);
    }
    const uint8_t effects[][2] = {{0, 0}, {0xA, 0x02}, {0x4, 0x46}, {0x0, 0x37}, {0x1, 0x02},
                                  {0x2, 0x02}, {0xC, 0x20}, {0xE, 0x92}, {0, 0}, {0, 0}};
    for (int p = 0; p < 40; ++p) {
        m.AddPattern();
        for (int r = 0; r < 64; ++r) {
            for (int ch = 0; ch < 4; ++ch) {
                // About one cell in three gets a note, roughly 85 of a pattern's 256.
                if (rng() % 3 != 0) continue;
                const auto& fx = effects[rng() % 10];
                // Draws inside braces run left to right, which keeps the sequence fixed. Sample
                // numbers count from 1, hence 1 to 6.
                m.At(static_cast<size_t>(p), r, ch) = {test::ModPeriods[rng() % 36], static_cast<uint8_t>(1 + rng() % 6),
                                                       fx[0], fx[1]};
            }
        }
        // Each pattern plays once: 40 * 64 = 2560 rows, at the MOD default of 0.12 s a row about
        // 307 s.
        m.Order.push_back(static_cast<uint8_t>(p));
    }
    return m.Bytes();
}

// Built on the first call and then shared; the benchmarks call this before their loops, so
// building is not timed.
const std::vector<uint8_t>& Module() {
    static const std::vector<uint8_t> bytes = FiveMinuteModule();
    return bytes;
}

void BM_ImportFiveMinuteModule(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Module();
    double seconds = 0;
    for (auto _ : state) {
        const ImportResult r = ImportModule(bytes.data(), bytes.size());
        if (!r.Ok) state.SkipWithError(r.Error.c_str());
        seconds = r.Seconds;
        benchmark::DoNotOptimize(r.Song.data());
    }
    state.counters["music_s"] = seconds;
    // Seconds of music imported per second of CPU time: 307 s of music at 0.5 s an import would
    // give 614.
    state.counters["music_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportFiveMinuteModule)->Unit(benchmark::kMillisecond);

void BM_CaptureFiveMinuteModule(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Module();
    for (auto _ : state) {
        CaptureResult c = CaptureModule(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(c.Value->Ticks.data());
    }
}
BENCHMARK(BM_CaptureFiveMinuteModule)->Unit(benchmark::kMillisecond);

void BM_EncodeFiveMinuteCapture(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = Module();
    // Captured once ahead of the loop, which leaves the capture out of the time.
    const Capture capture = *CaptureModule(bytes.data(), bytes.size()).Value;
    for (auto _ : state) {
        EncodedSong e = EncodeCapture(capture);
        // Bytes() runs inside the loop, so its cost counts as part of the encoding.
        benchmark::DoNotOptimize(e.Song.Bytes().data());
    }
}
BENCHMARK(BM_EncodeFiveMinuteCapture)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vyx::import

BENCHMARK_MAIN();
