// The derived tables of the song store: the sorted pattern list and its sizes, the
// highest channel, the pitch rescaling, and the release of the store.
#include <gtest/gtest.h>

#include "player/song/song_store.h"
#include "tests/song/song_bytes.h"

namespace vyx {
namespace {

// A pattern header with the given channel mask and no stream behind it.
std::vector<uint8_t> HeaderWithMask(unsigned mask) {
    return test::PatternBytes(0, 100, mask, test::BitWriter{});
}

// Offset 0 occurs twice but is listed once. A size is the gap to the next entry, with the data
// size 700 closing the last one: 120, 380 and 200.
TEST(BuildPatternList, SortsAndCountsDistinctOffsets) {
    SongStore store;
    store.Header.PositionCount = 4;
    store.Header.PatternDataSize = 700;
    store.OrderTable = {0, 500, 0, 120};
    BuildPatternList(store);
    // The length is fixed however few patterns there are. The list is read from index 1, so 1023
    // distinct offsets and the end mark behind them reach index 1024.
    ASSERT_EQ(store.SortedPatternOffsets.size(), 1025u);
    EXPECT_EQ(store.DistinctPatternCount, 3);
    EXPECT_EQ(store.SortedPatternOffsets[1], 0);
    EXPECT_EQ(store.SortedPatternOffsets[2], 120);
    EXPECT_EQ(store.SortedPatternOffsets[3], 500);
    EXPECT_EQ(store.SortedPatternOffsets[4], 700) << "end mark";
    EXPECT_EQ(store.SmallestPatternSize, 120);
    EXPECT_EQ(store.BiggestPatternSize, 380);
}

// Duplicates leave a single entry, so its size, 9 - 4 = 5, has to be both the smallest and the
// biggest.
TEST(BuildPatternList, OnePatternAtEveryPosition) {
    SongStore store;
    store.Header.PositionCount = 1023;
    store.Header.PatternDataSize = 9;
    store.OrderTable.assign(1023, 4);
    BuildPatternList(store);
    EXPECT_EQ(store.DistinctPatternCount, 1);
    EXPECT_EQ(store.SortedPatternOffsets[1], 4);
    EXPECT_EQ(store.SortedPatternOffsets[2], 9);
    EXPECT_EQ(store.SmallestPatternSize, 5);
    EXPECT_EQ(store.BiggestPatternSize, 5);
}

TEST(BuildPatternList, AllPositionsDistinctFillTheList) {
    SongStore store;
    store.Header.PositionCount = 1023;
    store.Header.PatternDataSize = 65535;
    // The offsets fall from 1022 * 60 = 61320 to 0, so the sort has to reverse them. The last
    // pattern runs from 61320 to 65535 and is the biggest with 4215 bytes.
    for (unsigned p = 0; p < 1023; ++p) store.OrderTable.push_back(static_cast<uint16_t>((1022 - p) * 60));
    BuildPatternList(store);
    EXPECT_EQ(store.DistinctPatternCount, 1023);
    EXPECT_EQ(store.SortedPatternOffsets[1], 0);
    EXPECT_EQ(store.SortedPatternOffsets[1023], 1022 * 60);
    EXPECT_EQ(store.SortedPatternOffsets[1024], 65535);
    EXPECT_EQ(store.SmallestPatternSize, 60);
    EXPECT_EQ(store.BiggestPatternSize, 65535 - 1022 * 60);
}

TEST(FindHighestChannel, LooksOnlyUpToTheLoopEnd) {
    SongStore store;
    const std::vector<uint8_t> a = HeaderWithMask(0x0005), b = HeaderWithMask(0x0100),
                               c = HeaderWithMask(0x8000);
    store.PatternData.insert(store.PatternData.end(), a.begin(), a.end());
    store.PatternData.insert(store.PatternData.end(), b.begin(), b.end());
    store.PatternData.insert(store.PatternData.end(), c.begin(), c.end());
    // Each header built here takes five bytes, so the three start at 0, 5 and 10.
    store.OrderTable = {0, 5, 0, 10};
    store.Header.PositionCount = 4;
    struct Case {
        uint16_t loopEnd;
        uint8_t expected;
    };
    // The loop end is exclusive: 1 covers position 0 alone, whose mask 0x0005 has bit 2 as its
    // highest, and 2 adds bit 8. At 3 the repeated first pattern changes nothing; only 4 reaches
    // the mask with bit 15.
    for (const Case& k : {Case{1, 2}, Case{2, 8}, Case{3, 8}, Case{4, 15}}) {
        store.Header.LoopEndPosition = k.loopEnd;
        FindHighestChannel(store);
        EXPECT_EQ(store.HighestChannel, k.expected) << k.loopEnd;
    }
    store.OrderTable = {0};
    store.PatternData = HeaderWithMask(0);
    store.Header.LoopEndPosition = 1;
    // The store still holds 15 from the last case, so the search has to start afresh to arrive at
    // 0.
    FindHighestChannel(store);
    EXPECT_EQ(store.HighestChannel, 0) << "no channel used";
}

// The new step is the old one times 2 divided by the factor, kept to 24 bits. At factor 1,
// 0x800000 doubles to 0x1000000 and loses its top bit.
TEST(RescalePitches, ScalesFromTheBaseRate) {
    struct Case {
        uint8_t factor;
        uint32_t step, expected;
    };
    const Case cases[] = {
        {4, 0x018000, 0x00C000},  // 1.5 at 44100 Hz is 0.75
        {1, 0x018000, 0x030000},  // and 3.0 at 11025 Hz
        {2, 0x018000, 0x018000},  // unchanged at the base rate
        {4, 0x000001, 0x000000},  // the half is truncated
        {1, 0x800000, 0x000000},  // the integer part keeps its low 8 bits
        {1, 0xFFFFFF, 0xFFFFFE},
    };
    for (const Case& c : cases) {
        SongStore store;
        store.MixRateFactor = c.factor;
        // An entry holds the integer part, then the low and the high byte of the fraction, so
        // 0x018000 is stored as 01 00 80. The second entry is 2.0.
        store.PitchTable = {static_cast<uint8_t>(c.step >> 16), static_cast<uint8_t>(c.step),
                            static_cast<uint8_t>(c.step >> 8), 0x02, 0x00, 0x00};
        RescalePitches(store);
        EXPECT_EQ(store.PitchStepAt(0), c.expected) << int{c.factor} << " " << c.step;
        EXPECT_EQ(store.PitchStepAt(1), 0x020000u * 2 / c.factor) << "every entry";
    }
    SongStore empty;
    RescalePitches(empty);
    EXPECT_TRUE(empty.PitchTable.empty());
}

TEST(FreeSong, EmptiesTheStore) {
    test::TestSong song;
    song.Samples = {test::TestSample{4, 0, 0, {0x10000}, {}}};
    song.Message = {0};
    song.AddPattern(test::OneRowPattern);
    const std::vector<uint8_t> bytes = song.Build();
    SongStore store;
    ASSERT_EQ(LoadSongBytes(store, bytes.data(), bytes.size()).Result, LoadResult::Loaded);
    // Building the sorted list here makes sure that the release has one to empty.
    BuildPatternList(store);
    FreeSong(store);
    EXPECT_EQ(store.Header.SampleCount, 0);
    EXPECT_EQ(store.Header.PositionCount, 0);
    EXPECT_EQ(store.Header.LoopStartPosition, 0);
    EXPECT_EQ(store.Header.LoopEndPosition, 0);
    EXPECT_EQ(store.Header.PatternDataSize, 0);
    EXPECT_EQ(store.SampleTable[1].Length, 0);
    EXPECT_TRUE(store.PatternData.empty() && store.OrderTable.empty() && store.TimeTable.empty());
    EXPECT_TRUE(store.MessageBlock.empty() && store.PitchTable.empty());
    EXPECT_TRUE(store.SampleData[1].empty() && store.SortedPatternOffsets.empty());
}

}  // namespace
}  // namespace vyx
