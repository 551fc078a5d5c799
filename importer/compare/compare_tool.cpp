// vyx_compare_tool [--as-rate=HZ] [--plot=FILE.png] REFERENCE CANDIDATE [SECONDS]: prints
// how alike the two sound, and with SECONDS the figures of each stretch of that length
// too, to find where an import loses. Each side is a VYX song (by its magic, played as
// the player's WAV file holds it), a WAV file, or a module libxmp loads. --as-rate plays
// the candidate's samples as if they were made for HZ (a render labelled with the wrong
// rate, to calibrate the pitch and tempo figures on); --plot draws the comparison.
// For calibrating the figures against other players' renders and for looking into
// single imports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "importer/compare/compare.h"
#include "importer/compare/plot.h"
#include "importer/compare/wav_reader.h"

namespace {

vyx::RenderResult Render(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    if (file && std::memcmp(magic, "VYXK", 4) == 0) {
        file.seekg(0);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        return vyx::RenderSongBytes(bytes.data(), bytes.size());
    }
    if (file && std::memcmp(magic, "RIFF", 4) == 0) return vyx::ReadWavFile(path);
    return vyx::RenderModuleFile(path);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vyx_compare_tool [--as-rate=HZ] [--plot=FILE.png] REFERENCE CANDIDATE "
                 "[SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    long asRate = 0;
    std::string plot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--as-rate=", 0) == 0) {
            asRate = std::strtol(arg.c_str() + 10, nullptr, 10);
            if (asRate < 1000 || asRate > 200000) return Usage();
        } else if (arg.rfind("--plot=", 0) == 0 && arg.size() > 7) {
            plot = arg.substr(7);
        } else {
            args.push_back(arg);
        }
    }
    if (args.size() != 2 && args.size() != 3) return Usage();
    const vyx::RenderResult reference = Render(args[0]);
    vyx::RenderResult candidate = Render(args[1]);
    for (const vyx::RenderResult* side : {&reference, &std::as_const(candidate)}) {
        if (!side->Sound) {
            std::fprintf(stderr, "vyx_compare_tool: %s: %s\n",
                         (side == &reference ? args[0] : args[1]).c_str(), side->Error.c_str());
            return 1;
        }
    }
    if (asRate != 0) candidate.Sound->RateHz = static_cast<uint32_t>(asRate);
    const vyx::Similarity s = vyx::CompareSounds(*reference.Sound, *candidate.Sound);
    std::printf("%s, offset %.3f s, lengths %.2f s and %.2f s\n", vyx::FormatSimilarity(s).c_str(),
                s.OffsetSeconds, reference.Sound->Seconds(), candidate.Sound->Seconds());
    if (!plot.empty()) {
        std::string error;
        if (!vyx::WriteComparisonPlot(*reference.Sound, *candidate.Sound, s, plot, error)) {
            std::fprintf(stderr, "vyx_compare_tool: %s\n", error.c_str());
            return 1;
        }
    }
    const double stretch = args.size() == 3 ? std::atof(args[2].c_str()) : 0.0;
    if (stretch <= 0.0) return 0;
    // Each stretch of the reference against the same stretch of the candidate, moved by
    // the offset found for the whole.
    const vyx::MonoSound& a = *reference.Sound;
    const vyx::MonoSound& b = *candidate.Sound;
    const auto cut = [](const vyx::MonoSound& sound, double from, double seconds) {
        vyx::MonoSound part{sound.RateHz, {}};
        const auto first = static_cast<long long>(from * sound.RateHz);
        const auto end = std::min(first + static_cast<long long>(seconds * sound.RateHz),
                                  static_cast<long long>(sound.Samples.size()));
        for (long long i = std::max(0LL, first); i < end; ++i)
            part.Samples.push_back(sound.Samples[i]);
        return part;
    };
    for (double t = 0.0; t < a.Seconds(); t += stretch) {
        const vyx::Similarity part =
            vyx::CompareSounds(cut(a, t, stretch), cut(b, t + s.OffsetSeconds, stretch));
        std::printf("%7.1f s  %s\n", t, vyx::FormatSimilarity(part).c_str());
    }
    return 0;
}
