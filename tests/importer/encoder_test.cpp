// The encoder on captures built by hand: what notes, volumes and bends become, how the
// budgets of the format are spent (channels, samples, pattern bytes, positions), loops,
// ping-pong and long samples, sample offsets, and shared patterns.
#include "importer/encoder.h"

#include <gtest/gtest.h>

#include "importer/encoder_stages.h"

#include <cmath>
#include <string>

#include "tests/importer/song_checks.h"

namespace vyx::import {
namespace {

using test::ExpectLoads;
using test::PlayedRows;

constexpr double Tick = 0.02;
// The default rate: the card plays 43478 Hz, so a song unit lasts 2 / 43478 s.
const MixRate Rate;

CapturedSample OneShot(size_t frames) {
    CapturedSample s;
    // A sine of about 21 frames a cycle, kept within 100 so that it fits int8_t. Looped keeps its
    // default, so the sample ends by itself.
    for (size_t i = 0; i < frames; ++i) s.Wave.push_back(static_cast<int8_t>(100 * std::sin(i * 0.3)));
    return s;
}

CapturedSample LoopedWave(size_t frames = 64) {
    CapturedSample s;
    // One cycle of a square wave. LoopEnd is exclusive, so the loop takes in the last frame.
    for (size_t i = 0; i < frames; ++i) s.Wave.push_back(i < frames / 2 ? 100 : -100);
    s.Looped = true;
    s.LoopEnd = static_cast<uint32_t>(frames);
    return s;
}

Capture Silent(int voices, size_t ticks, double tickSeconds = Tick) {
    Capture c;
    c.Voices = voices;
    for (size_t t = 0; t < ticks; ++t) AddTick(c, tickSeconds, 0, t % 6 == 0);
    return c;
}

// A note on a voice from tick `from` to `to` (exclusive), started at `from`.
void Note(Capture& c, int voice, size_t from, size_t to, int sample, float hz, float volume = 1.0f,
          uint32_t start = 0) {
    for (size_t t = from; t < to; ++t) {
        VoiceTick& v = c.At(t, voice);
        // Only the first tick carries the start flag and the start offset; later ticks continue
        // the same note. The whole tick is overwritten, so a test must set its own volume or
        // frequency after this call.
        v = {static_cast<int16_t>(sample), t == from, t == from ? start : 0, hz, volume};
    }
}

uint32_t Step(double hz) { return Rate.PitchEntryFor(hz); }

int NewNotes(const SongBuilder& song) {
    int n = 0;
    for (const auto& row : PlayedRows(song)) {
        // A Repeat cell starts a note just as a Note cell does, so both count; volume changes and
        // note-offs do not.
        for (const auto& cell : row) n += cell.What.What == Cell::Kind::Note || cell.What.What == Cell::Kind::Repeat;
    }
    return n;
}

TEST(EncoderNotes, OneNoteIsOneNoteCellAtItsRate) {
    Capture c = Silent(1, 30);
    c.Samples = {OneShot(2000)};
    Note(c, 0, 0, 30, 0, 11025.0f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    ASSERT_EQ(e.Song.Samples.size(), 1u);
    EXPECT_EQ(e.Song.Samples[0].Pitches, std::vector<uint32_t>{Step(11025)});
    EXPECT_FALSE(e.Song.Samples[0].LoopStart.has_value());
    const auto rows = PlayedRows(e.Song);
    ASSERT_EQ(rows.size(), 30u);
    ASSERT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0][0].What.What, Cell::Kind::Note);
    EXPECT_EQ(rows[0][0].RowDuration, 435);  // 0.02 x 43478 / 2, rounded
    for (size_t r = 1; r < rows.size(); ++r) EXPECT_TRUE(rows[r].empty()) << "row " << r;
    EXPECT_EQ(e.TicksPerRow, 1);
    EXPECT_NEAR(e.Seconds, 0.6, 1e-9);
    EXPECT_TRUE(e.Warnings.empty());
}

TEST(EncoderNotes, InTuneAndInTimeAsHeardAtEveryMixingRate) {
    // A minute of 0.0213 s ticks, which fall between the song's units at every rate, in
    // positions of 64: rounded alike, the rows would drift by more than two ticks.
    Capture c = Silent(1, 64 * 45, 0.0213);
    for (size_t t = 0; t < c.TickCount(); ++t) c.TickPosition[t] = static_cast<uint32_t>(t / 64);
    c.Samples = {OneShot(60000)};
    Note(c, 0, 0, 200, 0, 8363.0f);
    for (int factor : {1, 2, 4}) {
        EncodeOptions o;
        o.Rate.Factor = factor;
        const EncodedSong e = EncodeCapture(c, o);
        ExpectLoads(e.Song.Bytes());
        ASSERT_EQ(e.Song.Samples[0].Pitches.size(), 1u);
        EXPECT_NEAR(Cents(8363.0, o.Rate.CodesPerSecond(e.Song.Samples[0].Pitches[0])), 0, 0.5)
            << factor;
        const std::vector<uint16_t> rows = test::PlayedRowDurations(e.Song);
        ASSERT_EQ(rows.size(), c.TickCount());
        double heard = 0, worst = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            heard += o.Rate.RowSeconds(rows[r]);
            worst = std::max(worst, std::abs(heard - 0.0213 * static_cast<double>(r + 1)));
        }
        EXPECT_LT(worst, 0.0213 / 2) << factor;
        EXPECT_NEAR(heard / c.Seconds(), 1.0, 0.0002) << factor;
    }
}

TEST(EncoderNotes, FadingVolumeChangesVolumeOnlyThenStops) {
    Capture c = Silent(1, 40);
    c.Samples = {LoopedWave()};
    Note(c, 0, 0, 30, 0, 8000.0f);
    // Each tick is about 0.9 dB softer than the one before, less than one 3 dB step, so a volume
    // cell is due only on some rows.
    for (size_t t = 0; t < 30; ++t) c.At(t, 0).Volume = static_cast<float>(std::pow(0.9, static_cast<double>(t)));
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    const auto rows = PlayedRows(e.Song);
    int last = 16, changes = 0;
    for (size_t r = 1; r < 30; ++r) {
        for (const auto& cell : rows[r]) {
            ASSERT_EQ(cell.What.What, Cell::Kind::VolumeOnly) << "row " << r;
            // Strictly lower: a cell that repeats the volume already set would waste pattern bytes
            // and fails here.
            EXPECT_LT(cell.What.Volume, last);
            last = cell.What.Volume;
            ++changes;
        }
    }
    EXPECT_GE(changes, 8);  // 0.9^29 is about 28 dB down: a step each 3 dB
    // The note covers ticks 0 to 29. A looped wave does not end by itself, so row 30 has to stop
    // it.
    ASSERT_EQ(rows[30].size(), 1u);
    EXPECT_EQ(rows[30][0].What.What, Cell::Kind::NoteOff);
}

struct BendCase {
    const char* Name;
    bool Wave;        // a short looped wave, or a long one-shot sample
    size_t Ticks;     // of the note, bent halfway through
    double Cents;     // by this much
    bool Restarts;    // a second note is written
    bool Rendered;    // the note plays a sample rendered as it sounds
};

void PrintTo(const BendCase& k, std::ostream* os) { *os << k.Name; }

class EncoderBends : public ::testing::TestWithParam<BendCase> {};

TEST_P(EncoderBends, RenderedOrRestartedOnlyWhenBentFarEnough) {
    const BendCase& k = GetParam();
    Capture c = Silent(1, k.Ticks);
    c.Samples = {k.Wave ? LoopedWave() : OneShot(200000)};
    Note(c, 0, 0, k.Ticks, 0, 8000.0f);
    for (size_t t = k.Ticks / 2; t < k.Ticks; ++t) {
        c.At(t, 0).FrequencyHz = static_cast<float>(8000.0 * std::exp2(k.Cents / 1200));
    }
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(NewNotes(e.Song), k.Restarts ? 2 : 1);
    ASSERT_EQ(e.Song.Samples.size(), 1u);
    if (k.Restarts) EXPECT_EQ(e.Song.Samples[0].Pitches.size(), 2u);
    if (k.Wave) EXPECT_EQ(e.Song.Samples[0].LoopStart.has_value(), !k.Rendered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderBends,
    ::testing::Values(BendCase{"ShortWaveNoteUpATone", true, 20, 200, true, false},
                      BendCase{"LongWaveNoteUpATone", true, 200, 200, true, false},
                      BendCase{"WaveVibrato", true, 20, 20, false, false},
                      BendCase{"OneShotUpATone", false, 20, 200, false, true}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(EncoderSamples, ArpeggioOnAShortWaveKeepsItsPhaseInOneLoopedCycle) {
    // Arpeggios of a major chord, a new pitch every tick, one short and one of five
    // seconds: one note each of one sample, the cycles that bring the wave back to its
    // phase rendered and looped, not a restart of the wave every tick.
    Capture c = Silent(1, 12 + 3 + 250);
    c.Samples = {LoopedWave(32)};
    for (auto [from, to] : {std::pair<size_t, size_t>{0, 12}, {15, 265}}) {
        Note(c, 0, from, to, 0, 4000.0f);
        for (size_t t = from; t < to; ++t) {
            c.At(t, 0).FrequencyHz = static_cast<float>(4000.0 * std::exp2((t - from) % 3 * 4 / 12.0));
        }
    }
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(NewNotes(e.Song), 2);
    ASSERT_EQ(e.Song.Samples.size(), 1u);
    const SampleSpec& cycle = e.Song.Samples[0];
    ASSERT_TRUE(cycle.LoopStart);
    // The loop, moved at most a code on, off the square's edge.
    EXPECT_LE(*cycle.LoopStart, 1);
    const size_t frames = cycle.Codes.size() - 1 - *cycle.LoopStart;
    EXPECT_EQ(frames % (3 * 80), 0u) << frames;   // whole cycles of three 80-frame ticks
    EXPECT_LE(frames, 32u * 3 * 80);
}

TEST(EncoderSamples, ArpeggioOnALongWaveLoopsSomeCyclesAsRendered) {
    // A pad of 20000 frames, no cycle of which brings it back to its phase: half a second
    // of its three-tick arpeggio is rendered and looped, not the whole note, nor a restart
    // of the pad on every tick, though the chord changes after two seconds.
    Capture c = Silent(1, 150);
    CapturedSample pad;
    uint32_t noise = 1;
    for (size_t i = 0; i < 20000; ++i) {
        noise = noise * 1103515245u + 12345u;
        pad.Wave.push_back(static_cast<int8_t>(static_cast<int>(noise >> 16) % 200 - 100));
    }
    pad.Looped = true;
    pad.LoopStart = 17;
    pad.LoopEnd = 20000;
    c.Samples = {pad};
    Note(c, 0, 0, 150, 0, 4000.0f);
    for (size_t t = 0; t < 150; ++t) {
        const double third = t < 100 ? 4 : 3;
        c.At(t, 0).FrequencyHz = static_cast<float>(4000.0 * std::exp2(t % 3 * third / 12.0));
    }
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(NewNotes(e.Song), 1);
    ASSERT_EQ(e.Song.Samples.size(), 1u);
    const SampleSpec& cycle = e.Song.Samples[0];
    EXPECT_EQ(cycle.LoopStart, 0);
    const size_t frames = cycle.Codes.size() - 1;
    EXPECT_EQ(frames % (3 * 80), 0u) << frames;
    EXPECT_GE(frames, 2000u);
    EXPECT_LT(frames, 2000u + 3 * 80);
}

TEST(EncoderSamples, BentOneShotNoteIsRenderedAsItSoundsOnce) {
    // Two notes bent alike, a tone up halfway: each a single note of one rendered sample,
    // 10 ticks at the start rate and 10 at the bent one, all at 8000 Hz frames.
    Capture c = Silent(1, 40);
    c.Samples = {OneShot(20000)};
    // Both notes hold the same frequencies tick for tick, so one rendered sample has to serve
    // both.
    for (size_t from : {0, 20}) {
        Note(c, 0, from, from + 20, 0, 8000.0f);
        for (size_t t = from + 10; t < from + 20; ++t) c.At(t, 0).FrequencyHz = static_cast<float>(8000.0 * std::exp2(2 / 12.0));
    }
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    ASSERT_EQ(e.Song.Samples.size(), 1u);
    // 8000 Hz x 0.02 s is 160 frames a tick, over 20 ticks. The bend is inside the sample data,
    // which is why a single pitch is enough.
    EXPECT_EQ(e.Song.Samples[0].Codes.size(), 20u * 160);
    EXPECT_EQ(e.Song.Samples[0].Pitches, std::vector<uint32_t>{Step(8000)});
    EXPECT_EQ(NewNotes(e.Song), 2);
}

TEST(EncoderBudget, BentNotesGiveWayToTheirPlainSampleToKeepTheSongSmall) {
    // Twelve notes of one one-shot sample, each bent its own way: twelve rendered samples
    // of 3200 codes would not fit, so the most bent for their bytes stay and the others
    // play the sample itself, unbent.
    Capture c = Silent(1, 12 * 20);
    c.Samples = {OneShot(20000)};
    for (size_t n = 0; n < 12; ++n) {
        Note(c, 0, n * 20, n * 20 + 20, 0, 8000.0f);
        for (size_t t = n * 20 + 10; t < n * 20 + 20; ++t) {
            c.At(t, 0).FrequencyHz = static_cast<float>(8000.0 * std::exp2((n + 1) / 12.0));
        }
    }
    EncodeOptions small;
    small.SizeBudget = 12000;
    const EncodedSong e = EncodeCapture(c, small);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(NewNotes(e.Song), 12);
    EXPECT_LT(e.Song.Samples.size(), 12u);
    EXPECT_LE(e.Song.Bytes().size(), 12000u);
    std::string details;
    for (const std::string& d : e.Details) details += d + "\n";
    EXPECT_NE(details.find("play from their samples' tops"), std::string::npos) << details;
}

TEST(EncoderBudget, LoudestVoicesGetTheSixteenChannels) {
    Capture c = Silent(20, 12);
    c.Samples = {LoopedWave()};
    // The quiet voices have the lowest numbers, so an encoder that simply kept the first 16 voices
    // would fail.
    for (int v = 0; v < 20; ++v) Note(c, v, 0, 12, 0, 8000.0f, v < 4 ? 0.1f : 0.9f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(e.Channels, 16);
    ASSERT_EQ(e.Warnings.size(), 1u);
    EXPECT_NE(e.Warnings[0].find("4 of 20"), std::string::npos) << e.Warnings[0];
    // The quiet voices 0 to 3 are the ones left out: every channel plays at the loud volume.
    const auto rows = PlayedRows(e.Song);
    ASSERT_EQ(rows[0].size(), 16u);
    for (const auto& cell : rows[0]) EXPECT_EQ(cell.What.Volume, rows[0][0].What.Volume);
}

TEST(EncoderChannels, PickChannelTakesAFreeOneElseTheLeastMissed) {
    struct Case {
        const char* What;
        std::vector<ChannelUse> Channels;
        NoteClaim Note;
        int Pick;
    } cases[] = {
        {"the voice's own channel when free",
         {{5, 3, 0, 0}, {5, 7, 1, 0}, {20, 8, 1, 0.5}}, {7, 2, 10, 0.1}, 1},
        {"else the first free one", {{5, 3, 0, 0}, {20, 8, 1, 0.5}}, {7, 2, 10, 0.1}, 0},
        {"busy: the one missed least, if the new note is worth more",
         {{20, 3, 0, 0.3}, {20, 4, 1, 0.1}}, {7, 2, 10, 0.2}, 1},
        {"busy with notes worth more: the new note gives way",
         {{20, 3, 0, 0.3}, {20, 4, 1, 0.25}}, {7, 2, 10, 0.2}, -1},
        {"a sample sounding on two channels is missed less on each",
         {{20, 3, 2, 0.12}, {20, 4, 1, 0.1}, {20, 5, 2, 0.12}}, {7, 3, 10, 0.2}, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(PickChannel(k.Channels, k.Note), k.Pick) << k.What;
}

TEST(EncoderChannels, ShortHitsTakeAChannelFromAPadChord) {
    // A chord of four pad voices and twelve other held notes fill the channels; a hi-hat
    // strikes every sixth tick. Each hit outweighs what one voice of the chord still holds.
    Capture c = Silent(17, 120);
    for (int s = 0; s < 13; ++s) c.Samples.push_back(LoopedWave(32 + 2 * static_cast<size_t>(s)));
    c.Samples.push_back(OneShot(400));
    for (int v = 0; v < 16; ++v) {
        Note(c, v, 0, 120, v < 4 ? 0 : v - 3, 2000.0f + 100.0f * static_cast<float>(v), 0.5f);
    }
    for (size_t t = 6; t < 120; t += 6) Note(c, 16, t, t + 3, 13, 8000.0f, 0.6f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(e.Channels, 16);
    EXPECT_EQ(NewNotes(e.Song), 16 + 19);  // every hit, and no held note started again
    std::string details;
    for (const std::string& d : e.Details) details += d + "\n";
    EXPECT_NE(details.find("notes cut short: 1 of sample 1\n"), std::string::npos) << details;
    EXPECT_EQ(details.find("left out"), std::string::npos) << details;
}

TEST(EncoderBudget, TwentyVoicesTakingTurnsLoseNothing) {
    // 20 voices, each one note of 10 ticks, a new one every tick: 10 sound at once.
    Capture c = Silent(20, 40);
    c.Samples = {OneShot(5000)};
    // Voice 10 starts on the tick where voice 0 ends, and so on down the line. Ten channels
    // suffice only if a channel is used again in the very row where it falls free.
    for (int v = 0; v < 20; ++v) Note(c, v, static_cast<size_t>(v), static_cast<size_t>(v) + 10, 0, 4000.0f + 100.0f * static_cast<float>(v));
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    // The message is evaluated only when the check fails, that is, when there is a first warning
    // to read.
    EXPECT_TRUE(e.Warnings.empty()) << e.Warnings[0];
    EXPECT_EQ(e.Channels, 10);
    EXPECT_EQ(NewNotes(e.Song), 20);
}

TEST(EncoderBudget, MostHeardSamplesGetTheSixtyThreeSlots) {
    Capture c = Silent(1, 70 * 2);
    for (int s = 0; s < 70; ++s) {
        c.Samples.push_back(LoopedWave(32 + 2 * static_cast<size_t>(s)));
        // Samples 0 to 6 are heard for one tick, the others for two.
        const size_t from = static_cast<size_t>(2 * s);
        Note(c, 0, from, from + (s < 7 ? 1 : 2), s, 8000.0f);
    }
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(e.Samples, 63);
    ASSERT_EQ(e.Warnings.size(), 1u);
    EXPECT_NE(e.Warnings[0].find("70 samples"), std::string::npos) << e.Warnings[0];
    // The seven short ones are out: the first song sample is source sample 7 (34 + 2 x 7
    // frames, the first played again as the loop starts off the square's edge, a guard).
    EXPECT_EQ(e.Song.Samples[0].Codes.size(), 32u + 2 * 7 + 2);
}

// Ticks that change every voice's volume at random, in positions that never repeat.
Capture Busy(size_t ticks, int voices) {
    Capture c = Silent(voices, ticks);
    c.Samples = {LoopedWave()};
    for (int v = 0; v < voices; ++v) Note(c, v, 0, ticks, 0, 8000.0f);
    for (size_t t = 0; t < ticks; ++t) {
        c.TickPosition[t] = static_cast<uint32_t>(t / 64);
        for (int v = 0; v < voices; ++v) {
            // A fixed mix of tick and voice, so every run gets the same volumes, from 0.1 to 0.9
            // in steps of 0.2. For t = 0 and v = 1, 40503 >> 13 is 4, which gives 0.9.
            const uint32_t mixed = static_cast<uint32_t>(t * 2654435761u + static_cast<uint32_t>(v) * 40503u);
            c.At(t, v).Volume = 0.1f + 0.2f * static_cast<float>((mixed >> 13) % 5);
        }
    }
    return c;
}

TEST(EncoderBudget, CoarserRowsWhenTicksDoNotFit) {
    const Capture c = Busy(64 * 20, 8);
    EncodeOptions fine;
    const EncodedSong full = EncodeCapture(c, fine);
    EXPECT_EQ(full.TicksPerRow, 1);
    EncodeOptions tight;
    // Taken from the size of the full encoding, so the budget stays too small for one tick per row
    // even if the packing of cells changes.
    tight.Budget.PatternDataBytes = full.PatternBytes * 2 / 3;
    const EncodedSong e = EncodeCapture(c, tight);
    ExpectLoads(e.Song.Bytes());
    EXPECT_GT(e.TicksPerRow, 1);
    EXPECT_FALSE(e.Shortened);
    EXPECT_LE(e.PatternBytes, tight.Budget.PatternDataBytes);
    // Coarser rows must cost detail and not length: the song still lasts as long as the capture.
    EXPECT_NEAR(e.Seconds, c.Seconds(), 1e-9);
}

TEST(EncoderBudget, RowsOfSeveralTicksPlayAtTheLevelOfTheirTicksTogether) {
    // A looped note whose volume alternates full and silent tick by tick, in rows of two
    // ticks: each row plays at the level that gives the energy of both, 3 dB down.
    Capture c = Busy(64 * 20, 8);
    for (size_t t = 0; t < c.TickCount(); ++t) c.At(t, 0).Volume = t % 2 == 0 ? 1.0f : 0.0f;
    const EncodedSong fine = EncodeCapture(c);
    EncodeOptions tight;
    tight.Budget.PatternDataBytes = fine.PatternBytes - 1;
    const EncodedSong e = EncodeCapture(c, tight);
    ASSERT_EQ(e.TicksPerRow, 2);
    const int full = test::PlayedRows(fine.Song)[0][0].What.Volume;
    for (const auto& row : test::PlayedRows(e.Song)) {
        for (const auto& cell : row) {
            if (cell.Channel == 0) EXPECT_EQ(cell.What.Volume, full - 1);
        }
    }
}

TEST(EncoderBudget, ShortenedWithAWarningWhenNothingFits) {
    const Capture c = Busy(64 * 20, 8);
    // Each pair makes one budget tight and leaves the other wide, so both limits are seen to
    // shorten the song by themselves.
    for (auto [bytes, positions] : {std::pair<size_t, int>{200, 1023}, std::pair<size_t, int>{65535, 3}}) {
        EncodeOptions o;
        o.Budget.PatternDataBytes = bytes;
        o.Budget.Positions = positions;
        const EncodedSong e = EncodeCapture(c, o);
        ExpectLoads(e.Song.Bytes());
        EXPECT_TRUE(e.Shortened);
        EXPECT_LE(e.PatternBytes, bytes);
        EXPECT_LE(e.Positions, positions);
        EXPECT_LT(e.Seconds, c.Seconds());
        ASSERT_FALSE(e.Warnings.empty());
        // Searching backwards from index 0 can match only at the start, so this tests the prefix
        // of the last warning.
        EXPECT_EQ(e.Warnings.back().rfind("shortened to ", 0), 0u) << e.Warnings.back();
    }
}

TEST(EncoderSong, RestartPointStartsTheLoop) {
    Capture c = Silent(1, 64 * 3);
    c.Samples = {LoopedWave()};
    for (size_t t = 0; t < c.TickCount(); ++t) c.TickPosition[t] = static_cast<uint32_t>(t / 64);
    for (size_t p = 0; p < 3; ++p) Note(c, 0, p * 64, p * 64 + 64, 0, 4000.0f * static_cast<float>(p + 1));
    // Tick 64 opens the second block of 64 ticks. The header counts positions from 1, so the loop
    // is expected to start at 2 and end at 3.
    c.LoopTick = 64;
    const EncodedSong e = EncodeCapture(c);
    auto store = ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(store->Header.PositionCount, 3);
    EXPECT_EQ(store->Header.LoopStartPosition, 2);
    EXPECT_EQ(store->Header.LoopEndPosition, 3);

    EncodeOptions once;
    once.Loop = SongLoop::Silence;
    const EncodedSong o = EncodeCapture(c, once);
    store = ExpectLoads(o.Song.Bytes());
    EXPECT_EQ(store->Header.PositionCount, 4);
    // The song gains a fourth position that holds just a note-off, and loops on it, so the music
    // is not heard again.
    EXPECT_EQ(store->Header.LoopStartPosition, 4);
    const auto rows = PlayedRows(o.Song);
    ASSERT_EQ(rows.back().size(), 1u);
    EXPECT_EQ(rows.back()[0].What.What, Cell::Kind::NoteOff);

    // With every position taken there is no room for the silence: said, not hidden.
    once.Budget.Positions = 3;
    const EncodedSong full = EncodeCapture(c, once);
    store = ExpectLoads(full.Song.Bytes());
    EXPECT_EQ(store->Header.PositionCount, 3);
    ASSERT_EQ(full.Warnings.size(), 1u);
    EXPECT_NE(full.Warnings[0].find("silent ending"), std::string::npos);
}

TEST(EncoderSong, RepeatedMusicSharesPatterns) {
    Capture c = Silent(2, 64 * 4);
    c.Samples = {LoopedWave(), OneShot(3000)};
    for (size_t t = 0; t < c.TickCount(); ++t) c.TickPosition[t] = static_cast<uint32_t>(t / 64);
    // All four passes write the same notes; nothing but the position number differs between them.
    for (size_t p = 0; p < 4; ++p) {
        for (size_t n = 0; n < 8; ++n) Note(c, 0, p * 64 + n * 8, p * 64 + n * 8 + 8, 0, 4000.0f + 500.0f * static_cast<float>(n));
        Note(c, 1, p * 64, p * 64 + 64, 1, 8000.0f);
    }
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(e.Song.Order.size(), 4u);
    // The first time through, the long note is new; after that it repeats the last note.
    EXPECT_EQ(e.Song.Patterns.size(), 2u);
}

TEST(EncoderSamples, PingPongLoopIsUnrolledWithAGuardCode) {
    Capture c = Silent(1, 6);
    CapturedSample s;
    s.Wave = {0, 16, 32, 64, 96, 112, 120, 124};  // steps the delta codes hold exactly
    s.Looped = s.PingPong = true;
    s.LoopStart = 2;
    s.LoopEnd = 6;
    c.Samples = {s};
    Note(c, 0, 0, 6, 0, 8000.0f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    const SampleSpec& out = e.Song.Samples[0];
    EXPECT_EQ(DecodeCodes(out.Codes),
              (std::vector<int8_t>{0, 16, 32, 64, 96, 112, 112, 96, 64, 32, 32}));
    EXPECT_EQ(out.LoopStart, 2);
}

// The values a looped song sample sounds, code by code, for `count` codes from its
// start: after each wrap the code at the loop start sounds as the last one before it.
std::vector<int> HeardLoop(const SampleSpec& s, size_t count) {
    const std::vector<int8_t> values = DecodeCodes(s.Codes);
    const size_t last = values.size() - 1, start = *s.LoopStart;
    std::vector<int> heard;
    for (size_t p = 0; heard.size() < count; ++p) {
        const size_t at = p < last ? p : start + (p - last) % (last - start);
        heard.push_back(at == start && p >= last ? values[last - 1] : values[at]);
    }
    return heard;
}

TEST(EncoderSamples, LoopStartingOnAnEdgeSoundsWholeOnEveryPass) {
    // A lead-in, then a square wave at full swing looped from its rising edge (values the
    // delta codes reach exactly): the code at the loop start goes unheard after a wrap,
    // so the loop starts one code on.
    Capture c = Silent(1, 6);
    CapturedSample s;
    s.Wave.assign(8, -128);
    for (int i = 0; i < 16; ++i) s.Wave.push_back(i < 8 ? 127 : -128);
    s.Looped = true;
    s.LoopStart = 8;
    s.LoopEnd = 24;
    c.Samples = {s};
    Note(c, 0, 0, 6, 0, 8000.0f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    const SampleSpec& out = e.Song.Samples[0];
    ASSERT_TRUE(out.LoopStart);
    EXPECT_EQ(*out.LoopStart, 9);
    std::vector<int> module;
    for (size_t f = 0; module.size() < 8 + 4 * 16; ++f)
        module.push_back(s.Wave[f < 24 ? f : 8 + (f - 8) % 16]);
    EXPECT_EQ(HeardLoop(out, module.size()), module);
}

TEST(EncoderSamples, NoteStartedUnheardStartsWhereItStandsWhenHeard) {
    // Voice 0 starts a looped wave unheard and is heard from tick 3: it starts there, 3 x
    // 0.02 s x 1000 Hz = 60 frames on, round the 16-frame loop after the 8-frame lead-in.
    // Voice 1's note is heard from its start; voice 2's ends unheard; both stay as they are.
    Capture c = Silent(3, 6);
    c.Samples = {LoopedWave(24)};
    c.Samples[0].LoopStart = 8;
    Note(c, 0, 0, 6, 0, 1000.0f);
    Note(c, 1, 0, 6, 0, 1000.0f);
    Note(c, 2, 0, 4, 0, 1000.0f, 0.0f);
    for (size_t t = 0; t < 3; ++t) c.At(t, 0).Volume = 0;
    const std::optional<Capture> heard = StartUnheardNotesWhenHeard(c);
    ASSERT_TRUE(heard);
    for (size_t t = 0; t < 3; ++t) EXPECT_EQ(heard->At(t, 0).Sample, -1) << t;
    EXPECT_TRUE(heard->At(3, 0).Trigger);
    EXPECT_EQ(heard->At(3, 0).StartFrame, 8u + (60 - 8) % 16);
    for (size_t t = 0; t < 6; ++t) {
        EXPECT_EQ(heard->At(t, 1).Trigger, t == 0);
        EXPECT_EQ(heard->At(t, 2).Sample, c.At(t, 2).Sample);
    }
    EXPECT_FALSE(StartUnheardNotesWhenHeard(*heard));
}

TEST(EncoderSamples, StartOffsetInsideALoopPlaysTheTailThenLoops) {
    Capture c = Silent(1, 6);
    CapturedSample s;
    s.Wave = {0, 16, 32, 64, 96, 64, 32, 16};
    s.Looped = true;
    s.LoopStart = 2;
    s.LoopEnd = 8;
    c.Samples = {s};
    Note(c, 0, 0, 6, 0, 8000.0f, 1.0f, 5);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    const SampleSpec& out = e.Song.Samples[0];
    // From offset 5 the tail is 64, 32, 16. Then comes the whole loop from source frame 2, six
    // frames, and a guard equal to its first. The tail's three frames put the loop start at 3.
    EXPECT_EQ(DecodeCodes(out.Codes), (std::vector<int8_t>{64, 32, 16, 32, 64, 96, 64, 32, 16, 32}));
    EXPECT_EQ(out.LoopStart, 3);
}

TEST(EncoderSamples, LongLoopIsResampledItsPitchFollowsAndAWarningSaysSo) {
    // The note comes round the loop, which is all of the sample.
    Capture c = Silent(1, 500);
    c.Samples = {LoopedWave(200000)};
    Note(c, 0, 0, 500, 0, 22050.0f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    const SampleSpec& out = e.Song.Samples[0];
    EXPECT_EQ(out.Codes.size(), 65535u);
    ASSERT_EQ(out.Pitches.size(), 1u);
    EXPECT_NEAR(out.Pitches[0], Step(22050.0 * 65535.0 / 200001.0), 2);  // with its guard code
    ASSERT_EQ(e.Warnings.size(), 1u);
    EXPECT_NE(e.Warnings[0].find("resampled to 33% of its rate"), std::string::npos)
        << e.Warnings[0];
}

TEST(EncoderSamples, LongLoopNoNoteComesRoundPlaysOnceAsFarAsItsNotesPlay) {
    Capture c = Silent(1, 10);
    c.Samples = {LoopedWave(200000)};
    Note(c, 0, 0, 10, 0, 22050.0f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_TRUE(e.Warnings.empty()) << e.Warnings[0];
    const SampleSpec& out = e.Song.Samples[0];
    EXPECT_FALSE(out.LoopStart.has_value());
    EXPECT_NEAR(static_cast<double>(out.Codes.size()), 10 * 441 + 64, 2);
    EXPECT_EQ(out.Pitches, std::vector<uint32_t>{Step(22050)});
}

TEST(EncoderSamples, SamplePlayedOnlyAboveTheOutputRateKeepsFewerCodes) {
    // Every note plays two frames for each output sample: the mixer would skip every
    // other frame, so half the codes say all that is heard.
    Capture c = Silent(1, 30);
    c.Samples = {OneShot(20000), LoopedWave(6000)};
    Note(c, 0, 0, 15, 0, static_cast<float>(2 * Rate.OutputHz()));
    Note(c, 0, 15, 30, 1, static_cast<float>(2 * Rate.OutputHz()));
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    ASSERT_EQ(e.Song.Samples.size(), 2u);
    EXPECT_EQ(e.Song.Samples[0].Codes.size(), 10000u);
    // The loop starts a code on, off the square's edge; a guard code ends it.
    EXPECT_EQ(e.Song.Samples[1].Codes.size(), 3002u);
    EXPECT_EQ(e.Song.Samples[1].LoopStart, 1);
    for (const SampleSpec& s : e.Song.Samples) {
        EXPECT_EQ(s.Pitches, std::vector<uint32_t>{Step(Rate.OutputHz())});
    }
}

TEST(EncoderSamples, LongOneShotPlaysFromPartsInARowAtItsOwnRate) {
    // 150000 frames at 22050 Hz: three parts, each note going on where the last one ended.
    Capture c = Silent(1, 400);
    c.Samples = {OneShot(150000)};
    Note(c, 0, 0, 400, 0, 22050.0f);
    const EncodedSong e = EncodeCapture(c);
    ExpectLoads(e.Song.Bytes());
    EXPECT_TRUE(e.Warnings.empty()) << e.Warnings[0];
    ASSERT_EQ(e.Song.Samples.size(), 3u);
    size_t codes = 0;
    for (const SampleSpec& part : e.Song.Samples) {
        EXPECT_EQ(part.Pitches, std::vector<uint32_t>{Step(22050)});
        codes += part.Codes.size();
    }
    EXPECT_GE(codes, 150000u);
    EXPECT_LT(codes, 150000u + 2 * 1000);  // the parts overlap by little more than a tick
    EXPECT_EQ(NewNotes(e.Song), 3);
}

TEST(EncoderSong, EmptyCaptureGivesOneSilentRow) {
    // With no ticks, voices or samples, the result must still be a song that loads, hence one
    // position.
    const EncodedSong e = EncodeCapture(Capture{});
    auto store = ExpectLoads(e.Song.Bytes());
    EXPECT_EQ(store->Header.PositionCount, 1);
    EXPECT_EQ(store->Header.SampleCount, 0);
}

}  // namespace
}  // namespace vyx::import
