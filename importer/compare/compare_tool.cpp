// vyx_compare_tool REFERENCE CANDIDATE: prints how alike the two sound. Each side is a
// VYX song (by its magic), a WAV file, or a module libxmp loads. For calibrating the
// figures against other players' renders and for looking into single imports.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "importer/compare/compare.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyx_compare_tool REFERENCE CANDIDATE\n");
        return 2;
    }
    const vyx::RenderResult reference = Render(argv[1]);
    const vyx::RenderResult candidate = Render(argv[2]);
    for (const auto* side : {&reference, &candidate}) {
        if (!side->Sound) {
            std::fprintf(stderr, "vyx_compare_tool: %s: %s\n",
                         side == &reference ? argv[1] : argv[2], side->Error.c_str());
            return 1;
        }
    }
    const vyx::Similarity s = vyx::CompareSounds(*reference.Sound, *candidate.Sound);
    std::printf("%s, offset %.3f s, lengths %.2f s and %.2f s\n", vyx::FormatSimilarity(s).c_str(),
                s.OffsetSeconds, reference.Sound->Seconds(), candidate.Sound->Seconds());
    return 0;
}
