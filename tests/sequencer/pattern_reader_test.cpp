// The bit reader and the entry into a pattern: field widths, reads across bytes and
// past the data, the header and channel setup, and the row duration rules.
#include <gtest/gtest.h>

#include "tests/sequencer/sequencer_fixture.h"

namespace vyx {
namespace {

using test::BitWriter;
using test::ChannelSetup;
using test::PatternBytes;
using test::Player;
using test::PutSetup;
using test::TestSample;
using test::TestSong;

// Assembles patterns bit by bit, enters them and compares the sequencer's fields with hand-counted
// bit positions. ReadBits takes a field at BitPosition and moves past it; EnterPattern, given a
// position counted from 1, reads the 40 header bits and the setup of each channel in the mask, and
// stops at the first row bit. Row duration and the setup of unused channels carry over from one
// entry to the next, so some tests enter several patterns in a fixed order. Most go through
// TestSong and Player, while the others fill a SongStore by hand.
TEST(BitWidthTable, BitsNeededForEachCount) {
    struct Range {
        unsigned first, last, bits;
    };
    // The width is the smallest that can hold the values 0 to n - 1: a count of 5 needs 3 bits for
    // 0 to 4, and a count of 1 needs none.
    const Range ranges[] = {{0, 1, 0},    {2, 2, 1},     {3, 4, 2},      {5, 8, 3},   {9, 16, 4},
                            {17, 32, 5}, {33, 64, 6}, {65, 128, 7}, {129, 256, 8}};
    for (const Range& r : ranges) {
        for (unsigned n = r.first; n <= r.last; ++n) EXPECT_EQ(BitWidthTable[n], r.bits) << n;
    }
}

TEST(ReadBits, TakesBitsLeastSignificantFirst) {
    SongStore song;
    // 0xB4 is 10110100 in binary. Its low three bits are 100, or 4, and the next three are 110, or
    // 6. The last field joins the remaining 10 with the low bits 01 of the second byte above them,
    // giving 0110, or 6.
    song.PatternData = {0xB4, 0x01};
    Sequencer seq(song);
    // A field of width zero must yield 0 without moving the position.
    EXPECT_EQ(seq.ReadBits(0), 0);
    EXPECT_EQ(seq.BitPosition, 0u);
    EXPECT_EQ(seq.ReadBits(3), 4);
    EXPECT_EQ(seq.ReadBits(3), 6);
    EXPECT_EQ(seq.ReadBits(4), 6) << "the field spans both bytes";
    EXPECT_EQ(seq.BitPosition, 10u);
}

TEST(ReadBits, BytesPastTheDataReadAsZero) {
    SongStore song;
    song.PatternData = {0xFF, 0xFF, 0xFF};
    Sequencer seq(song);
    seq.BitPosition = 20;
    EXPECT_EQ(seq.ReadBits(8), 0x0F) << "the last byte's high half, then zeros";
    EXPECT_EQ(seq.ReadBits(8), 0);
    // The byte index here is 0x1FFFFFFE, far past the three data bytes. The read still has to
    // advance the position, which stays just below the 32-bit limit.
    seq.BitPosition = 0xFFFFFFF0u;
    EXPECT_EQ(seq.ReadBits(8), 0);
    EXPECT_EQ(seq.BitPosition, 0xFFFFFFF8u);
}

TEST(EnterPattern, ReadsHeaderAndSetupAtAnOffsetBeyond16Bits) {
    TestSong song = test::OneSampleSong();
    // The byte offset 9000 fits in 16 bits but its bit offset, 72000, does not, so a 16-bit bit
    // position would fail here.
    song.PatternData.assign(9000, 0);
    BitWriter w;
    PutSetup(w, ChannelSetup{{}, {3, 7}, true, false}, 1);
    w.Put(1, 1);  // EmptyRowsEnabled
    song.Order = {song.AddPattern(PatternBytes(9, 2646, 0x0001, w))};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    // Setup: palette flag 1, size 4, entries 8, switches 2, then EmptyRowsEnabled 1.
    EXPECT_EQ(seq.BitPosition, 72000u + 40 + 16);
    EXPECT_EQ(seq.DecodePosition, 1);
    EXPECT_EQ(seq.LastRowIndex, 9);
    EXPECT_EQ(seq.RowSamples, 2646);
    EXPECT_TRUE(seq.ChannelUsed[0]);
    EXPECT_FALSE(seq.ChannelUsed[1]);
    EXPECT_EQ(seq.SamplePaletteSize[0], 0);
    EXPECT_EQ(seq.VolumePaletteSize[0], 2);
    EXPECT_EQ(seq.VolumePalette[0][0], 3);
    EXPECT_EQ(seq.VolumePalette[0][1], 7);
    EXPECT_TRUE(seq.RepeatNoteEnabled[0]);
    EXPECT_FALSE(seq.VolumeOnlyEnabled[0]);
    EXPECT_TRUE(seq.EmptyRowsEnabled);
    EXPECT_EQ(seq.RowCounter, 0);
    EXPECT_EQ(seq.CurrentPatternNumber, 1);
    // The 40 header bits and 16 setup bits make exactly seven bytes. No row bits follow, so the
    // pattern size equals the header size.
    EXPECT_EQ(seq.CurrentPatternSize, 7);
    EXPECT_EQ(seq.CurrentPatternHeaderSize, 7);
    EXPECT_EQ(seq.SnapshotRing[0].PatternOffset, 9000);
    EXPECT_EQ(seq.SnapshotRing[0].LastRowIndex, 9);
    EXPECT_EQ(seq.SnapshotRing[0].PatternBits, 0);
}

TEST(EnterPattern, ScalesTheRowDuration) {
    struct Case {
        unsigned duration;
        uint8_t factor;
        uint16_t expected;
    };
    // The result is the duration, capped at 32767, times the factor, halved and rounded down.
    // Multiplying comes first: 32767 x 4 / 2 is 65534, while halving first would give 65532.
    // Without the cap, 40000 x 4 / 2 = 80000 would overflow the 16-bit row length.
    const Case cases[] = {
        {2646, 1, 1323},  {2646, 2, 2646},  {2646, 4, 5292}, {20000, 4, 40000},
        {32767, 4, 65534}, {32767, 1, 16383},
        // Durations above 32767 play as 32767, so the row length still fits.
        {40000, 4, 65534}, {65535, 2, 32767},
    };
    for (const Case& c : cases) {
        TestSong song = test::OneSampleSong();
        song.Order = {song.AddPattern(test::SimplePattern({true}, c.duration))};
        Player player(song, c.factor);
        player.Seq.EnterPattern(1);
        EXPECT_EQ(player.Seq.RowSamples, c.expected) << c.duration << " x" << int{c.factor};
        EXPECT_EQ(player.Song.LastRowSamples, c.expected);
    }
}

TEST(EnterPattern, ZeroDurationKeepsTheDurationInEffect) {
    for (uint8_t factor : {1, 2, 4}) {
        TestSong song = test::OneSampleSong();
        const unsigned silent = song.AddPattern(test::SimplePattern({true}, 0));
        const unsigned timed = song.AddPattern(test::SimplePattern({true}, 1000));
        const unsigned tiny = song.AddPattern(test::SimplePattern({true}, 1));
        // The silent pattern is entered twice, so its row length can only come from what was in
        // effect before it: the default the first time, 1000 the second.
        song.Order = {silent, timed, silent, tiny};
        Player player(song, factor);
        Sequencer& seq = player.Seq;
        seq.EnterPattern(1);
        EXPECT_EQ(seq.RowSamples, factor * 1323) << "the default before any pattern set one";
        seq.EnterPattern(2);
        EXPECT_EQ(seq.RowSamples, factor * 500);
        seq.EnterPattern(3);
        EXPECT_EQ(seq.RowSamples, factor * 500) << "the pattern entered before it";
        seq.EnterPattern(4);
        // Duration 1 scales to 0 at 11025 Hz and then counts as unset.
        EXPECT_EQ(seq.RowSamples, factor == 1 ? 500 : factor / 2);
    }
}

TEST(EnterPattern, SamplePaletteFieldsFollowTheSampleCount) {
    TestSong song;
    song.Samples.assign(3, TestSample{2, 0xFFFF, 0, {0x10000}, {}});
    BitWriter w;
    PutSetup(w, ChannelSetup{}, 2);                                // channel 1
    PutSetup(w, ChannelSetup{{3, 0, 1}, {15}, false, true}, 2);  // channel 5
    w.Put(0, 1);
    // Mask 0x0022 has bits 1 and 5 set. The setups lie in rising channel order, with no bits spent
    // on the channels left out.
    song.Order = {song.AddPattern(PatternBytes(0, 100, 0x0022, w))};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    // Channel 1: 11 bits; channel 5: 1 + 2 + 3 x 2 + 4 + 4 + 2 = 19 bits; then 1 bit.
    EXPECT_EQ(seq.BitPosition, 40u + 11 + 19 + 1);
    EXPECT_EQ(seq.SamplePaletteSize[1], 0);
    EXPECT_EQ(seq.SamplePaletteSize[5], 3);
    EXPECT_EQ(seq.SamplePalette[5][0], 3);
    EXPECT_EQ(seq.SamplePalette[5][1], 0);
    EXPECT_EQ(seq.SamplePalette[5][2], 1);
    EXPECT_TRUE(seq.VolumeOnlyEnabled[5]);
    // The header size counts whole bytes: 40 + 31 = 71 bits give 8, because the ninth byte also
    // holds the first row bit.
    EXPECT_EQ(seq.CurrentPatternHeaderSize, 8) << "31 setup bits end in byte 8";
}

TEST(EnterPattern, ChannelsOutsideTheMaskKeepTheirSetup) {
    TestSong song = test::OneSampleSong();
    BitWriter a;
    PutSetup(a, ChannelSetup{{1}, {4, 5}, true, true}, 1);
    a.Put(0, 1);
    BitWriter b;
    PutSetup(b, ChannelSetup{}, 1);
    b.Put(0, 1);
    song.Order = {song.AddPattern(PatternBytes(0, 100, 0x0004, a)),
                  song.AddPattern(PatternBytes(0, 100, 0x0001, b))};
    Player player(song);
    Sequencer& seq = player.Seq;
    seq.EnterPattern(1);
    seq.EnterPattern(2);
    // Only the used flag of channel 2 is cleared. A nonzero palette size therefore does not show
    // that a channel belongs to the current pattern.
    EXPECT_FALSE(seq.ChannelUsed[2]);
    EXPECT_EQ(seq.SamplePaletteSize[2], 1);
    EXPECT_EQ(seq.VolumePaletteSize[2], 2);
    EXPECT_EQ(seq.VolumePalette[2][1], 5);
    EXPECT_TRUE(seq.RepeatNoteEnabled[2]);
    EXPECT_EQ(seq.CurrentPatternNumber, 2);
}

TEST(EnterPattern, OversizedPaletteStaysInsideItsTable) {
    // The loader refuses such a pattern; a store filled some other way must still be
    // safe. 40 samples give 6-bit palette fields; the palette declares 40 entries.
    SongStore song;
    song.Header.SampleCount = 40;
    song.Header.PositionCount = 1;
    song.Header.LoopStartPosition = song.Header.LoopEndPosition = 1;
    BitWriter w;
    // The size field stores the count less one, so 39 declares 40 entries.
    w.Put(1, 1).Put(39, 6);
    for (unsigned k = 0; k < 40; ++k) w.Put(k + 1, 6);
    w.Put(0, 4).Put(15, 4).Put(0, 2).Put(1, 1);
    song.PatternData = PatternBytes(0, 100, 0x0001, w);
    song.Header.PatternDataSize = static_cast<uint16_t>(song.PatternData.size());
    song.OrderTable = {0};
    BuildPatternList(song);
    Sequencer seq(song);
    seq.EnterPattern(1);
    // The table keeps the first 16 entries. Entry k holds k + 1, so the last one kept is 16.
    EXPECT_EQ(seq.SamplePaletteSize[0], 16);
    EXPECT_EQ(seq.SamplePalette[0][15], 16);
    // The sum is the header, the flag with its 6-bit size, 40 entries of 6 bits, the volume
    // palette with the switches, and the final flag. Stopping after 16 entries would read the
    // later fields from palette bits.
    EXPECT_EQ(seq.BitPosition, 40u + 7 + 240 + 10 + 1) << "every declared entry is read past";
    EXPECT_TRUE(seq.EmptyRowsEnabled);
}

}  // namespace
}  // namespace vyx
