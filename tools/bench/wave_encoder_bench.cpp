// Sample encoding: the greedy encoder against the look-ahead one, on the samples of the
// real modules scripts/fetch-modules.sh caches (in $VYX_MODULES, else build/modules;
// synthetic waves when there are none). Reports codes per second and, as counters, the
// signal-to-error ratio of each encoder over all samples together.
//
//   build/bench/tools/bench/wave_encoder_bench
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "authoring/song_builder.h"
#include "authoring/wave_encoder.h"

namespace vyx {
namespace {

// Every sample of every cached module as 8-bit sound, at most 65535 values each.
std::vector<std::vector<int8_t>> LoadWaves() {
    std::vector<std::vector<int8_t>> waves;
    const char* dir = std::getenv("VYX_MODULES");
    const std::filesystem::path folder = dir ? dir : "build/modules";
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened gives an end iterator instead
    // of an exception; the loop then runs zero times and the synthetic waves below take over.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        xmp_context context = xmp_create_context();
        // Zero means the module was loaded. A file libxmp rejects is skipped, but its context is
        // still freed below.
        if (xmp_load_module(context, entry.path().c_str()) == 0) {
            xmp_module_info info;
            xmp_get_module_info(context, &info);
            for (int s = 0; s < info.mod->smp; ++s) {
                const xmp_sample& sample = info.mod->xxs[s];
                if (!sample.data || sample.len <= 0) continue;
                const bool wide = sample.flg & XMP_SAMPLE_16BIT;
                std::vector<int8_t> wave(std::min(sample.len, 65535));
                for (size_t i = 0; i < wave.size(); ++i) {
                    // A 16-bit value takes two bytes; on a little-endian host the odd one is the
                    // high byte, so 0x1234, stored as 34 12, becomes 0x12 = 18.
                    wave[i] = wide ? static_cast<int8_t>(sample.data[2 * i + 1])
                                   : static_cast<int8_t>(sample.data[i]);
                }
                waves.push_back(std::move(wave));
            }
            xmp_release_module(context);
        }
        xmp_free_context(context);
    }
    if (waves.empty()) {
        for (int n = 1; n <= 8; ++n) {
            std::vector<int8_t> wave(20000);
            for (size_t i = 0; i < wave.size(); ++i) {
                // The peaks add up to at most 90 + 30 = 120, which fits int8_t. The square part
                // flips every 7 * n values, giving the encoders sudden jumps on top of the smooth
                // sine.
                const double v = 90 * std::sin(i * 0.01 * n) + 30 * ((i / (7 * n)) % 2 ? 1 : -1);
                wave[i] = static_cast<int8_t>(std::lround(v));
            }
            waves.push_back(std::move(wave));
        }
    }
    return waves;
}

const std::vector<std::vector<int8_t>>& Waves() {
    // Loaded on the first call and kept, so both encoders get the same waves and the modules are
    // read once.
    static const auto waves = LoadWaves();
    return waves;
}

// Quality is measured in a separate pass before the timed loop, so the error sums don't count
// towards the encoding time.
void Encode(benchmark::State& state,
            const std::function<std::vector<uint8_t>(const std::vector<int8_t>&)>& encode) {
    const auto& waves = Waves();
    double power = 0.0, error = 0.0;
    size_t codes = 0;
    for (const auto& wave : waves) {
        for (int8_t v : wave) power += double(v) * v;
        error += double(SquaredError(wave, encode(wave)));
        codes += wave.size();
    }
    for (auto _ : state) {
        // Keeps the compiler from dropping an encoding whose result is otherwise unused.
        for (const auto& wave : waves) benchmark::DoNotOptimize(encode(wave));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * codes));
    state.counters["samples"] = double(waves.size());
    state.counters["codes"] = double(codes);
    // The floor of 1 avoids dividing by zero when the encoding is exact. A power of 1000000
    // against an error of 1000 gives 30 dB.
    state.counters["snr_db"] = 10.0 * std::log10(power / std::max(1.0, error));
}

void BM_EncodeGreedy(benchmark::State& state) {
    Encode(state, EncodeWave);
}
void BM_EncodeLookAhead(benchmark::State& state) {
    Encode(state, EncodeWaveLookAhead);
}

BENCHMARK(BM_EncodeGreedy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLookAhead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vyx

BENCHMARK_MAIN();
