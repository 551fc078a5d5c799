// Speed of the mixer: the decoded run alone at steps of each of its forms, and each form
// of its table alone, the voice inner loops (long loops, loops of a few to a thousand
// codes, one-shots) at the steps of each mixing rate, RenderBlock on songs with 4, 8 and
// 16 channels sounding at each rate, and a whole-song render. Loops and blocks report ns_per_channel_sample. A
// block is 384 / 11025 s (34.8 ms) of sound, so the real-time factor of a run is 34.8 ms
// divided by the time per block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "player/mixer/decoded_run.h"
#include "player/mixer/mix_tables.h"
#include "player/mixer/mixer.h"
#include "player/mixer/voice_mix.h"
#include "player/mixer/render_song.h"
#include "authoring/song_builder.h"

namespace vyx {
namespace {

constexpr double BlockSeconds = 384.0 / 11025.0;

// A song in which `channels` channels sound all the time: looped and one-shot samples
// of a few thousand codes, new notes at varied pitches every row or two, rows of about
// 0.06 s, and some volume changes.
SongBuilder BusySong(int channels, int positions) {
    SongBuilder b;
    for (int n = 0; n < 6; ++n) {
        std::vector<int8_t> wave(3000 + 700 * n);
        for (size_t i = 0; i < wave.size(); ++i) {
            const double t = static_cast<double>(i) / 22050.0;
            const double env = n % 2 == 0 ? 1.0 : std::exp(-t * 3.0);
            wave[i] = static_cast<int8_t>(
                std::lround(100.0 * env * std::sin(2 * 3.14159265 * (110.0 + 40 * n) * t) +
                            20.0 * std::sin(2 * 3.14159265 * 1234.0 * t)));
        }
        std::vector<uint32_t> pitches;
        for (int k = 0; k < 12; ++k)
            pitches.push_back(static_cast<uint32_t>(65536.0 * std::pow(2.0, (k - 5) / 12.0)));
        const std::optional<uint16_t> loop =
            n % 2 == 0 ? std::optional<uint16_t>(static_cast<uint16_t>(wave.size() / 3))
                       : std::nullopt;
        b.AddSample(SampleFromWave(wave, loop, pitches));
    }
    for (int k = 0; k < 2; ++k) {
        PatternSpec p;
        p.RowDuration = 1323;
        p.Rows.resize(32);
        for (size_t r = 0; r < p.Rows.size(); ++r) {
            for (int c = 0; c < channels; ++c) {
                if ((r + static_cast<size_t>(c)) % 2 == 0) {
                    p.Rows[r][c] =
                        Cell::Note(static_cast<uint8_t>(1 + (c + k) % 6),
                                   static_cast<uint8_t>((r * 5 + static_cast<size_t>(c) * 3) % 12),
                                   static_cast<uint8_t>(9 + (c + r) % 7));
                } else if (r % 4 == 1) {
                    p.Rows[r][c] = Cell::VolumeChange(static_cast<uint8_t>(8 + c % 8));
                }
            }
        }
        b.AddPattern(p);
    }
    for (int k = 0; k < positions; ++k) b.Order.push_back(static_cast<uint16_t>(k % 2));
    return b;
}

std::unique_ptr<SongStore> Load(const SongBuilder& builder, uint8_t factor) {
    auto song = std::make_unique<SongStore>();
    song->MixRateFactor = factor;
    const std::vector<uint8_t> bytes = builder.Bytes();
    if (LoadSongBytes(*song, bytes.data(), bytes.size()).Result != LoadResult::Loaded)
        return nullptr;
    FindHighestChannel(*song);
    BuildPatternList(*song);
    RescalePitches(*song);
    Sequencer pass(*song);
    BuildTimeTable(*song, pass);
    return song;
}

// ---- Inner loops ---------------------------------------------------------------------

// Runs of `samples` output samples at `step`, each from the next of a few starting
// places in a 4000-entry table of random running values, as a voice calls it.
void BM_DecodedRun(benchmark::State& state) {
    const auto step = static_cast<uint32_t>(state.range(0));
    const auto samples = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> values(4000 + DecodedRunPadding);
    uint32_t seed = 7;
    for (uint8_t& v : values) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<int16_t> mix(samples, 0);
    const uint32_t span = static_cast<uint32_t>((uint64_t{samples} * step) >> 16) + 1;
    uint32_t start = 0;
    for (auto _ : state) {
        const uint32_t p = (start << 16) | (start * 40503u & 0xFFFF);
        benchmark::DoNotOptimize(AddDecodedRun(mix.data(), samples, p, step, values.data(),
                                               static_cast<uint32_t>(values.size()), 0x80, 9));
        benchmark::ClobberMemory();
        start = (start + 131) % (4000 - span);
    }
    state.counters["ns_per_channel_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samples * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Steps of about 0.19, 0.23, 0.3, 0.45, 0.7 and 1.0 (44.1 kHz and 22.05 kHz songs), and
// 1.9 (11.025 kHz).
BENCHMARK(BM_DecodedRun)
    ->ArgNames({"step", "samples"})
    ->ArgsProduct({{12452, 15073, 19661, 29491, 45875, 65536, 124518}, {40, 570}})
    ->Unit(benchmark::kNanosecond);

// Each form of the decoded run's table alone (what it leaves goes to the plain loop) at
// the largest step it takes, or 1.9 for the plain loop, over runs of 40 and 570 samples;
// the forms this processor lacks are skipped.
void BM_DecodedRunForm(benchmark::State& state) {
    const DecodedRunForm& form = DecodedRunForms()[static_cast<size_t>(state.range(0))];
    if (form.Needs > BestSimdFeature()) {
        state.SkipWithError("the processor lacks this form");
        return;
    }
    const auto samples = static_cast<uint32_t>(state.range(1));
    const uint32_t step = std::min<uint32_t>(form.MaxStep, 124518);
    std::vector<uint8_t> values(4000 + DecodedRunPadding);
    uint32_t seed = 7;
    for (uint8_t& v : values) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<int16_t> mix(samples, 0);
    const uint32_t span = static_cast<uint32_t>((uint64_t{samples} * step) >> 16) + 1;
    uint32_t start = 0;
    for (auto _ : state) {
        const uint32_t p = (start << 16) | (start * 40503u & 0xFFFF);
        benchmark::DoNotOptimize(AddDecodedRunInForm(form, mix.data(), samples, p, step,
                                                     values.data(),
                                                     static_cast<uint32_t>(values.size()), 0x80, 9));
        benchmark::ClobberMemory();
        start = (start + 131) % (4000 - span);
    }
    state.SetLabel(form.Name);
    state.counters["ns_per_channel_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samples * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodedRunForm)
    ->ArgNames({"form", "samples"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(DecodedRunForms().size()) - 1, 1),
                   {40, 570}})
    ->Unit(benchmark::kNanosecond);

enum class VoiceKind { LongLoop, ShortLoop, OneShot };

// One voice mixing whole blocks of one rate: a 4000-code sample of a sine with a little
// noise, looped over its last two thirds (long), over its last 5 codes (short), or not
// at all (one-shot, restarted whenever it ends). The step is a semitone below the
// sample's own pitch, as the song builder's tables have it, scaled to the rate.
void MixVoice(benchmark::State& state, VoiceKind kind, uint32_t factor, uint32_t shortLoopCodes) {
    std::vector<int8_t> wave(4000);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = static_cast<int8_t>(
            std::lround(90.0 * std::sin(2 * 3.14159265 * 220.0 * static_cast<double>(i) / 22050.0) +
                        static_cast<double>(i * 7919 % 17) - 8.0));
    }
    const std::vector<uint8_t> codes = EncodeWave(wave);
    std::vector<uint8_t> data((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i)
        data[i / 2] |= static_cast<uint8_t>(codes[i] << (i % 2 == 0 ? 4 : 0));
    std::vector<uint8_t> values(2 * data.size() + 1 + 16, 0);
    BuildRunningValues(data.data(), static_cast<uint32_t>(data.size()), values.data());
    SampleView view;
    view.Data = data.data();
    view.DataSize = static_cast<uint32_t>(data.size());
    view.RunningValues = values.data();
    view.RunningValueCount = static_cast<uint32_t>(values.size());
    view.Length = static_cast<uint16_t>(codes.size());
    view.LoopStart = kind == VoiceKind::LongLoop    ? static_cast<uint16_t>(codes.size() / 3)
                     : kind == VoiceKind::ShortLoop
                         ? static_cast<uint16_t>(codes.size() - 1 - shortLoopCodes)
                                                    : view.Length;
    view.LoopValue = TrueLoopValue(codes, view.LoopStart);
    // A loop's unrolled copy, as the mixer prepares it for each sample, and the loop
    // window table it keeps for each channel.
    std::vector<uint8_t> loopCopy(LoopCopyEntries);
    auto loopWindows = std::make_unique<LoopWindowTable>();
    if (HasUnrolledLoop(view.Length, view.LoopStart)) {
        BuildLoopCopy(values.data(), view.Length, view.LoopStart, loopCopy.data(), LoopCopyEntries);
        view.LoopCopy = loopCopy.data();
    }
    if (HasShortLoop(view.Length, view.LoopStart)) view.LoopWindows = loopWindows.get();
    const auto step = static_cast<uint32_t>(65536.0 * std::pow(2.0, -1.0 / 12.0) * 2 / factor);
    const uint32_t count = factor * BlockSamplesPerFactor;
    std::vector<int16_t> mix(count, 0);
    VoiceState voice;
    for (auto _ : state) {
        if (kind == VoiceKind::OneShot) {
            if (MixOneShotVoice(voice, view, step, 9, mix.data(), count)) voice = VoiceState{};
        } else {
            MixLoopedVoice(voice, view, step, 9, mix.data(), count);
        }
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.counters["rate_hz"] = factor * 11025.0;
    state.counters["ns_per_channel_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Voice(benchmark::State& state) {
    MixVoice(state, static_cast<VoiceKind>(state.range(0)), static_cast<uint32_t>(state.range(1)),
             5);
}
BENCHMARK(BM_Voice)
    ->ArgNames({"kind", "factor"})
    ->ArgsProduct({{static_cast<int>(VoiceKind::LongLoop), static_cast<int>(VoiceKind::ShortLoop),
                    static_cast<int>(VoiceKind::OneShot)},
                   {1, 2, 4}})
    ->Unit(benchmark::kNanosecond);

// Loops of other lengths at each rate: at 11025 Hz the step is above 1.0, so a loop of a
// few codes wraps every two or three output samples; either side of ShortLoopCodes the
// loop windows give way to runs from wrap to wrap, and either side of UnrolledLoopCodes
// the unrolled copy does.
void BM_ShortLoop(benchmark::State& state) {
    MixVoice(state, VoiceKind::ShortLoop, static_cast<uint32_t>(state.range(1)),
             static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_ShortLoop)
    ->ArgNames({"codes", "factor"})
    ->ArgsProduct({{2, 3, 5, 12, 24, 48, 63, 64, 100, 300, 1023, 1024, 2000}, {1, 2, 4}})
    ->Unit(benchmark::kNanosecond);

// ---- Whole blocks and songs ----------------------------------------------------------

void BM_RenderBlock(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const auto factor = static_cast<uint8_t>(state.range(1));
    auto song = Load(BusySong(channels, 4), factor);
    if (!song) {
        state.SkipWithError("song did not load");
        return;
    }
    const auto blockLength = static_cast<uint16_t>(factor * BlockSamplesPerFactor);
    TwoHalves halves(blockLength);
    Sequencer sequencer(*song);
    Mixer mixer(*song, sequencer, &halves);
    sequencer.EnterPattern(1);
    sequencer.DecodeAhead(PlaybackSlot);
    mixer.AllocateMixer(blockLength);
    mixer.CaptureWanted = true;
    for (int k = 0; k < 8; ++k) mixer.RenderBlock();  // every channel sounding
    double sounding = 0;
    for (auto _ : state) {
        mixer.RenderBlock();
        benchmark::DoNotOptimize(mixer.FillHalf[0]);
        sounding += static_cast<double>(
            std::count(mixer.ChannelActive.begin(), mixer.ChannelActive.end(), true));
    }
    state.counters["rate_hz"] = factor * 11025.0;
    state.counters["sounding"] = sounding / static_cast<double>(state.iterations());
    state.counters["ns_per_channel_sample"] = benchmark::Counter(
        sounding * blockLength * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(
        BlockSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBlock)
    ->ArgNames({"channels", "factor"})
    ->ArgsProduct({{4, 8, 16}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);

void BM_RenderSong(benchmark::State& state) {
    const auto factor = static_cast<uint8_t>(state.range(0));
    auto song = Load(BusySong(16, 8), factor);
    if (!song) {
        state.SkipWithError("song did not load");
        return;
    }
    uint32_t blocks = 0;
    for (auto _ : state) {
        const RenderedSong rendered = RenderSong(*song, 100000);
        blocks = rendered.BlockCount;
        benchmark::DoNotOptimize(rendered.Output.data());
    }
    state.counters["blocks"] = blocks;
    state.counters["x_realtime"] =
        benchmark::Counter(BlockSeconds * blocks * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderSong)->ArgName("factor")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vyx

BENCHMARK_MAIN();
