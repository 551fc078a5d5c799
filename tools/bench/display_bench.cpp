// Speed of the graphics modes and the sample details: each mode's per-block routine in
// its worst case, and the whole work of one block (RenderBlock of a 16-channel song plus
// the scope) at the highest mixing rate. A block lasts 384 / 11025 s (34.8 ms); the
// routine and the rendering together must stay far inside it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "authoring/song_builder.h"
#include "tools/bench/display_rig.h"

namespace vyx {
namespace {

constexpr uint8_t Factor = DisplayRig::Factor;
constexpr uint32_t UnitStep = 0x10000;

// `samples` looped samples of 4000 codes; every row of its pattern starts a note on
// each of `channels` channels, cycling through the samples.
SongBuilder BusySong(int samples, int channels) {
    SongBuilder b;
    for (int s = 0; s < samples; ++s) {
        std::vector<uint8_t> codes(4000);
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>((i + s) % 16);
        b.AddSample(SampleFromCodes(codes, 100, {UnitStep, 2 * UnitStep}));
    }
    PatternSpec p;
    p.RowDuration = 1323;
    p.Rows.resize(64);
    for (size_t r = 0; r < p.Rows.size(); ++r)
        for (int c = 0; c < channels; ++c)
            p.Rows[r][c] = Cell::Note(static_cast<uint8_t>(1 + (r + c) % samples),
                                      static_cast<uint8_t>(r % 2), 15);
    b.Order.push_back(b.AddPattern(p));
    return b;
}

struct Bench : DisplayRig {
    explicit Bench(const SongBuilder& builder) : DisplayRig(builder.Bytes()) {}
};

// The longest trace: neighbours alternate between the top and the bottom row, so every
// pair is joined by a run of 127 pixels; a mix with a zero crossing every two samples.
void BM_ScopeBlock(benchmark::State& state) {
    Bench b(BusySong(1, 1));
    b.Program.DisplayMode = ScopeMode;
    b.Mix.CaptureWanted = true;
    b.Disp.EnterGraphics();
    for (int x = 0; x < ScopePoints; ++x) b.Mix.ScopeCapture[x] = x % 2 ? 127 : 0;
    for (size_t k = 0; k < b.Mix.MixBuffer.size(); ++k)
        b.Mix.MixBuffer[k] = static_cast<int16_t>(k % 2 ? -1000 : 1000);
    b.Mix.PeakLevel = 400;
    for (auto _ : state) {
        b.Disp.UpdateScope();
        benchmark::DoNotOptimize(b.Vga.Pixels.data());
    }
}
BENCHMARK(BM_ScopeBlock);

// Every row of the history a full-width bar.
void BM_WaveformBlock(benchmark::State& state) {
    Bench b(BusySong(1, 1));
    b.Program.DisplayMode = WaveformMode;
    b.Disp.EnterGraphics();
    b.Disp.ResetWaveformHistory();
    b.Mix.PeakLevel = 2048;
    for (auto _ : state) {
        b.Disp.UpdateWaveform();
        benchmark::DoNotOptimize(b.Vga.Pixels.data());
    }
}
BENCHMARK(BM_WaveformBlock);

// All 1000 cells lit in every block (they are lit again before each block, which costs
// a few hundred nanoseconds); the argument is the number of note starts, each placed on
// the full grid after 4000 tries.
void BM_FireworksAllLit(benchmark::State& state) {
    Bench b(BusySong(63, 16));
    b.Disp.EnterFireworks();
    for (int c = 0; c < ChannelCount; ++c) {
        b.Mix.ChannelSampleNow[c] = static_cast<uint8_t>(1 + c * 3);
        b.Mix.ChannelVolumeNow[c] = 15;
    }
    for (int n = 0; n < 1000; ++n)
        b.Disp.Fireworks.FireworksGrid[2 * n + 1] = static_cast<uint8_t>(n % 63);
    for (auto _ : state) {
        for (int n = 0; n < 1000; ++n) b.Disp.Fireworks.FireworksGrid[2 * n] = 22;
        for (int c = 0; c < state.range(0); ++c) b.Seq.ChannelTrigger[c] = 1;
        b.Disp.UpdateFireworks();
        benchmark::DoNotOptimize(b.Vga.Pixels.data());
    }
}
BENCHMARK(BM_FireworksAllLit)->Arg(0)->Arg(1)->Arg(16);

// 63 samples, the 19 shown all sounding with full bars.
void BM_SampleDetailsBlock(benchmark::State& state) {
    Bench b(BusySong(63, 16));
    b.Program.DisplayMode = SampleDetailsMode;
    b.Disp.DrawSampleDetailsScreen();
    for (int s = 1; s <= MaxSamples; ++s) {
        b.Mix.SampleVoiceCount[s] = 2;
        b.Mix.SampleVolumeNow[s] = 15;
        b.Mix.SampleRateHz[s] = 44100;
        b.Mix.SamplePositionNow[s] = 2000;
    }
    for (auto _ : state) {
        b.Disp.UpdateSampleDetails();
        benchmark::DoNotOptimize(b.Screen.Memory.data());
    }
}
BENCHMARK(BM_SampleDetailsBlock);

// One block of the player's main loop in scope mode: 16 channels rendered at 44100 Hz,
// then the scope drawn from the capture of that block.
void BM_RenderBlockAndScope(benchmark::State& state) {
    Bench b(BusySong(8, 16));
    b.Program.DisplayMode = ScopeMode;
    b.Mix.CaptureWanted = true;
    b.Disp.EnterGraphics();
    for (auto _ : state) {
        b.Mix.RenderBlock();
        b.Disp.UpdateScope();
        benchmark::DoNotOptimize(b.Vga.Pixels.data());
    }
}
BENCHMARK(BM_RenderBlockAndScope);

// The same with the fireworks, whose glyphs follow the note starts of the song.
void BM_RenderBlockAndFireworks(benchmark::State& state) {
    Bench b(BusySong(63, 16));
    b.Disp.EnterFireworks();
    for (auto _ : state) {
        b.Mix.RenderBlock();
        b.Disp.UpdateFireworks();
        benchmark::DoNotOptimize(b.Vga.Pixels.data());
    }
}
BENCHMARK(BM_RenderBlockAndFireworks);

}  // namespace
}  // namespace vyx

BENCHMARK_MAIN();
