// Writes the demo song: about a minute of music in A minor, composed and synthesised in
// code. Nine channels: kick, snare, hi-hat, bass, three chord voices, a lead, and a
// channel that plays a delayed echo of the lead or, in the breakdown, a plucked arpeggio.
// An intro of two patterns plays once, then the song loops from position 3.
//
// Usage: vyx_make_demo OUTPUT.vyx [--preview OUTPUT.wav]
// The preview renders the song's first pass roughly as the player mixes it (22050 Hz,
// default attenuation) and prints its peak level, so the volumes can be checked
// without the player.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "authoring/song_builder.h"

namespace {

using vyx::BuiltRow;
using vyx::Cell;
using vyx::PatternSpec;
using vyx::SongBuilder;

constexpr double Rate = 22050.0;
constexpr double Pi = 3.14159265358979323846;
constexpr uint16_t RowDuration = 2756;  // 8 rows a second: a beat is 4 rows, 120 per minute
constexpr int BarRows = 16;
constexpr int PatternRows = 32;  // two bars

enum Channel { Kick, Snare, Hat, Bass, Pad1, Pad2, Pad3, Lead, Echo };

// A small deterministic noise source, so the song is the same on every build.
struct Noise {
    uint32_t State = 0x12345678;
    double Next() {
        State = State * 1664525u + 1013904223u;
        return double(State >> 8) / double(1u << 23) - 1.0;
    }
};

std::vector<int8_t> ToWave(const std::vector<double>& x, double peak) {
    double most = 1e-9;
    for (double v : x) most = std::max(most, std::abs(v));
    std::vector<int8_t> wave;
    for (double v : x) wave.push_back(int8_t(std::lround(v / most * peak)));
    return wave;
}

std::vector<int8_t> MakeKick() {
    std::vector<double> x;
    double phase = 0;
    for (int i = 0; i < 6615; ++i) {
        const double t = i / Rate;
        phase += 2 * Pi * (48 + 120 * std::exp(-t * 28)) / Rate;
        const double attack = std::min(1.0, i / 40.0);
        x.push_back(std::sin(phase) * std::exp(-t * 8) * attack);
    }
    return ToWave(x, 120);
}

std::vector<int8_t> MakeSnare() {
    Noise noise;
    std::vector<double> x;
    double last = 0;
    for (int i = 0; i < 4851; ++i) {
        const double t = i / Rate;
        const double n = noise.Next();
        const double smooth = (n + last) / 2;  // a little softer than white noise
        last = n;
        x.push_back(0.6 * std::sin(2 * Pi * 185 * t) * std::exp(-t * 30) + smooth * std::exp(-t * 16));
    }
    return ToWave(x, 105);
}

std::vector<int8_t> MakeHat() {
    Noise noise;
    noise.State = 99;
    std::vector<double> x;
    double last = 0;
    for (int i = 0; i < 1500; ++i) {
        const double t = i / Rate;
        const double n = noise.Next();
        x.push_back((n - last) * std::exp(-t * 70));  // high-passed
        last = n;
    }
    return ToWave(x, 80);
}

// A looped sound holds `periods` whole periods from position 0; the code after them is
// never played by a looping voice, so it only has to exist.
std::vector<int8_t> Looped(int period, int periods, double peak, const std::vector<double>& harmonics,
                           double detunedPeriods = 0) {
    std::vector<double> x;
    const int n = period * periods;
    for (int i = 0; i <= n; ++i) {
        double v = 0;
        for (size_t k = 0; k < harmonics.size(); ++k) {
            v += harmonics[k] * std::sin(2 * Pi * double(k + 1) * periods * i / n);
            if (detunedPeriods > 0) v += harmonics[k] * std::sin(2 * Pi * double(k + 1) * detunedPeriods * i / n);
        }
        x.push_back(v);
    }
    return ToWave(x, peak);
}

std::vector<int8_t> MakePluck() {
    Noise noise;
    noise.State = 4242;
    constexpr int Period = 100;
    std::vector<double> line(Period);
    for (double& v : line) v = noise.Next();
    std::vector<double> x;
    for (int i = 0; i < 11025; ++i) {
        const double v = line[i % Period];
        const double next = line[(i + 1) % Period];
        line[i % Period] = 0.5 * (v + next) * 0.996;
        x.push_back(v);
    }
    return ToWave(x, 100);
}

// An instrument's sample and the notes it has been asked for, each one pitch entry.
struct Instrument {
    uint8_t Sample = 0;
    double BaseHz = 0;  // pitch of the sample when played at its recording rate
    std::map<int, uint8_t> Index;
    std::vector<uint32_t> Steps;

    Cell Play(int note, uint8_t volume) {
        auto found = Index.find(note);
        if (found == Index.end()) {
            found = Index.emplace(note, uint8_t(Steps.size())).first;
            Steps.push_back(vyx::PitchStepFor(vyx::NoteFrequencyHz(note), BaseHz));
        }
        return Cell::Note(Sample, found->second, volume);
    }
};

struct Chord {
    int Root;               // bass note
    std::array<int, 3> Pad;  // three chord voices
};

// Am, F, C, G.
const Chord Progression[4] = {{45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}}};

// A melody note: start row within the bar, note number (0 = note off), length in rows.
struct MelodyNote {
    int Row;
    int Note;
    int Length;
};
using Bar = std::vector<MelodyNote>;

const Bar MelodyA[4] = {
    {{0, 76, 4}, {4, 72, 2}, {6, 74, 2}, {8, 76, 4}, {12, 79, 2}, {14, 76, 2}},
    {{0, 77, 6}, {6, 76, 2}, {8, 72, 4}, {12, 69, 4}},
    {{0, 67, 2}, {2, 72, 2}, {4, 76, 4}, {8, 74, 2}, {10, 72, 2}, {12, 74, 2}, {14, 76, 2}},
    {{0, 74, 8}, {8, 71, 2}, {10, 67, 4}, {14, 0, 2}},
};
const Bar MelodyB[4] = {
    {{0, 81, 4}, {4, 79, 2}, {6, 76, 2}, {8, 79, 2}, {10, 81, 6}},
    {{0, 84, 4}, {4, 81, 2}, {6, 79, 2}, {8, 77, 4}, {12, 76, 4}},
    {{0, 76, 2}, {2, 79, 2}, {4, 84, 4}, {8, 83, 2}, {10, 79, 2}, {12, 76, 4}},
    {{0, 74, 4}, {4, 79, 4}, {8, 83, 6}, {14, 0, 2}},
};

struct Band {
    Instrument Kick, Snare, Hat, Bass, Pad, Lead, Pluck;
};

struct Parts {
    bool Drums = false, Fill = false, BassLine = false, Pads = true, Hats = true;
    const Bar* Melody = nullptr;  // two bars from here
    bool Echo = false, Arpeggio = false;
};

void WriteMelody(std::vector<BuiltRow>& rows, int firstRow, const Bar& bar, Instrument& lead, Channel channel,
                 int delay, uint8_t volume) {
    for (const MelodyNote& m : bar) {
        const int row = firstRow + m.Row + delay;
        if (row >= int(rows.size())) continue;
        if (m.Note == 0) {
            rows[row][channel] = Cell::Off();
            continue;
        }
        rows[row][channel] = lead.Play(m.Note, volume);
        // A held note fades a little, as a played one would.
        for (int k = 2; k < m.Length && row + k < int(rows.size()); k += 2)
            rows[row + k][channel] = Cell::VolumeChange(uint8_t(volume - k / 2));
    }
}

PatternSpec Compose(Band& band, int firstChord, const Parts& parts) {
    PatternSpec p;
    p.RowDuration = RowDuration;
    p.Rows.resize(PatternRows);
    auto& rows = p.Rows;
    for (int bar = 0; bar < 2; ++bar) {
        const Chord& chord = Progression[firstChord + bar];
        const int r0 = bar * BarRows;
        if (parts.Pads) {
            for (int v = 0; v < 3; ++v) {
                rows[r0][Pad1 + v] = band.Pad.Play(chord.Pad[v], 10);
                rows[r0 + 8][Pad1 + v] = Cell::VolumeChange(9);
                rows[r0 + 14][Pad1 + v] = Cell::VolumeChange(8);
            }
        }
        if (parts.Hats) {
            for (int r = 0; r < BarRows; r += 2) {
                const uint8_t volume = r % 4 == 2 ? 11 : 8;
                // After the first hit the same note comes back: a repeat costs the
                // fewest bits.
                rows[r0 + r][Hat] = r == 0 ? band.Hat.Play(60, volume) : Cell::Repeat(volume);
            }
        }
        if (parts.Drums) {
            rows[r0][Kick] = band.Kick.Play(60, 14);
            rows[r0 + 8][Kick] = Cell::Repeat(14);
            if (bar == 1) rows[r0 + 10][Kick] = Cell::Repeat(12);
            rows[r0 + 4][Snare] = band.Snare.Play(60, 13);
            rows[r0 + 12][Snare] = Cell::Repeat(13);
        }
        if (parts.Fill && bar == 1) {
            rows[r0 + 12][Snare] = band.Snare.Play(60, 11);
            rows[r0 + 13][Snare] = Cell::Repeat(12);
            rows[r0 + 14][Snare] = Cell::Repeat(13);
            rows[r0 + 15][Snare] = Cell::Repeat(14);
        }
        if (parts.BassLine) {
            const int pattern[8] = {0, 0, 12, 0, 0, 0, 12, 10};
            for (int step = 0; step < 8; ++step) {
                const int r = r0 + step * 2;
                rows[r][Bass] = band.Bass.Play(chord.Root + pattern[step], 14);
                rows[r + 1][Bass] = Cell::VolumeChange(10);
            }
        }
        if (parts.Melody) {
            WriteMelody(rows, r0, parts.Melody[bar], band.Lead, Lead, 0, 13);
            if (parts.Echo) WriteMelody(rows, r0, parts.Melody[bar], band.Lead, Echo, 3, 9);
        }
        if (parts.Arpeggio) {
            const int order[4] = {0, 1, 2, 1};
            for (int r = 0; r < BarRows; ++r)
                rows[r0 + r][Echo] = band.Pluck.Play(chord.Pad[order[r % 4]] + (r >= 8 ? 12 : 0), r % 4 == 0 ? 12 : 10);
        }
    }
    return p;
}

SongBuilder MakeSong() {
    SongBuilder song;
    song.Title = "Code Garden";
    song.Composer = "The vyx developers";
    song.Year = 2026;
    song.Month = 1;
    song.Day = 1;
    song.Message.Line("Code Garden: a demo made in code")
        .Line("nine channels, 8 rows a second")
        .Empty()
        .Line("0-8 mute a channel, V the volume")
        .Line("+ and - jump to the next pattern or back")
        .Line("M S T I P W K choose a screen")
        .Line("PgDn next song, PgUp previous, Esc stop");

    Band band;
    // The drums play as recorded: note 60 at a base of note 60 is a step of exactly 1.
    band.Kick = {song.AddSample(vyx::SampleFromWave(MakeKick())), vyx::NoteFrequencyHz(60), {}, {}};
    band.Snare = {song.AddSample(vyx::SampleFromWave(MakeSnare())), vyx::NoteFrequencyHz(60), {}, {}};
    band.Hat = {song.AddSample(vyx::SampleFromWave(MakeHat())), vyx::NoteFrequencyHz(60), {}, {}};
    // Loops: whole periods from position 0, so the wrap back is seamless.
    band.Bass = {song.AddSample(vyx::SampleFromWave(Looped(200, 4, 100, {1, 0.45, 0.28, 0.18, 0.1, 0.05}), 0)),
                 Rate / 200, {}, {}};
    // Two voices 2.5 Hz apart beat slowly against each other over the 0.4 s loop.
    band.Pad = {song.AddSample(vyx::SampleFromWave(Looped(220, 40, 90, {1, 0.3, 0.12}, 41), 0)), Rate / 220, {}, {}};
    band.Lead = {song.AddSample(vyx::SampleFromWave(Looped(100, 4, 100, {1, 0.1, 0.33, 0.05, 0.18, 0, 0.08}), 0)),
                 Rate / 100, {}, {}};
    band.Pluck = {song.AddSample(vyx::SampleFromWave(MakePluck())), Rate / 100, {}, {}};

    const Parts intro1{.Drums = false, .BassLine = false};
    const Parts intro2{.Fill = true, .BassLine = true};
    const Parts groove{.Drums = true, .BassLine = true};
    const Parts melodyA{.Drums = true, .BassLine = true, .Melody = MelodyA, .Echo = true};
    const Parts melodyA2{.Drums = true, .BassLine = true, .Melody = MelodyA + 2, .Echo = true};
    const Parts melodyB{.Drums = true, .BassLine = true, .Melody = MelodyB, .Echo = true};
    const Parts melodyB2{.Drums = true, .Fill = true, .BassLine = true, .Melody = MelodyB + 2, .Echo = true};
    const Parts breakdown{.BassLine = true, .Hats = false, .Arpeggio = true};
    const Parts breakdown2{.Fill = true, .BassLine = true, .Hats = true, .Arpeggio = true};

    const uint16_t i1 = song.AddPattern(Compose(band, 0, intro1));
    const uint16_t i2 = song.AddPattern(Compose(band, 2, intro2));
    const uint16_t g1 = song.AddPattern(Compose(band, 0, groove));
    const uint16_t g2 = song.AddPattern(Compose(band, 2, groove));
    const uint16_t a1 = song.AddPattern(Compose(band, 0, melodyA));
    const uint16_t a2 = song.AddPattern(Compose(band, 2, melodyA2));
    const uint16_t b1 = song.AddPattern(Compose(band, 0, melodyB));
    const uint16_t b2 = song.AddPattern(Compose(band, 2, melodyB2));
    const uint16_t c1 = song.AddPattern(Compose(band, 0, breakdown));
    const uint16_t c2 = song.AddPattern(Compose(band, 2, breakdown2));
    song.Play({i1, i2, g1, g2, a1, a2, b1, b2, c1, c2, a1, a2, b1, b2});
    song.LoopStartPosition = 3;

    song.Samples[band.Kick.Sample - 1].Pitches = band.Kick.Steps;
    song.Samples[band.Snare.Sample - 1].Pitches = band.Snare.Steps;
    song.Samples[band.Hat.Sample - 1].Pitches = band.Hat.Steps;
    song.Samples[band.Bass.Sample - 1].Pitches = band.Bass.Steps;
    song.Samples[band.Pad.Sample - 1].Pitches = band.Pad.Steps;
    song.Samples[band.Lead.Sample - 1].Pitches = band.Lead.Steps;
    song.Samples[band.Pluck.Sample - 1].Pitches = band.Pluck.Steps;
    return song;
}

// ---- Preview -------------------------------------------------------------------------
// A rough rendering of the first pass at 22050 Hz: each channel steps through its
// decoded sample as the player's voices do and is scaled by the volume's gain.

struct Voice {
    const vyx::SampleSpec* Sample = nullptr;
    std::vector<int8_t> Values;
    uint32_t Step = 0, Position = 0;
    int Volume = 0;
    bool Active = false;
};

int Contribution(int r, int v) {
    const int x = r * 256;
    return (v % 2 ? x : x - (x >> 2)) >> (10 - v / 2);
}

void Preview(const SongBuilder& song, const std::string& path) {
    std::array<Voice, 16> voices;
    std::array<Cell, 16> lastNote{};
    std::vector<uint8_t> out;
    size_t clipped = 0;
    int peak = 0;
    for (uint16_t id : song.Order) {
        const PatternSpec& p = song.Patterns[id];
        for (const BuiltRow& row : p.Rows) {
            for (int ch = 0; ch < 16; ++ch) {
                Cell c = row[ch];
                Voice& v = voices[ch];
                if (c.What == Cell::Kind::Repeat) {
                    c = Cell::Note(lastNote[ch].Sample, lastNote[ch].PitchIndex, c.Volume);
                }
                if (c.What == Cell::Kind::VolumeOnly) v.Volume = c.Volume;
                if (c.What == Cell::Kind::NoteOff) v.Active = false;
                if (c.What == Cell::Kind::Note && c.Sample > 0) {
                    lastNote[ch] = c;
                    v.Sample = &song.Samples[c.Sample - 1];
                    v.Values = vyx::DecodeCodes(v.Sample->Codes);
                    v.Step = v.Sample->Pitches[c.PitchIndex];
                    v.Position = 0;
                    v.Volume = c.Volume;
                    v.Active = true;
                }
            }
            for (int i = 0; i < p.RowDuration; ++i) {
                int m = 0;
                for (Voice& v : voices) {
                    if (!v.Active) continue;
                    uint32_t at = v.Position >> 16;
                    const uint32_t length = uint32_t(v.Values.size());
                    if (!v.Sample->LoopStart) {  // plays once
                        if (at >= length) {
                            v.Active = false;
                            continue;
                        }
                    } else {
                        while (at + 1 >= length) {
                            v.Position -= (length - 1) << 16;
                            at = v.Position >> 16;
                        }
                    }
                    m += Contribution(v.Values[at], v.Volume);
                    v.Position += v.Step;
                }
                m = int16_t(m);
                const int y = ((m - (m >> 2)) >> 6) + 128;
                peak = std::max(peak, std::abs(y - 128));
                if (y < 0 || y > 255) ++clipped;
                out.push_back(uint8_t(std::clamp(y, 0, 255)));
            }
        }
    }
    std::printf("preview: %zu samples, peak %d of 127 around the middle, %zu clipped\n", out.size(), peak, clipped);
    std::ofstream wav(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    wav.write("RIFF", 4);
    u32(36 + uint32_t(out.size()));
    wav.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(22050);
    u16(1);
    u16(8);
    wav.write("data", 4);
    u32(uint32_t(out.size()));
    wav.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--preview") == 0)) {
        std::fprintf(stderr, "usage: vyx_make_demo OUTPUT.vyx [--preview OUTPUT.wav]\n");
        return 2;
    }
    try {
        const SongBuilder song = MakeSong();
        song.Save(argv[1]);
        if (argc == 4) Preview(song, argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vyx_make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
