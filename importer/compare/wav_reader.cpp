// RIFF chunks are walked by their declared sizes; anything but "fmt " and "data" is
// skipped, and a data chunk that claims more than the file holds is read to the end.
#include "importer/compare/wav_reader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace vyx {
namespace {

// Goes from the last byte to the first, so the bytes 44 AC 00 00 give 0xAC44, or 44100. At most 4
// bytes fit the result.
uint32_t Little(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

RenderResult ReadWavFile(const std::string& path) {
    RenderResult result;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        result.Error = "cannot open " + path;
        return result;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // The length test comes first so that both comparisons stay inside the buffer. The RIFF size
    // in bytes 4 to 7 is not consulted.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        result.Error = path + " is not a WAV file";
        return result;
    }
    // Zeros stand for "no format seen", so a data chunk that comes before any usable "fmt " is
    // refused below.
    uint32_t format = 0, channels = 0, rate = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        // The loop condition guarantees a whole 8-byte header, so the subtraction can't wrap below
        // zero.
        const size_t size = std::min<size_t>(Little(chunk + 4, 4), bytes.size() - at - 8);
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            format = Little(body, 2);
            channels = Little(body + 2, 2);
            rate = Little(body + 4, 4);
            bits = Little(body + 14, 2);
            // 0xFFFE is the extensible format, whose real format code is the first two bytes of
            // the subformat field, 24 bytes into the chunk.
            if (format == 0xFFFE && size >= 26) format = Little(body + 24, 2);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const bool pcm = format == 1 && (bits == 8 || bits == 16);
            const bool floats = format == 3 && bits == 32;
            if (channels == 0 || rate == 0 || (!pcm && !floats)) {
                result.Error = path + ": only 8 or 16-bit PCM and 32-bit float WAV files are read";
                return result;
            }
            // The checks above make this at least 1, so the division and the loop step are sound:
            // 2 channels of 16 bits give 4 bytes.
            const size_t frameBytes = channels * bits / 8;
            MonoSound sound;
            sound.RateHz = rate;
            sound.Samples.reserve(size / frameBytes);
            // An incomplete frame at the end is dropped.
            for (size_t f = 0; f + frameBytes <= size; f += frameBytes) {
                float sum = 0.0f;
                for (uint32_t c = 0; c < channels; ++c) {
                    const uint8_t* s = body + f + c * (bits / 8);
                    if (floats) {
                        float v;
                        // Copied bytewise because the sample may not be aligned for a float.
                        std::memcpy(&v, s, 4);
                        sum += v;
                    } else if (bits == 16) {
                        // The cast restores the sign: 0xFFFF becomes -1, and 0x8000 becomes
                        // -32768, which scales to -1.0.
                        sum += static_cast<int16_t>(Little(s, 2)) / 32768.0f;
                    } else {
                        // 8-bit WAV samples are unsigned with silence at 128, the same scaling as
                        // RenderSongBytes uses.
                        sum += (int(s[0]) - 128) / 128.0f;
                    }
                }
                sound.Samples.push_back(sum / channels);
            }
            // The first data chunk ends the read; later chunks are not looked at.
            result.Sound = std::move(sound);
            return result;
        }
        // Chunks are padded to an even length that the size leaves out: a 5-byte body advances 14
        // bytes, 8 + 5 + 1.
        at += 8 + size + (size & 1);
    }
    result.Error = path + " has no sound data";
    return result;
}

}  // namespace vyx
