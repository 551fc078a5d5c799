// Small songs for whole-player runs: a few samples that sound (a looped square-ish tone,
// a decaying noise burst, a looped triangle) and patterns that use several channels,
// volume changes and note offs, with a loop that starts after an intro.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "authoring/song_builder.h"

namespace vyx::e2e {

inline std::vector<int8_t> TriangleWave(int period, int cycles, int peak) {
    std::vector<int8_t> wave;
    for (int i = 0; i < period * cycles; ++i) {
        const int phase = i % period;
        const int half = period / 2;
        const int v = phase < half ? -peak + 2 * peak * phase / half
                                   : peak - 2 * peak * (phase - half) / half;
        wave.push_back(static_cast<int8_t>(v));
    }
    return wave;
}

inline std::vector<int8_t> NoiseBurst(int length, int peak) {
    std::vector<int8_t> wave;
    uint32_t state = 0x2468ACE1;
    for (int i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const double envelope = std::exp(-5.0 * i / length);
        wave.push_back(static_cast<int8_t>(std::lround(((state >> 24) / 127.5 - 1.0) * peak * envelope)));
    }
    return wave;
}

// About `seconds` seconds of music: an intro pattern once, then `loopPatterns` copies of
// a second pattern in the loop. Rows last `rowDuration` samples at 22050 Hz.
inline SongBuilder MusicSong(int loopPatterns = 2, uint16_t rowDuration = 2205, int rows = 16) {
    SongBuilder song;
    song.Title = "Whole run";
    song.Composer = "Tests";
    const uint32_t up = PitchStepFor(440.0, 441.0), down = PitchStepFor(330.0, 441.0),
                   high = PitchStepFor(660.0, 441.0);
    song.AddSample(SampleFromWave(TriangleWave(50, 40, 90), 0, {up, down, high}));
    song.AddSample(SampleFromWave(NoiseBurst(3000, 70), std::nullopt, {0x10000, 0x8000}));
    song.AddSample(SampleFromWave(TriangleWave(100, 20, 60), 0, {up, high}));

    PatternSpec intro, body;
    intro.RowDuration = rowDuration;
    body.RowDuration = rowDuration;
    intro.Rows.resize(size_t(rows));
    body.Rows.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        if (r % 4 == 0) intro.Rows[size_t(r)][0] = Cell::Note(1, uint8_t((r / 4) % 3), 15);
        if (r % 4 == 2) intro.Rows[size_t(r)][0] = Cell::VolumeChange(8);
        if (r % 8 == 4) intro.Rows[size_t(r)][3] = Cell::Note(2, 0, 12);
        if (r % 2 == 0) body.Rows[size_t(r)][1] = Cell::Note(3, uint8_t(r % 4 == 0 ? 0 : 1), 13);
        if (r % 4 == 1) body.Rows[size_t(r)][5] = Cell::Note(2, 1, 15);
        if (r % 8 == 7) body.Rows[size_t(r)][1] = Cell::Off();
        if (r % 3 == 0) body.Rows[size_t(r)][9] = Cell::Note(1, uint8_t(r % 3), 9);
    }
    const uint16_t a = song.AddPattern(intro), b = song.AddPattern(body);
    song.Play({a});
    for (int i = 0; i < loopPatterns; ++i) song.Play({b});
    song.LoopStartPosition = 2;
    return song;
}

}  // namespace vyx::e2e
