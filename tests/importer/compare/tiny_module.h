// A 4-channel MOD written byte by byte: one looped square-wave sample and one pattern
// of notes, with an optional pattern break, for rendering tests that need a module
// libxmp really plays.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vyx::test {

struct ModuleNote {
    int Row;
    int Channel;
    uint16_t Period;  // 428 = C in the middle octave
    uint8_t Effect = 0;
    uint8_t Parameter = 0;
};

inline std::vector<uint8_t> TinyMod(const std::vector<ModuleNote>& notes) {
    constexpr int SampleBytes = 64;
    std::vector<uint8_t> mod(20 + 31 * 30 + 2 + 128 + 4 + 64 * 4 * 4 + SampleBytes, 0);
    std::memcpy(mod.data(), "tiny", 4);
    uint8_t* sample = mod.data() + 20;
    sample[22] = 0;
    sample[23] = SampleBytes / 2;  // length in words, big-endian
    sample[25] = 64;               // volume
    sample[26] = 0;                // loop from the start...
    sample[29] = SampleBytes / 2;  // ...over the whole sample
    uint8_t* song = mod.data() + 20 + 31 * 30;
    song[0] = 1;    // one position
    song[1] = 127;  // no restart position
    std::memcpy(song + 2 + 128, "M.K.", 4);
    uint8_t* pattern = song + 2 + 128 + 4;
    for (const ModuleNote& n : notes) {
        uint8_t* cell = pattern + (n.Row * 4 + n.Channel) * 4;
        cell[0] = static_cast<uint8_t>(n.Period >> 8);  // sample 1: high nibble 0
        cell[1] = static_cast<uint8_t>(n.Period & 0xFF);
        cell[2] = static_cast<uint8_t>(0x10 | (n.Effect & 0x0F));
        cell[3] = n.Parameter;
    }
    uint8_t* data = pattern + 64 * 4 * 4;
    for (int i = 0; i < SampleBytes; ++i) data[i] = (i % 16) < 8 ? 0x50 : 0xB0;
    return mod;
}

// Notes on every fourth row, walking up and down a scale, louder and softer (effect C
// sets the volume): 7.68 s at the default tempo.
inline std::vector<ModuleNote> ScaleNotes() {
    static const uint16_t periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    std::vector<ModuleNote> notes;
    for (int row = 0; row < 64; row += 4) {
        const int step = row / 4 % 14;
        const auto volume = static_cast<uint8_t>(row % 8 == 0 ? 64 : 16);
        notes.push_back({row, 0, periods[step < 8 ? step : 14 - step], 0xC, volume});
        if (row % 16 == 0) notes.push_back({row, 1, 856, 0xC, 40});
    }
    return notes;
}

}  // namespace vyx::test
