// The rings and the order of positions: the start-up window, what each snapshot field
// means in slot 0 and in the older slots, the song loop, the pattern jumps, the bytes
// into the heard pattern and the time table.
#include <gtest/gtest.h>

#include "tests/sequencer/sequencer_fixture.h"

namespace vyx {
namespace {

using test::Player;
using test::SimplePattern;
using test::TestSong;

// One position per pattern, each pattern `rows` rows of notes, RowDuration 100 x p.
TestSong Positions(int count, int rows) {
    TestSong song = test::OneSampleSong();
    for (int p = 1; p <= count; ++p) {
        song.Order.push_back(song.AddPattern(SimplePattern(std::vector<bool>(rows, true), 100u * p)));
    }
    return song;
}

TEST(DecodeAhead, StartUpFillsTheSlotsAheadOfTheHeardRow) {
    Player player(Positions(1, 20));
    player.Start();
    const Sequencer& seq = player.Seq;
    for (int slot = 0; slot < PlaybackSlot; ++slot) {
        EXPECT_EQ(seq.SnapshotRing[slot].RowIndex, 14 - slot) << slot;
        EXPECT_EQ(seq.RowRing[slot][0].HasEvent, 1) << slot;
    }
    // The heard record is the one that was newest before the first row: it names no
    // position, and only the fields that the first row's decoding wrote into it.
    EXPECT_EQ(seq.SnapshotRing[PlaybackSlot].Position, 0);
    EXPECT_EQ(seq.SnapshotRing[PlaybackSlot].RowSamples, 0);
    EXPECT_EQ(seq.SnapshotRing[PlaybackSlot].LastRowIndex, 19);
    EXPECT_EQ(seq.SnapshotRing[PlaybackSlot].RowBits, 2u);
    EXPECT_EQ(seq.RowRing[PlaybackSlot], Row{});
    EXPECT_EQ(seq.HeardRowSerial, 15u);
    EXPECT_EQ(seq.BytesIntoPattern(), 0) << "nothing is heard yet";
}

TEST(ShiftSnapshots, FieldsOfSlotZeroAndOfOlderSlots) {
    // Pattern A: 2 rows (a note of 2 bits, then an empty channel of 1 bit); pattern
    // B: 3 rows (1, 2 and 2 bits); positions A, B, loop 1 to 2. Decoded: A0 A1 B0 B1
    // B2 A0', so slot 5 holds A0 and slot 0 holds A0'.
    TestSong song = test::OneSampleSong();
    const unsigned a = song.AddPattern(SimplePattern({true, false}, 300));
    const unsigned b = song.AddPattern(SimplePattern({false, true, true}, 500));
    song.Order = {a, b};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    seq.DecodeAhead(6);

    // Each pattern's first row bit: 40 header bits, 11 setup bits, 1 flag bit.
    const uint32_t aRows = a * 8 + 52, bRows = b * 8 + 52;
    struct Expect {
        int slot;
        uint8_t rowIndex;
        uint16_t position, patternNumber, patternSize, rowSamples;
        uint32_t bitPosition;
        uint16_t eventFlagBits, musicDataBits;  // through the record's own row
        uint32_t rowBits;                       // of the row after it
        uint16_t patternBits;                   // of the row after it
        uint8_t lastRowIndex;                   // in force for the row after it
        uint16_t patternOffset, loopCount;
    };
    const uint16_t sizeA = static_cast<uint16_t>(b - a), sizeB = static_cast<uint16_t>(song.PatternData.size() - b);
    const Expect expected[] = {
        {5, 0, 1, 1, sizeA, 300, aRows + 2, 1, 1, 1, 3, 1, static_cast<uint16_t>(a), 0},
        {4, 1, 1, 1, sizeA, 300, aRows + 3, 0, 0, 1, 1, 2, static_cast<uint16_t>(b), 0},
        {3, 0, 2, 2, sizeB, 500, bRows + 1, 1, 0, 2, 3, 2, static_cast<uint16_t>(b), 0},
        {2, 1, 2, 2, sizeB, 500, bRows + 3, 2, 1, 2, 5, 2, static_cast<uint16_t>(b), 0},
        {1, 2, 2, 2, sizeB, 500, bRows + 5, 0, 0, 2, 2, 1, static_cast<uint16_t>(a), 1},
    };
    for (const Expect& e : expected) {
        const SequencerSnapshot& r = seq.SnapshotRing[e.slot];
        EXPECT_EQ(r.RowIndex, e.rowIndex) << e.slot;
        EXPECT_EQ(r.Position, e.position) << e.slot;
        EXPECT_EQ(r.PatternNumber, e.patternNumber) << e.slot;
        EXPECT_EQ(r.PatternSize, e.patternSize) << e.slot;
        EXPECT_EQ(r.PatternHeaderSize, 6) << e.slot;
        EXPECT_EQ(r.RowSamples, e.rowSamples) << e.slot;
        EXPECT_EQ(r.BitPosition, e.bitPosition) << e.slot;
        EXPECT_EQ(r.EventFlagBits, e.eventFlagBits) << e.slot;
        EXPECT_EQ(r.MusicDataBits, e.musicDataBits) << e.slot;
        EXPECT_EQ(r.RowBits, e.rowBits) << e.slot;
        EXPECT_EQ(r.PatternBits, e.patternBits) << e.slot;
        EXPECT_EQ(r.LastRowIndex, e.lastRowIndex) << e.slot;
        EXPECT_EQ(r.PatternOffset, e.patternOffset) << e.slot;
        EXPECT_EQ(r.LoopCount, e.loopCount) << e.slot;
    }
    // Slot 0, the newest row A0': its own bits, pattern and loop count, and the
    // counts through the row before it within its pattern (none: it is the first).
    const SequencerSnapshot& newest = seq.SnapshotRing[0];
    EXPECT_EQ(newest.RowIndex, 0);
    EXPECT_EQ(newest.Position, 1);
    EXPECT_EQ(newest.RowBits, 2u);
    EXPECT_EQ(newest.PatternBits, 2);
    EXPECT_EQ(newest.LastRowIndex, 1);
    EXPECT_EQ(newest.PatternOffset, a);
    EXPECT_EQ(newest.LoopCount, 1);
    EXPECT_EQ(newest.EventFlagBits, 0);
    EXPECT_EQ(newest.MusicDataBits, 0);
}

// Steps the renderer's way until `rows` more rows have been heard; returns the heard
// (position, row index) pairs.
std::vector<std::pair<int, int>> Hear(Player& player, int rows) {
    std::vector<std::pair<int, int>> heard;
    for (int k = 0; k < rows; ++k) {
        player.Step();
        heard.emplace_back(player.Seq.HeardSnapshot().Position, player.Seq.HeardRowIndex);
    }
    return heard;
}

TEST(AdvancePosition, OnePositionLoopingOnItself) {
    Player player(Positions(1, 4));
    player.Start();
    const auto heard = Hear(player, 9);
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 0},
                                                       {1, 1}, {1, 2}, {1, 3}, {1, 0}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(player.Seq.HeardSnapshot().LoopCount, 2);
    EXPECT_EQ(player.Seq.HeardLastRowIndex, 3);
    EXPECT_EQ(player.Seq.HeardRowSerial, 24u);
}

TEST(AdvancePosition, TheLoopCountShowsWhenTheLastRowIsHeard) {
    // A run without looping ends when the heard record first shows a loop: that is
    // the moment the last row of the loop's end is heard.
    Player player(Positions(3, 5));
    player.Start();
    for (int k = 0; k < 100 && player.Seq.HeardSnapshot().LoopCount == 0; ++k) player.Step();
    EXPECT_EQ(player.Seq.HeardSnapshot().Position, 3);
    EXPECT_EQ(player.Seq.HeardRowIndex, 4);
}

TEST(AdvancePosition, LoopOfTheMiddlePositionsAndAJumpPastIt) {
    TestSong song = Positions(4, 4);
    song.LoopStart = 2;
    song.LoopEnd = 3;
    Player player(song);
    player.Start();
    std::vector<int> positions;
    for (const auto& [position, row] : Hear(player, 20)) {
        if (row == 0) positions.push_back(position);
    }
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 2, 3}));

    // Hear the first row of position 3, jump on to position 4: the next advance wraps.
    while (!(player.Seq.HeardSnapshot().Position == 3 && player.Seq.HeardRowIndex == 0)) player.Step();
    player.Seq.NextPattern();
    positions.clear();
    std::vector<uint16_t> loops;
    for (int k = 0; k < 12; ++k) {
        player.Step();
        if (player.Seq.HeardRowIndex == 0) {
            positions.push_back(player.Seq.HeardSnapshot().Position);
            loops.push_back(player.Seq.HeardSnapshot().LoopCount);
        }
    }
    EXPECT_EQ(positions, (std::vector<int>{4, 2, 3}));
    EXPECT_EQ(loops[1], loops[0] + 1) << "the wrap from 4 counts";
    EXPECT_EQ(loops[2], loops[1]);
}

TEST(AdvancePosition, LongestPatternPlaysAllItsRows) {
    Player player(Positions(2, 256));
    player.Start();
    const auto heard = Hear(player, 258);
    EXPECT_EQ(heard[255], (std::pair<int, int>{1, 255}));
    EXPECT_EQ(heard[256], (std::pair<int, int>{2, 0}));
}

TEST(NextPattern, DoesNothingAtTheEnds) {
    Player player(Positions(3, 2));
    player.Start();
    player.Step();
    ASSERT_EQ(player.Seq.HeardSnapshot().Position, 1);
    const auto ring = player.Seq.RowRing;
    const auto snapshots = player.Seq.SnapshotRing;
    player.Seq.PreviousPattern();
    EXPECT_EQ(player.Seq.SnapshotRing, snapshots);
    EXPECT_EQ(player.Seq.RowRing, ring);

    player.Seq.NextPattern();
    player.Seq.NextPattern();
    player.Step();
    ASSERT_EQ(player.Seq.HeardSnapshot().Position, 3);
    const auto last = player.Seq.SnapshotRing;
    player.Seq.NextPattern();
    EXPECT_EQ(player.Seq.SnapshotRing, last);
}

TEST(NextPattern, BeforeAnyRowIsHeardGoesToTheFirstPosition) {
    Player player(Positions(3, 20));
    player.Start();
    player.Seq.PreviousPattern();
    EXPECT_EQ(player.Seq.SnapshotRing[14].RowIndex, 0) << "unchanged";
    player.Seq.NextPattern();
    EXPECT_EQ(player.Seq.SnapshotRing[14].Position, 1);
    EXPECT_EQ(player.Seq.SnapshotRing[14].RowIndex, 0);
}

TEST(NextPattern, GoesOnFromTheHeardPositionNotTheDecodedOne) {
    // Patterns of 4 rows: while position 1 is heard the decoder is already at 4.
    Player player(Positions(6, 4));
    player.Start();
    player.Step();
    ASSERT_EQ(player.Seq.HeardSnapshot().Position, 1);
    ASSERT_EQ(player.Seq.DecodePosition, 4);
    player.Seq.NextPattern();
    const Sequencer& seq = player.Seq;
    EXPECT_EQ(seq.SnapshotRing[15].Position, 4) << "the newest row decoded before the jump";
    EXPECT_EQ(seq.SnapshotRing[15].RowIndex, 3);
    EXPECT_EQ(seq.SnapshotRing[14].Position, 2);
    EXPECT_EQ(seq.SnapshotRing[14].RowIndex, 0);
    EXPECT_EQ(seq.SnapshotRing[0].Position, 5) << "15 rows on, through positions 2 to 5";
    EXPECT_EQ(seq.SnapshotRing[0].RowIndex, 2);
    EXPECT_EQ(seq.HeardRowIndex, 3);

    // And back: the heard position is now 4, so the previous one is 3.
    player.Seq.PreviousPattern();
    EXPECT_EQ(seq.SnapshotRing[14].Position, 3);
}

TEST(BytesIntoPattern, FirstRowOfAPattern) {
    // The setup ends inside a byte, so the first row starts mid-byte: 40 + 11 + 1 bits.
    TestSong song = test::OneSampleSong();
    const unsigned lead = song.AddPattern(SimplePattern({true, true, true}));
    const unsigned second = song.AddPattern(SimplePattern(std::vector<bool>(6, true)));
    song.Order = {lead, second};
    Player player(song);
    player.Start();
    for (int k = 0; k < 4; ++k) player.Step();
    ASSERT_EQ(player.Seq.HeardSnapshot().Position, 2);
    ASSERT_EQ(player.Seq.HeardRowIndex, 0);
    const uint32_t firstRowBit = second * 8 + 52;
    EXPECT_EQ(player.Seq.BytesIntoPattern(),
              static_cast<int32_t>((firstRowBit + 2) / 8 - firstRowBit / 8));
    player.Step();
    player.Step();
    player.Step();
    EXPECT_EQ(player.Seq.BytesIntoPattern(), static_cast<int32_t>((firstRowBit + 8) / 8 - firstRowBit / 8));
}

TEST(BuildTimeTable, TimesThePositionsUpToTheLoopEnd) {
    TestSong song = test::OneSampleSong();
    const unsigned timed = song.AddPattern(SimplePattern({true, true}, 1000));
    const unsigned untimed = song.AddPattern(SimplePattern({true, true, true}, 0));
    const unsigned shorter = song.AddPattern(SimplePattern({true}, 500));
    song.Order = {untimed, timed, untimed, shorter, timed};
    song.LoopEnd = 4;
    for (uint8_t factor : {1, 2, 4}) {
        Player player(song, factor);
        BuildTimeTable(player.Song, player.Seq);
        const uint32_t first = 3u * 1323 * factor, row = 500u * factor;
        const std::vector<uint32_t> expected = {0, first, first + 2 * row, first + 5 * row, 0};
        EXPECT_EQ(player.Song.TimeTable, expected) << int{factor};
        EXPECT_EQ(player.Song.SongLength, first + 5 * row + row / 2) << int{factor};
        EXPECT_EQ(player.Song.LastRowSamples, 1323 * factor) << "reset for playback";
    }
}

TEST(BuildTimeTable, SaturatesInsteadOfWrapping) {
    // 1023 positions of 256 rows of the longest duration overflow 32 bits.
    TestSong song = test::OneSampleSong();
    song.AddPattern(SimplePattern(std::vector<bool>(256, false), 32767));
    song.Order.assign(1023, 0);
    Player player(song, 4);
    BuildTimeTable(player.Song, player.Seq);
    EXPECT_EQ(player.Song.SongLength, 0xFFFFFFFFu);
    EXPECT_EQ(player.Song.TimeTable[1], 65534u * 256);
    EXPECT_EQ(player.Song.TimeTable[1022], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vyx
