// The row decoder: events of each kind, the bits they take and count, the ring push,
// the note starts of the heard row, and the handling of indexes beyond their lists.
#include <gtest/gtest.h>

#include "tests/sequencer/sequencer_fixture.h"

namespace vyx {
namespace {

using test::BitWriter;
using test::ChannelSetup;
using test::PatternBytes;
using test::Player;
using test::PutSetup;
using test::RecordingVoices;
using test::TestSample;
using test::TestSong;

TEST(DecodeRow, WholePatternExample) {
    TestSong song = test::OneSampleSong();
    song.Order = {song.AddPattern(test::OneRowPattern)};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    EXPECT_EQ(seq.RowSamples, 2646);
    EXPECT_EQ(seq.BitPosition, 52u) << "the row starts in byte 6";
    seq.DecodeRow();
    const ChannelEvent expected{1, 0x010000, 15, 0, 1};
    EXPECT_EQ(seq.CurrentRow[0], expected);
    EXPECT_EQ(seq.RowRing[0][0], expected);
    EXPECT_EQ(seq.BitPosition, 54u);
    EXPECT_EQ(seq.SnapshotRing[0].RowBits, 2u);
    EXPECT_EQ(seq.RowCounter, 1);
}

// SampleCount 3, channel 0 alone with one volume, sample 2 with four pitch entries.
TestSong ThreeSampleSong(const std::vector<uint8_t>& rowBytes) {
    TestSong song;
    song.Samples = {TestSample{2, 0xFFFF, 0, {0x010000}, {}},
                    TestSample{2, 0xFFFF, 0, {0x020000, 0x021000, 0x022000, 0x023000}, {}},
                    TestSample{2, 0xFFFF, 0, {0x030000}, {}}};
    BitWriter w;
    PutSetup(w, ChannelSetup{{}, {9}, false, false}, 2);
    w.Put(0, 1).Put(0, 4);  // EmptyRowsEnabled, then padding to the byte boundary
    std::vector<uint8_t> pattern = PatternBytes(0, 100, 0x0001, w);
    pattern.insert(pattern.end(), rowBytes.begin(), rowBytes.end());
    song.Order = {song.AddPattern(pattern)};
    return song;
}

TEST(DecodeRow, RowExampleAtAByteBoundary) {
    Player player(ThreeSampleSong({0x1D}));
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    seq.BitPosition = 7 * 8;  // the row byte behind the padded setup
    seq.DecodeRow();
    EXPECT_EQ(seq.CurrentRow[0], (ChannelEvent{2, 0x023000, 9, 0, 1}));
    EXPECT_EQ(seq.EventFlagBits, 1);
    EXPECT_EQ(seq.MusicDataBits, 4);
    EXPECT_EQ(seq.SnapshotRing[0].RowBits, 5u);
    EXPECT_EQ(seq.SnapshotRing[0].PatternBits, 5);
    EXPECT_EQ(seq.LastNote[0].Sample, 2);
    EXPECT_EQ(seq.LastNote[0].PitchStep, 0x023000u);
}

// One channel with every switch on (or as chosen), four volumes, SampleCount 1.
struct EventCase {
    const char* name;
    ChannelSetup setup;
    std::vector<std::pair<unsigned, unsigned>> rows;  // (value, width) fields, both rows
    ChannelEvent second;                              // channel 0 after the second row
    unsigned secondRowBits;
    uint16_t musicBits;  // MusicDataBits after both rows
};

TEST(DecodeRow, EventKinds) {
    const ChannelSetup all{{}, {2, 4, 6, 8}, true, true};
    const ChannelSetup palette{{1, 0}, {2, 4, 6, 8}, false, false};
    // First row of every case: a new note of sample 1 at volume index 1 (volume 4):
    // flag, new-note, repeat 0, sample 1, volume index (2 bits).
    const std::vector<std::pair<unsigned, unsigned>> note = {{1, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 2}};
    auto rows = [&](std::vector<std::pair<unsigned, unsigned>> second) {
        std::vector<std::pair<unsigned, unsigned>> all2 = note;
        all2.insert(all2.end(), second.begin(), second.end());
        return all2;
    };
    const EventCase cases[] = {
        {"volume only", all, rows({{1, 1}, {0, 1}, {3, 2}}), {1, 0x010000, 8, 1, 1}, 4, 5 + 3},
        {"repeat", all, rows({{1, 1}, {1, 1}, {1, 1}, {2, 2}}), {1, 0x010000, 6, 0, 1}, 5, 5 + 4},
        {"note off", all, rows({{1, 1}, {1, 1}, {0, 1}, {0, 1}}), {0, 0x010000, 4, 0, 1}, 4, 5 + 3},
        {"no event", all, rows({{0, 1}}), {1, 0x010000, 4, 0, 0}, 1, 5},
        // With the palette {1, 0}: index 0 plays sample 1, index 1 is a note off.
        {"palette note off", palette, {{1, 1}, {0, 1}, {1, 2}, {1, 1}, {1, 1}},
         {0, 0x010000, 4, 0, 1}, 2, 3 + 1},
    };
    for (const EventCase& c : cases) {
        TestSong song = test::OneSampleSong();
        BitWriter w;
        PutSetup(w, c.setup, 1);
        w.Put(0, 1);
        for (auto [value, width] : c.rows) w.Put(value, width);
        song.Order = {song.AddPattern(PatternBytes(1, 100, 0x0001, w))};
        Player player(song);
        Sequencer& seq = player.Seq;
        seq.EnterPattern(1);
        seq.DecodeRow();
        ASSERT_EQ(seq.CurrentRow[0], (ChannelEvent{1, 0x010000, 4, 0, 1})) << c.name;
        seq.DecodeRow();
        EXPECT_EQ(seq.CurrentRow[0], c.second) << c.name;
        EXPECT_EQ(seq.SnapshotRing[0].RowBits, c.secondRowBits) << c.name;
        EXPECT_EQ(seq.MusicDataBits, c.musicBits) << c.name;
        EXPECT_EQ(seq.EventFlagBits, 2) << c.name;
        EXPECT_EQ(seq.RowRing[1][0].HasEvent, 1) << c.name;
    }
}

TEST(DecodeRow, RepeatBeforeAnyNoteIsSilentAndReadsNoVolume) {
    TestSong song = test::OneSampleSong();
    BitWriter w;
    PutSetup(w, ChannelSetup{{}, {2, 4}, true, false}, 1);
    w.Put(0, 1).Put(1, 1).Put(1, 1);  // flag, repeat; no volume bit follows
    song.Order = {song.AddPattern(PatternBytes(0, 100, 0x0001, w))};
    Player player(song);
    player.Seq.EnterPattern(1);
    const uint32_t before = player.Seq.BitPosition;
    player.Seq.DecodeRow();
    EXPECT_EQ(player.Seq.CurrentRow[0], (ChannelEvent{0, 0, 0, 0, 1}));
    EXPECT_EQ(player.Seq.BitPosition - before, 2u);
}

TEST(DecodeRow, EmptyRowFlagAndUnusedChannels) {
    TestSong song = test::OneSampleSong();
    BitWriter w;
    PutSetup(w, ChannelSetup{}, 1);
    w.Put(1, 1);                      // EmptyRowsEnabled
    w.Put(1, 1).Put(1, 1).Put(1, 1);  // row 0: data, channel 0 plays sample 1
    w.Put(0, 1);                      // row 1: empty
    song.Order = {song.AddPattern(PatternBytes(1, 100, 0x0001, w))};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.CurrentRow[3] = ChannelEvent{7, 0x12345, 9, 0, 1};
    seq.EnterPattern(1);
    seq.DecodeRow();
    EXPECT_EQ(seq.EventFlagBits, 2);
    const uint32_t before = seq.BitPosition;
    seq.DecodeRow();
    EXPECT_EQ(seq.BitPosition - before, 1u) << "only the row flag";
    EXPECT_EQ(seq.EventFlagBits, 3);
    EXPECT_EQ(seq.MusicDataBits, 1);
    EXPECT_EQ(seq.RowCounter, 2);
    EXPECT_EQ(seq.PatternRowsPending, 2);
    EXPECT_EQ(seq.RowRing[0][0], (ChannelEvent{1, 0x010000, 15, 0, 0})) << "kept, no event";
    EXPECT_EQ(seq.RowRing[0][3], (ChannelEvent{7, 0x12345, 9, 0, 0}))
        << "a channel outside the mask keeps its values and has no event";
}

TEST(DecodeRow, RowsBeyondTheDataReadAsEmpty) {
    TestSong song = test::OneSampleSong();
    BitWriter w;
    PutSetup(w, ChannelSetup{}, 1);
    w.Put(0, 1);
    song.Order = {song.AddPattern(PatternBytes(255, 100, 0xFFFF, w))};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    for (int k = 0; k < 256; ++k) seq.DecodeRow();
    for (const ChannelEvent& e : seq.CurrentRow) EXPECT_EQ(e.HasEvent, 0);
    EXPECT_EQ(seq.RowCounter, 256);
}

TEST(DecodeRow, StartsTheNotesOfTheHeardRow) {
    TestSong song;
    song.Samples = {TestSample{8, 0xFFFF, 0, {0x010000}, {}}, TestSample{8, 2, 0, {0x010000}, {}}};
    BitWriter w;
    PutSetup(w, ChannelSetup{}, 2);                         // channel 0
    PutSetup(w, ChannelSetup{{}, {15}, false, true}, 2);  // channel 1, new-note flag
    w.Put(0, 1);
    // Row 0: channel 0 sample 1; channel 1 sample 2 (new note).
    w.Put(1, 1).Put(1, 2).Put(1, 1).Put(1, 1).Put(2, 2);
    // Row 1: channel 0 note off; channel 1 volume only.
    w.Put(1, 1).Put(0, 2).Put(1, 1).Put(0, 1);
    song.Order = {song.AddPattern(PatternBytes(1, 100, 0x0003, w))};
    RecordingVoices voices;
    Player player(song, 2, &voices);
    Sequencer& seq = player.Seq;
    player.Start();
    EXPECT_TRUE(voices.Restarts.empty()) << "only zero rows were heard";
    EXPECT_EQ(seq.ChannelTrigger[0], 0);

    // Row 0 reaches PlaybackSlot.
    player.Step();
    EXPECT_EQ(voices.Restarts, (std::vector<int>{0, 1}));
    EXPECT_EQ(seq.ChannelTrigger[0], 3);
    EXPECT_EQ(seq.ChannelTrigger[1], 3);
    EXPECT_EQ(seq.SampleTrigger[1], 3);
    EXPECT_EQ(seq.SampleTrigger[2], 3);
    EXPECT_FALSE(voices.Looped[0]);
    EXPECT_TRUE(voices.Looped[1]) << "sample 2 loops";

    // Row 1: the note off restarts channel 0, the volume change does not restart 1.
    voices.Restarts.clear();
    seq.ChannelTrigger = {};
    player.Step();
    EXPECT_EQ(voices.Restarts, (std::vector<int>{0}));
    EXPECT_EQ(seq.ChannelTrigger[1], 0);
    EXPECT_EQ(seq.SampleTrigger[1], 0) << "cleared at the start of each row";
    EXPECT_EQ(seq.SampleTrigger[2], 0);
    EXPECT_EQ(seq.SampleTrigger[0], 3) << "the note off writes index 0";
    EXPECT_FALSE(voices.Looped[0]) << "sample 0 never loops";
    EXPECT_TRUE(voices.Looped[1]);
}

TEST(DecodeRow, IndexesBeyondTheirListsStayInside) {
    // Five samples: sample fields 3 bits wide, so 6 and 7 name no sample. Sample 2 has
    // three pitch entries (index 3 is beyond them), sample 4 none, and the volume
    // palette three entries (index 3 is beyond it).
    struct Case {
        const char* name;
        std::vector<unsigned> palette;
        std::vector<std::pair<unsigned, unsigned>> fields;
        ChannelEvent expected;
        unsigned rowBits;
    };
    const Case cases[] = {
        {"sample above SampleCount", {}, {{1, 1}, {6, 3}}, {0, 0, 0, 0, 1}, 4},
        {"sample 7", {}, {{1, 1}, {7, 3}}, {0, 0, 0, 0, 1}, 4},
        {"palette index past the palette", {2, 3, 5}, {{1, 1}, {3, 2}}, {0, 0, 0, 0, 1}, 3},
        {"palette entry above SampleCount", {2, 6}, {{1, 1}, {1, 1}}, {0, 0, 0, 0, 1}, 2},
        {"pitch index past the entries", {}, {{1, 1}, {2, 3}, {3, 2}, {1, 2}},
         {2, 0x022000, 7, 0, 1}, 8},
        {"volume index past the palette", {}, {{1, 1}, {2, 3}, {0, 2}, {3, 2}},
         {2, 0x020000, 9, 0, 1}, 8},
        {"sample without pitch entries", {}, {{1, 1}, {4, 3}}, {0, 0, 0, 0, 1}, 4},
        {"good note", {}, {{1, 1}, {2, 3}, {1, 2}, {2, 2}}, {2, 0x021000, 9, 0, 1}, 8},
    };
    for (const Case& c : cases) {
        TestSong song;
        song.Samples = {TestSample{2, 0xFFFF, 0, {0x010000}, {}},
                        TestSample{2, 0xFFFF, 0, {0x020000, 0x021000, 0x022000}, {}},
                        TestSample{2, 0xFFFF, 0, {0x030000}, {}},
                        TestSample{2, 0xFFFF, 0, {}, {}},
                        TestSample{2, 0xFFFF, 0, {0x050000}, {}}};
        BitWriter w;
        PutSetup(w, ChannelSetup{c.palette, {5, 7, 9}, false, false}, 3);
        w.Put(0, 1);
        for (auto [value, width] : c.fields) w.Put(value, width);
        song.Order = {song.AddPattern(PatternBytes(0, 100, 0x0001, w))};
        Player player(song);
        player.Seq.EnterPattern(1);
        player.Seq.DecodeRow();
        EXPECT_EQ(player.Seq.CurrentRow[0], c.expected) << c.name;
        EXPECT_EQ(player.Seq.SnapshotRing[0].RowBits, c.rowBits) << c.name;
    }
}

}  // namespace
}  // namespace vyx
