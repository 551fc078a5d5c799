// Songs written by the builder, loaded by the song loader and decoded by the sequencer,
// give back the events they were built from, for every construct of the pattern
// grammar. The expected events come from a small model of what each kind of cell means,
// not from the bits, so an encoding fault and a decoding fault both show up here.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"
#include "authoring/song_builder.h"

namespace vyx {
namespace {

// What each cell means for the decoded row, carried from row to row as the decoder does.
struct EventModel {
    // Apply clears only the two flags, so sample, pitch step and volume persist here from row to
    // row and from pattern to pattern.
    Row Current{};
    // The last note with a sample on each channel, which is what a repeat recalls. It starts at
    // zero, so a repeat before any note yields sample 0.
    std::array<LastNoteEntry, ChannelCount> Last{};

    // Advances the model by one row. It must run exactly once for each DecodeRow call, in the same
    // order, because both sides carry state forward.
    void Apply(const SongBuilder& song, const BuiltRow& cells, uint16_t mask) {
        for (int ch = 0; ch < ChannelCount; ++ch) {
            ChannelEvent& e = Current[ch];
            // An idle channel keeps its old sample, pitch step and volume; only the flags say that
            // nothing happened in this row.
            e.HasEvent = 0;
            e.VolumeOnly = 0;
            const Cell& c = cells[ch];
            // A cell on a channel outside the mask counts as no event, even if the pattern has
            // something there.
            if (!(mask & (1u << ch)) || c.What == Cell::Kind::None) continue;
            e.HasEvent = 1;
            switch (c.What) {
                case Cell::Kind::Note:
                    e.Sample = c.Sample;
                    // Sample numbers start at 1, hence the index minus one. A note with sample 0
                    // leaves pitch step, volume and the remembered note alone.
                    if (c.Sample > 0) {
                        e.PitchStep = song.Samples[c.Sample - 1].Pitches[c.PitchIndex];
                        e.Volume = c.Volume;
                        Last[ch] = {e.Sample, e.PitchStep};
                    }
                    break;
                case Cell::Kind::NoteOff:
                    // Last is left untouched, so a repeat after a note-off brings the earlier note
                    // back. Pitch step and volume also stay as they were.
                    e.Sample = 0;
                    break;
                case Cell::Kind::VolumeOnly:
                    e.VolumeOnly = 1;
                    e.Volume = c.Volume;
                    break;
                case Cell::Kind::Repeat:
                case Cell::Kind::RepeatBare:
                    e.Sample = Last[ch].Sample;
                    e.PitchStep = Last[ch].PitchStep;
                    // With nothing to repeat the sample is 0 and the old volume stays, so the
                    // volume of such a cell has no effect.
                    if (e.Sample > 0) e.Volume = c.Volume;
                    break;
                case Cell::Kind::None:
                    break;
            }
        }
    }
};

// The channels a pattern is expected to use: the explicit mask if there is one, otherwise one bit
// for each channel with at least one cell. Cells on channels 0 and 3 alone give 0x0009.
uint16_t MaskOf(const PatternSpec& p) {
    // This tests whether a mask was given, not its value, so an explicit mask of 0 is kept and not
    // replaced by the computed one.
    if (p.ChannelMask) return *p.ChannelMask;
    uint16_t mask = 0;
    for (const BuiltRow& row : p.Rows)
        for (int ch = 0; ch < ChannelCount; ++ch)
            if (row[ch].What != Cell::Kind::None) mask = uint16_t(mask | 1u << ch);
    return mask;
}

// Loads the song, plays every position in order once and compares each decoded row.
void ExpectRoundTrip(const SongBuilder& song) {
    const std::vector<uint8_t> bytes = song.Bytes();
    SongStore store;
    store.MixRateFactor = 2;  // rows keep their 22050 Hz durations
    const LoadStatus status = LoadSongBytes(store, bytes.data(), bytes.size());
    ASSERT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    // Bytes appended after the song's end must not count towards the size the loader reports.
    EXPECT_EQ(store.FileSizeTotal, bytes.size() - song.Trailing.size());
    BuildPatternList(store);
    Sequencer sequencer(store);
    EventModel model;
    // The duration expected if the first pattern played has a RowDuration of 0, since no earlier
    // pattern has set one.
    uint16_t lastDuration = 1323 * 2;
    // EnterPattern takes positions counted from 1, while Order is indexed from 0.
    for (size_t position = 1; position <= song.Order.size(); ++position) {
        const PatternSpec& p = song.Patterns[song.Order[position - 1]];
        sequencer.EnterPattern(uint16_t(position));
        if (p.RowDuration > 0) lastDuration = p.RowDuration;
        EXPECT_EQ(sequencer.RowSamples, lastDuration) << "position " << position;
        // An assertion, because the loop below decodes p.Rows.size() rows and a wrong row count
        // would make every later comparison meaningless.
        ASSERT_EQ(sequencer.LastRowIndex, p.Rows.size() - 1);
        const uint16_t mask = MaskOf(p);
        // The shift binds tighter than the mask operator, so this reads as mask & (1u << ch).
        for (int ch = 0; ch < ChannelCount; ++ch) EXPECT_EQ(sequencer.ChannelUsed[ch], bool(mask & 1u << ch));
        for (size_t r = 0; r < p.Rows.size(); ++r) {
            sequencer.DecodeRow();
            model.Apply(song, p.Rows[r], mask);
            for (int ch = 0; ch < ChannelCount; ++ch) {
                const ChannelEvent& got = sequencer.CurrentRow[ch];
                const ChannelEvent& want = model.Current[ch];
                // Stops at the first difference: both sides carry state on, so one wrong event
                // would bring a trail of follow-up failures.
                ASSERT_EQ(got, want) << "position " << position << " row " << r << " channel " << ch
                                     << ": got sample " << int(got.Sample) << " step " << got.PitchStep
                                     << " volume " << int(got.Volume) << " volume-only "
                                     << int(got.VolumeOnly) << " event " << int(got.HasEvent);
            }
            // The newest decoded row must also be at the front of the ring.
            EXPECT_EQ(sequencer.RowRing[0], sequencer.CurrentRow);
        }
        // Every bit the builder wrote for the pattern was read, and no more.
        const uint16_t offset = song.PatternOffsets()[song.Order[position - 1]];
        // Encodes the pattern again, with the counts the loader found, just to learn its length in
        // bytes.
        const auto encoded = EncodePattern(p, store.Header.SampleCount, store.PitchCounts);
        EXPECT_LE(sequencer.BitPosition, (offset + encoded.size()) * 8u);
        // Together the two limits allow only the padding of the last byte to stay unread. A
        // pattern of 10 bytes at offset 100 ends at bit 880, so the position must lie between 873
        // and 880.
        EXPECT_GT(sequencer.BitPosition + 8, (offset + encoded.size()) * 8u);
    }
}

// Evenly spaced, distinct pitch steps, so that a wrong pitch index shows as a wrong step. Steps(3)
// gives 0x8000, 0x9234 and 0xA468.
std::vector<uint32_t> Steps(int count, uint32_t first = 0x8000) {
    std::vector<uint32_t> steps;
    for (int i = 0; i < count; ++i) steps.push_back(first + uint32_t(i) * 0x1234);
    return steps;
}

// Each sample's steps are shifted by 0x100 from those of the one before, so the same pitch index
// gives a different step in another sample: index 0 is 0x8000 in sample 1 and 0x8100 in sample 2.
void AddSamples(SongBuilder& song, int count, int pitches) {
    for (int s = 0; s < count; ++s)
        song.AddSample(SampleFromCodes({1, 2, 3}, std::nullopt, Steps(pitches, 0x8000 + uint32_t(s) * 0x100)));
}

PatternSpec Rows(size_t n) {
    PatternSpec p;
    p.Rows.resize(n);
    return p;
}

// One named case. Make is called in the test body, so the song is built while its test runs and
// not when the table is initialised.
struct Construct {
    const char* Name;
    std::function<SongBuilder()> Make;
};

// Name becomes part of the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
const Construct Constructs[] = {
    {"PlainNotesAndVolumes",
     [] {
         SongBuilder s;
         AddSamples(s, 3, 4);
         PatternSpec p = Rows(4);
         p.Rows[0][0] = Cell::Note(1, 0, 15);
         p.Rows[0][1] = Cell::Note(2, 3, 3);
         p.Rows[1][0] = Cell::Note(3, 2, 0);
         p.Rows[2][1] = Cell::Note(1, 1, 9);
         p.Rows[3][0] = Cell::Note(2, 1, 15);
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"AutomaticSamplePaletteWithWideFields",
     [] {
         SongBuilder s;
         AddSamples(s, 63, 1);
         PatternSpec p = Rows(16);
         // Two samples far apart out of 63, number 5 on every third row and 62 on the others,
         // while the volume runs through all 16 values.
         for (int r = 0; r < 16; ++r) p.Rows[r][3] = Cell::Note(r % 3 ? 62 : 5, 0, uint8_t(r % 16));
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"ForcedPalettesAndNoteOffs",
     [] {
         SongBuilder s;
         AddSamples(s, 5, 2);
         PatternSpec p = Rows(5);
         p.Channels[0].SamplePalette = Choice::On;
         // The entries cover both notes of the channel and the note-off, whose sample is 0, in an
         // order that is not sorted.
         p.Channels[0].SamplePaletteEntries = {4, 0, 2};
         p.Channels[1].SamplePalette = Choice::Off;
         p.Channels[2].SamplePalette = Choice::On;  // entries from the cells
         // Holds the volumes 7 and 1 that the cells use, plus 15, which no cell of this channel
         // uses.
         p.Channels[2].VolumePaletteEntries = {15, 1, 7};
         p.Rows[0][0] = Cell::Note(4, 1, 8);
         p.Rows[1][0] = Cell::Off();
         p.Rows[2][0] = Cell::Note(2, 0, 8);
         p.Rows[0][1] = Cell::Note(5, 1, 2);
         p.Rows[3][1] = Cell::Off();
         p.Rows[0][2] = Cell::Note(3, 0, 7);
         p.Rows[4][2] = Cell::Note(3, 1, 1);
         p.Rows[2][2] = Cell::Off();
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"RepeatAndVolumeOnly",
     [] {
         SongBuilder s;
         AddSamples(s, 2, 3);
         PatternSpec p = Rows(6);
         p.Rows[0][0] = Cell::RepeatBare();  // no note yet on this channel
         p.Rows[1][0] = Cell::Note(2, 2, 12);
         p.Rows[2][0] = Cell::VolumeChange(4);
         p.Rows[3][0] = Cell::Repeat(9);
         p.Rows[4][0] = Cell::Off();
         p.Rows[5][0] = Cell::Repeat(1);  // the last note with a sample comes back
         p.Rows[0][1] = Cell::Note(1, 0, 3);
         p.Rows[1][1] = Cell::VolumeChange(14);
         p.Channels[2].RepeatNote = Choice::On;  // switches on without cells to use them
         p.Channels[2].VolumeOnly = Choice::On;
         p.Rows[2][2] = Cell::Note(1, 1, 5);
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"RowFlagsOnOffAndAutomatic",
     [] {
         SongBuilder s;
         AddSamples(s, 1, 1);
         // The same two notes under each choice: the setting may change the encoding but not the
         // decoded events.
         for (Choice choice : {Choice::On, Choice::Off, Choice::Auto}) {
             PatternSpec p = Rows(8);
             p.EmptyRows = choice;
             p.Rows[2][0] = Cell::Note(1, 0, 10);
             p.Rows[6][1] = Cell::Note(1, 0, 11);
             s.Play({s.AddPattern(p)});
         }
         return s;
     }},
    {"ChannelMaskWithUnusedAndHighChannels",
     [] {
         SongBuilder s;
         AddSamples(s, 2, 2);
         PatternSpec p = Rows(3);
         p.ChannelMask = 0x8421;  // channels 0, 5, 10 and 15; 10 has no cells
         p.Rows[0][0] = Cell::Note(1, 1, 6);
         p.Rows[1][5] = Cell::Note(2, 0, 6);
         p.Rows[2][15] = Cell::Note(2, 1, 13);
         PatternSpec q = Rows(1);
         q.ChannelMask = 0;  // nothing at all
         s.Play({s.AddPattern(p), s.AddPattern(q)});
         return s;
     }},
    {"NoSamplesOnlyNoteOffs",
     [] {
         SongBuilder s;
         PatternSpec p = Rows(2);
         p.Rows[0][0] = Cell::Off();
         p.Rows[1][7] = Cell::Off();
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"ManyPitchEntries",
     [] {
         SongBuilder s;
         // Pitch indices run from 0 to 254 here, and the cells below use both ends.
         AddSamples(s, 1, 255);
         // With 129 pitches the highest index is 128, the first that needs an eighth bit.
         s.AddSample(SampleFromCodes({}, std::nullopt, Steps(129)));
         PatternSpec p = Rows(6);
         const uint8_t pitches[] = {0, 254, 128, 77};
         for (int r = 0; r < 4; ++r) p.Rows[r][0] = Cell::Note(1, pitches[r], 15);
         p.Rows[4][0] = Cell::Note(2, 128, 15);
         p.Rows[5][0] = Cell::Note(2, 1, 15);
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"LongestPattern",
     [] {
         SongBuilder s;
         AddSamples(s, 4, 4);
         PatternSpec p = Rows(256);
         // The step of 3 shares no factor with 16, so every channel gets notes. The last one is in
         // row 255: channel 15, sample 4, pitch 3, volume 15.
         for (int r = 0; r < 256; r += 3) p.Rows[r][r % 16] = Cell::Note(uint8_t(1 + r % 4), uint8_t(r % 4), uint8_t(r % 16));
         s.Play({s.AddPattern(p)});
         return s;
     }},
    {"SharedPatternsOutOfOrderAndKeptDurations",
     [] {
         SongBuilder s;
         AddSamples(s, 2, 1);
         PatternSpec a = Rows(2), b = Rows(3), c = Rows(1);
         a.RowDuration = 2756;
         b.RowDuration = 0;  // keeps the duration before it
         c.RowDuration = 1000;
         a.Rows[0][0] = Cell::Note(1, 0, 15);
         b.Rows[1][1] = Cell::Note(2, 0, 5);
         c.Rows[0][0] = Cell::Repeat(3);  // the last note carries across patterns
         c.Channels[0].RepeatNote = Choice::On;
         const uint16_t ia = s.AddPattern(a), ib = s.AddPattern(b), ic = s.AddPattern(c);
         // The placement differs from both the pattern numbers and the playing order, so each
         // pattern has to be found through its offset.
         s.Placement = {ic, ia, ib};
         // Pattern b plays after a and later after c, so its kept duration is 2756 at position 2
         // and 1000 at position 4.
         s.Play({ia, ib, ic, ib, ia, ia});
         s.Trailing = {1, 2, 3};
         return s;
     }},
};

class SongRoundTrip : public testing::TestWithParam<Construct> {};

TEST_P(SongRoundTrip, DecodedEventsAreTheBuiltOnes) { ExpectRoundTrip(GetParam().Make()); }

INSTANTIATE_TEST_SUITE_P(Constructs, SongRoundTrip, testing::ValuesIn(Constructs),
                         [](const auto& param) { return std::string(param.param.Name); });

// Random valid songs with random encoder choices; each seed is one case.
SongBuilder RandomSong(unsigned seed) {
    // The standard fixes the output of mt19937, and pick uses a plain remainder instead of a
    // library distribution, so a seed gives the same song everywhere. An added or moved draw
    // changes all that follow it.
    std::mt19937 random(seed);
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&](unsigned n) { return unsigned(random() % n); };
    SongBuilder s;
    const unsigned samples = pick(64);
    // Remembered so that the notes below pick only pitch indices their sample has.
    std::vector<unsigned> pitchCounts;
    for (unsigned i = 0; i < samples; ++i) {
        // Every seventh sample, from the first on, has 1 to 255 pitches and the others 1 to 6,
        // which mixes wide and narrow indices in one song.
        pitchCounts.push_back(1 + pick(i % 7 == 0 ? 255 : 6));
        s.AddSample(SampleFromCodes({}, std::nullopt, Steps(int(pitchCounts.back()), pick(0x30000))));
    }
    // Lives outside the pattern loop because the remembered note carries over from one pattern to
    // the next.
    std::array<bool, 16> hadNote{};
    const Choice choices[] = {Choice::Auto, Choice::On, Choice::Off};
    for (unsigned pattern = 0, n = 1 + pick(4); pattern < n; ++pattern) {
        PatternSpec p = Rows(1 + pick(pick(2) ? 8 : 70));
        // One time in three the duration is 0, which keeps the previous one; otherwise it is 1 to
        // 32767.
        p.RowDuration = uint16_t(pick(3) ? 1 + pick(32767) : 0);
        p.EmptyRows = choices[pick(3)];
        const uint16_t mask = uint16_t(random());
        p.ChannelMask = mask;
        for (int ch = 0; ch < 16; ++ch) {
            ChannelSetupSpec& setup = p.Channels[ch];
            setup.SamplePalette = pick(2) ? Choice::Auto : Choice::Off;
            // Repeats and volume changes may fall on any channel of the mask, so these two
            // switches are drawn from On and Auto and never Off.
            setup.RepeatNote = pick(2) ? Choice::On : Choice::Auto;
            setup.VolumeOnly = pick(2) ? Choice::On : Choice::Auto;
        }
        for (BuiltRow& row : p.Rows) {
            if (pick(3) == 0) continue;  // an empty row
            for (int ch = 0; ch < 16; ++ch) {
                if (!(mask & 1u << ch) || pick(2)) continue;
                Cell& c = row[ch];
                const uint8_t volume = uint8_t(pick(16));
                // Values 3 to 5 fall to the default, so about half of the cells are notes when the
                // song has samples.
                switch (pick(6)) {
                    case 0:
                        c = Cell::Off();
                        break;
                    case 1:
                        c = Cell::VolumeChange(volume);
                        break;
                    case 2:
                        // A volume is given only once the channel has had a note. Before that the
                        // model leaves the volume unchanged, so a volume in the cell could not be
                        // checked.
                        c = hadNote[ch] ? Cell::Repeat(volume) : Cell::RepeatBare();
                        break;
                    default:
                        if (samples == 0) {
                            c = Cell::Off();
                        } else {
                            const unsigned sample = 1 + pick(samples);
                            c = Cell::Note(uint8_t(sample), uint8_t(pick(pitchCounts[sample - 1])), volume);
                            hadNote[ch] = true;
                        }
                }
            }
        }
        s.Play({s.AddPattern(p)});
    }
    return s;
}

class RandomRoundTrip : public testing::TestWithParam<unsigned> {};

TEST_P(RandomRoundTrip, DecodedEventsAreTheBuiltOnes) { ExpectRoundTrip(RandomSong(GetParam())); }

// The end of the range is exclusive: the seeds are 1 to 40.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomRoundTrip, testing::Range(1u, 41u));

// Sample data survive the trip: an independent decoder of the loaded bytes gives the
// wave back, and the stored loop value is the running value before the loop start.
TEST(SongRoundTripSamples, WaveAndLoopValueAsLoaded) {
    constexpr int Deltas[16] = {0, 1, 2, 4, 8, 16, 32, 64, -128, -64, -32, -16, -8, -4, -2, -1};
    std::vector<int8_t> representable;
    int v = 0;
    for (int i = 0; i < 301; ++i) {
        // Going through uint8_t wraps the sum to 8 bits, as the decoder below does: 100 + 64 = 164
        // becomes -92. Each value is one table step from the last, so codes exist that give this
        // wave exactly.
        v = int8_t(uint8_t(v + Deltas[(i * 7 + i / 5) % 16]));
        representable.push_back(int8_t(v));
    }
    std::vector<int8_t> smooth;
    for (int i = 0; i < 400; ++i) smooth.push_back(int8_t(std::lround(100 * std::sin(i * 0.05))));

    SongBuilder song;
    song.AddSample(SampleFromWave(representable, 123, {0x10000}));
    song.AddSample(SampleFromWave(smooth, 0, {0x10000}));
    song.AddSample(SampleFromWave(smooth, std::nullopt, {0x10000}));
    // A pattern without cells, since only the sample data matter here.
    PatternSpec p = Rows(1);
    song.Play({song.AddPattern(p)});
    const auto bytes = song.Bytes();
    SongStore store;
    ASSERT_EQ(LoadSongBytes(store, bytes.data(), bytes.size()).Result, LoadResult::Loaded);

    auto decode = [&](int s) {
        std::vector<int8_t> out;
        int running = 0;
        const SampleInfo& info = store.SampleTable[s];
        for (unsigned i = 0; i < info.Length; ++i) {
            // Two codes share a byte, the earlier one in the high half: samples 0 and 1 come from
            // byte 0.
            const uint8_t byte = store.SampleData[s][i / 2];
            running = int8_t(uint8_t(running + Deltas[i % 2 ? byte & 15 : byte >> 4]));
            out.push_back(int8_t(running));
        }
        return out;
    };
    EXPECT_EQ(decode(1), representable);
    EXPECT_EQ(store.SampleTable[1].LoopStart, 123);
    // The loop starts at 123, so the value just before it is at index 122.
    EXPECT_EQ(int8_t(store.SampleTable[1].LoopValue), representable[122]);
    // A loop from the very start has no sample before it, so the running value is still 0.
    EXPECT_EQ(store.SampleTable[2].LoopValue, 0);
    EXPECT_EQ(store.SampleTable[3].LoopStart, 400);  // plays once
    const auto followed = decode(2);
    ASSERT_EQ(followed.size(), smooth.size());
    // The sine's steps are not all in the table, so the decoded wave may only follow it closely.
    for (size_t i = 0; i < smooth.size(); ++i) EXPECT_NEAR(followed[i], smooth[i], 4) << i;
}

}  // namespace
}  // namespace vyx
