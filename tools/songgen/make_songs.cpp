// Writes generated songs for whole-process benchmarks and batch checks of the mixer.
//
// Usage:
//   vyx_make_songs dense CHANNELS SECONDS OUT.vyx   every channel sounding all the time,
//                                                  long loops and one-shots, new notes often
//   vyx_make_songs short CHANNELS SECONDS OUT.vyx   the same, but every loop is a few codes
//   vyx_make_songs long CHANNELS OUT.vyx            683 positions of ten looped samples (loops
//                                                  of about a hundred to a few thousand codes)
//                                                  on 4 to CHANNELS channels, a note every
//                                                  four rows: a long song as modules are
//   vyx_make_songs random SEED OUT.vyx              a song drawn at random from the seed: any
//                                                  sample shape, step, volume and row length
//   vyx_make_songs tiny OUT.vyx                     one note in one row of 1/8 s: what a
//                                                  run costs beyond its rendering
//
// The random songs aim at the corners of the mixer: loops of one to a few codes, loops
// that start at the last code, samples of length 0 and 1, steps from a small fraction
// to the largest a pitch entry holds, every volume, volume-only events, note-offs and
// rows of a single sample. Each is short (a few seconds) so thousands can be rendered.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "authoring/song_builder.h"

namespace {

using vyx::BuiltRow;
using vyx::Cell;
using vyx::PatternSpec;
using vyx::SampleSpec;
using vyx::SongBuilder;

constexpr double Pi = 3.14159265358979323846;

std::vector<int8_t> Tone(size_t length, double hz, bool decays) {
    std::vector<int8_t> wave(length);
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / 22050.0;
        const double envelope = decays ? std::exp(-t * 3.0) : 1.0;
        wave[i] = static_cast<int8_t>(std::lround(100.0 * envelope * std::sin(2 * Pi * hz * t) +
                                                  20.0 * std::sin(2 * Pi * 1234.0 * t)));
    }
    return wave;
}

std::vector<uint32_t> Semitones(int count, int lowest) {
    std::vector<uint32_t> pitches;
    for (int k = 0; k < count; ++k)
        pitches.push_back(static_cast<uint32_t>(65536.0 * std::pow(2.0, (k + lowest) / 12.0)));
    return pitches;
}

// Channels all sounding: six samples (looped and one-shot, or with loops of a few
// codes), a note on every other row of each channel, volume changes between them.
SongBuilder Dense(int channels, double seconds, bool shortLoops) {
    SongBuilder b;
    b.Title = shortLoops ? "short loops" : "dense";
    for (int n = 0; n < 6; ++n) {
        const size_t length = 3000 + 700 * static_cast<size_t>(n);
        const bool looped = shortLoops || n % 2 == 0;
        const auto loopStart = static_cast<uint16_t>(shortLoops ? length - 3 - n : length / 3);
        b.AddSample(vyx::SampleFromWave(Tone(length, 110.0 + 40 * n, !looped),
                                        looped ? std::optional<uint16_t>(loopStart) : std::nullopt,
                                        Semitones(12, -5)));
    }
    constexpr uint16_t RowDuration = 1323;  // 0.06 s
    for (int k = 0; k < 2; ++k) {
        PatternSpec p;
        p.RowDuration = RowDuration;
        p.Rows.resize(32);
        for (size_t r = 0; r < p.Rows.size(); ++r) {
            for (int c = 0; c < channels; ++c) {
                if ((r + static_cast<size_t>(c)) % 2 == 0) {
                    p.Rows[r][c] = Cell::Note(static_cast<uint8_t>(1 + (c + k) % 6),
                                              static_cast<uint8_t>((r * 5 + c * 3u) % 12),
                                              static_cast<uint8_t>(9 + (c + r) % 7));
                } else if (r % 4 == 1) {
                    p.Rows[r][c] = Cell::VolumeChange(static_cast<uint8_t>(8 + c % 8));
                }
            }
        }
        b.AddPattern(p);
    }
    const double patternSeconds = 32.0 * RowDuration / 22050.0;
    const int positions = std::max(1, static_cast<int>(std::ceil(seconds / patternSeconds)));
    for (int k = 0; k < positions; ++k) b.Order.push_back(static_cast<uint16_t>(k % 2));
    return b;
}

// A long song of looped samples: ten tones whose loops run from a few codes to most of
// the sample, over three octaves of pitches; eight patterns, each with its own number of
// channels (4 up to the given count), played over 683 positions.
SongBuilder Long(int channels) {
    SongBuilder b;
    b.Title = "long";
    constexpr std::array<size_t, 10> Loops = {6, 24, 50, 70, 120, 300, 700, 1500, 3000, 5000};
    for (int n = 0; n < 10; ++n) {
        const size_t loop = Loops[static_cast<size_t>(n)];
        const size_t length = loop + 600 + 400 * static_cast<size_t>(n);
        b.AddSample(vyx::SampleFromWave(Tone(length, 100.0 + 35 * n, false),
                                        static_cast<uint16_t>(length - 1 - loop), Semitones(36, -12)));
    }
    constexpr uint16_t RowDuration = 1323;  // 0.06 s
    for (int k = 0; k < 8; ++k) {
        PatternSpec p;
        p.RowDuration = RowDuration;
        p.Rows.resize(32);
        const int used = std::min(channels, 4 + (k * 5) % 13);
        for (size_t r = 0; r < p.Rows.size(); ++r) {
            for (int c = 0; c < used; ++c) {
                if ((r + static_cast<size_t>(c)) % 4 == 0) {
                    p.Rows[r][c] = Cell::Note(static_cast<uint8_t>(1 + (c * 3 + k + r / 4) % 10),
                                              static_cast<uint8_t>((r * 7 + c * 5u + k) % 36),
                                              static_cast<uint8_t>(8 + (c + r) % 8));
                } else if (r % 8 == 2) {
                    p.Rows[r][c] = Cell::VolumeChange(static_cast<uint8_t>(6 + (c + k) % 10));
                }
            }
        }
        b.AddPattern(p);
    }
    for (int k = 0; k < 683; ++k) b.Order.push_back(static_cast<uint16_t>((k * 3 + k / 8) % 8));
    return b;
}

SampleSpec RandomSample(std::mt19937& rng) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int shape = pick(0, 9);
    size_t length;
    if (shape == 0) length = static_cast<size_t>(pick(0, 3));          // degenerate
    else if (shape <= 3) length = static_cast<size_t>(pick(4, 64));     // tiny
    else length = static_cast<size_t>(pick(65, 9000));
    std::vector<uint8_t> codes(length);
    for (uint8_t& code : codes) code = static_cast<uint8_t>(pick(0, 15));
    if (pick(0, 1) == 0 && length > 0) {
        // A smooth wave instead of noise, so the running value moves in small deltas.
        const std::vector<uint8_t> wave =
            vyx::EncodeWave(Tone(length, 50.0 + pick(0, 2000), pick(0, 1) == 1));
        codes = wave;
    }
    std::optional<uint16_t> loop;
    const int loopKind = pick(0, 5);
    if (length > 0 && loopKind > 0) {
        const auto l = static_cast<int>(length);
        if (loopKind == 1) loop = static_cast<uint16_t>(l - 1);              // nothing to play
        else if (loopKind == 2) loop = static_cast<uint16_t>(std::max(0, l - pick(2, 6)));  // short
        else loop = static_cast<uint16_t>(pick(0, l - 1));
    }
    std::vector<uint32_t> pitches;
    const int count = pick(1, 12);
    for (int k = 0; k < count; ++k) {
        const int kind = pick(0, 9);
        if (kind == 0) pitches.push_back(static_cast<uint32_t>(pick(0, 0xFFFF)));  // below 1
        else if (kind == 1) pitches.push_back(static_cast<uint32_t>(pick(0x10000, 0xFFFFFF)));
        else pitches.push_back(static_cast<uint32_t>(65536.0 * std::pow(2.0, pick(-24, 24) / 12.0)));
    }
    SampleSpec s = vyx::SampleFromCodes(codes, loop, pitches);
    if (loop && pick(0, 3) == 0) s.LoopValue = static_cast<uint8_t>(pick(0, 255));
    return s;
}

SongBuilder Random(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    SongBuilder b;
    b.Title = "random " + std::to_string(seed);
    const int samples = pick(1, 8);
    std::vector<int> pitchCounts;
    for (int n = 0; n < samples; ++n) {
        SampleSpec s = RandomSample(rng);
        pitchCounts.push_back(static_cast<int>(s.Pitches.size()));
        b.AddSample(std::move(s));
    }
    const int channels = pick(1, 16);
    const int patterns = pick(1, 3);
    for (int k = 0; k < patterns; ++k) {
        PatternSpec p;
        const int rowKind = pick(0, 4);
        p.RowDuration = static_cast<uint16_t>(rowKind == 0 ? pick(1, 40) : pick(300, 4000));
        p.Rows.resize(static_cast<size_t>(rowKind == 0 ? pick(1, 256) : pick(4, 24)));
        for (BuiltRow& row : p.Rows) {
            for (int c = 0; c < channels; ++c) {
                const int what = pick(0, 9);
                if (what <= 3) {
                    const int n = pick(1, samples);
                    row[c] = Cell::Note(static_cast<uint8_t>(n),
                                        static_cast<uint8_t>(pick(0, pitchCounts[n - 1] - 1)),
                                        static_cast<uint8_t>(pick(0, 15)));
                } else if (what == 4) {
                    row[c] = Cell::VolumeChange(static_cast<uint8_t>(pick(0, 15)));
                } else if (what == 5) {
                    row[c] = Cell::Off();
                }
            }
        }
        b.AddPattern(p);
    }
    const int positions = pick(2, 6);
    for (int k = 0; k < positions; ++k) b.Order.push_back(static_cast<uint16_t>(pick(0, patterns - 1)));
    b.LoopStartPosition = static_cast<uint16_t>(pick(1, positions));
    return b;
}

SongBuilder Tiny() {
    SongBuilder b;
    b.Title = "tiny";
    b.AddSample(vyx::SampleFromWave(Tone(2000, 440.0, true), std::nullopt, {0x10000}));
    PatternSpec p;
    p.RowDuration = 2756;
    p.Rows.resize(1);
    p.Rows[0][0] = Cell::Note(1, 0, 12);
    b.AddPattern(p);
    b.Order.push_back(0);
    return b;
}

int Usage() {
    std::fputs("usage: vyx_make_songs dense|short CHANNELS SECONDS OUT.vyx\n"
               "       vyx_make_songs long CHANNELS OUT.vyx\n"
               "       vyx_make_songs random SEED OUT.vyx\n"
               "       vyx_make_songs tiny OUT.vyx\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string kind = argv[1];
    try {
        if ((kind == "dense" || kind == "short") && argc == 5) {
            const int channels = std::atoi(argv[2]);
            const double seconds = std::atof(argv[3]);
            if (channels < 1 || channels > 16 || seconds <= 0) return Usage();
            Dense(channels, seconds, kind == "short").Save(argv[4]);
            return 0;
        }
        if (kind == "long" && argc == 4) {
            const int channels = std::atoi(argv[2]);
            if (channels < 1 || channels > 16) return Usage();
            Long(channels).Save(argv[3]);
            return 0;
        }
        if (kind == "tiny" && argc == 3) {
            Tiny().Save(argv[2]);
            return 0;
        }
        if (kind == "random" && argc == 4) {
            Random(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))).Save(argv[3]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vyx_make_songs: %s\n", e.what());
        return 1;
    }
    return Usage();
}
