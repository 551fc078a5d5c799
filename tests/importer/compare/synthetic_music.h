// Short pieces of music made in code for the similarity tests: plucked tones with a few
// harmonics and a noise hit on every beat, at any rate, so that copies can be shifted,
// resampled or changed in gain and other tunes compared against them.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "importer/compare/compare.h"

namespace vyx::test {

struct Tone {
    int Note;  // 69 = A 440 Hz
    double StartSeconds;
    double Seconds;
};

// `cents` moves every tone off the tempered scale.
inline MonoSound Synthesise(const std::vector<Tone>& tones, double seconds, uint32_t rateHz,
                            double beatSeconds = 0.5, double cents = 0.0) {
    MonoSound sound;
    sound.RateHz = rateHz;
    sound.Samples.assign(static_cast<size_t>(seconds * rateHz), 0.0f);
    for (const Tone& tone : tones) {
        const double hz = 440.0 * std::pow(2.0, (tone.Note - 69) / 12.0 + cents / 1200.0);
        const size_t first = static_cast<size_t>(tone.StartSeconds * rateHz);
        const size_t count = static_cast<size_t>(tone.Seconds * rateHz);
        for (size_t i = 0; i < count && first + i < sound.Samples.size(); ++i) {
            const double t = double(i) / rateHz;
            double v = 0.0;
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * hz * h * t) / h;
            sound.Samples[first + i] += static_cast<float>(0.2 * v * std::exp(-3.0 * t));
        }
    }
    // A decaying noise hit on every beat, from a fixed generator.
    uint32_t noise = 12345;
    for (double beat = 0.0; beat < seconds; beat += beatSeconds) {
        const size_t first = static_cast<size_t>(beat * rateHz);
        for (size_t i = 0; i < rateHz / 10 && first + i < sound.Samples.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double white = (noise >> 8) / double(1 << 24) - 0.5;
            sound.Samples[first + i] +=
                static_cast<float>(0.3 * white * std::exp(-40.0 * i / rateHz));
        }
    }
    return sound;
}

// A tune of `count` notes of `seconds` each, walking through `steps` (semitones) from `root`.
inline std::vector<Tone> Melody(int root, const std::vector<int>& steps, double noteSeconds,
                                int count) {
    std::vector<Tone> tones;
    int note = root;
    for (int i = 0; i < count; ++i) {
        tones.push_back({note, i * noteSeconds, noteSeconds * 1.5});
        tones.push_back({note - 12 - (i % 2) * 5, i * noteSeconds, noteSeconds});
        note += steps[i % steps.size()];
        if (note > root + 12) note -= 12;
        if (note < root - 7) note += 12;
    }
    return tones;
}

}  // namespace vyx::test
