// The loader against hand-assembled files: results, the fields it reads, the loop
// clamping, truncation in every section and the limits it rejects.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "player/song/song_store.h"
#include "tests/song/song_bytes.h"

namespace vyx {
namespace {

using test::BitWriter;
using test::PatternBytes;
using test::TestSample;
using test::TestSong;

// Assembles song files in memory with TestSong, passes them to the loader and compares the
// returned LoadStatus and the filled SongStore with values worked out by hand from the file
// layout. FullSong supplies the richest input, and the rejection tests vary a count, an offset or
// a length so that one check decides the result. The LoadSongFile fixture repeats a few of these
// checks through LoadSong with real paths. Expected sizes and offsets are literals, so a change to
// FullSong or OneRowPattern also shifts the numbers in ReadsEveryField and the cut table of the
// truncation test. Tests share no SongStore.
LoadStatus Load(SongStore& store, const std::vector<uint8_t>& bytes) {
    return LoadSongBytes(store, bytes.data(), bytes.size());
}

// A song with every section filled: a message, two samples (one with an odd length),
// pitch entries and two patterns.
TestSong FullSong() {
    TestSong song;
    song.Title = "Full";
    song.Composer = "Tester";
    song.Year = 1995;
    song.Month = 7;
    song.Day = 14;
    song.Message = {2, 3, 'a', 'b', 'c', 0};
    // Length counts codes, two to a byte, and the empty Data makes Build write fill bytes: the odd
    // length 5 takes (5 + 1) / 2 = 3 bytes, the length 4 takes 2.
    song.Samples = {TestSample{5, 2, 0x10, {0x010000, 0x018000}, {}},
                    TestSample{4, 0xFFFF, 0, {0x020000}, {}}};
    // Order entries are byte offsets into PatternData, not pattern numbers. OneRowPattern is 7
    // bytes long, so 7 is where the second AddPattern call below places its copy; the first
    // pattern is used twice.
    song.Order = {0, 7, 0};
    song.AddPattern(test::OneRowPattern);
    song.AddPattern(test::OneRowPattern);
    return song;
}

TEST(LoadSongBytes, ReadsEveryField) {
    const std::vector<uint8_t> bytes = FullSong().Build();
    SongStore store;
    // Set before loading because the LastRowSamples expected at the end depends on it: 2 * 1323
    // here, against 4 * 1323 in the tests that leave the factor at its default.
    store.MixRateFactor = 2;
    const LoadStatus status = Load(store, bytes);
    ASSERT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    const SongHeader& h = store.Header;
    EXPECT_EQ(TrimmedText(h.Title.data(), h.Title.size()), "Full");
    EXPECT_EQ(TrimmedText(h.Composer.data(), h.Composer.size()), "Tester");
    EXPECT_EQ(h.Year, 1995);
    EXPECT_EQ(h.Month, 7);
    EXPECT_EQ(h.Day, 14);
    EXPECT_EQ(h.SampleCount, 2);
    EXPECT_EQ(h.PositionCount, 3);
    EXPECT_EQ(store.MessageBlock, (std::vector<uint8_t>{2, 3, 'a', 'b', 'c', 0}));
    // Samples are numbered from 1, so slot 0 stays empty and the first sample of the file lands in
    // slot 1.
    EXPECT_EQ(store.SampleTable[0].Length, 0);
    EXPECT_EQ(store.SampleTable[1].Length, 5);
    EXPECT_EQ(store.SampleTable[1].LoopStart, 2);
    EXPECT_EQ(store.SampleTable[1].LoopValue, 0x10);
    EXPECT_EQ(store.SampleTable[2].LoopStart, 0xFFFF);
    EXPECT_EQ(store.PitchCounts[1], 2);
    EXPECT_EQ(store.PitchCounts[2], 1);
    // PitchStart counts entries across one shared table, while PitchTableSize counts bytes. Sample
    // 1 owns entries 0 and 1, sample 2 starts at entry 2, and the 3 entries of 3 bytes make 9.
    EXPECT_EQ(store.PitchStart[1], 0);
    EXPECT_EQ(store.PitchStart[2], 2);
    EXPECT_EQ(store.PitchTableSize, 9);
    EXPECT_EQ(store.PitchStepAt(1), 0x018000u);
    EXPECT_EQ(store.PitchStepAt(2), 0x020000u);
    // The table holds entries 0 to 2, so index 3 is the first one outside it and must read as 0.
    EXPECT_EQ(store.PitchStepAt(3), 0u) << "beyond the table";
    EXPECT_EQ(store.OrderTable, (std::vector<uint16_t>{0, 7, 0}));
    EXPECT_EQ(store.TimeTable.size(), 3u);
    EXPECT_EQ(store.PatternData.size(), 14u);
    EXPECT_EQ(store.SampleData[1].size(), 3u) << "5 codes take 3 bytes";
    EXPECT_EQ(store.SampleData[2].size(), 2u);
    EXPECT_EQ(store.SampleDataTotal, 5u);
    EXPECT_EQ(store.FileSizeTotal, bytes.size());
    EXPECT_EQ(store.LastRowSamples, 2 * 1323);
}

TEST(LoadSongBytes, IgnoresBytesAfterTheLastSection) {
    std::vector<uint8_t> bytes = FullSong().Build();
    const size_t size = bytes.size();
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    SongStore store;
    ASSERT_EQ(Load(store, bytes).Result, LoadResult::Loaded);
    // The total is what the sections add up to, not the length of the buffer, so the four extra
    // bytes are not counted.
    EXPECT_EQ(store.FileSizeTotal, size);
}

TEST(LoadSongBytes, EmptyMessageAndNoSamples) {
    TestSong song;
    song.AddPattern(test::OneRowPattern);
    const std::vector<uint8_t> bytes = song.Build();
    SongStore store;
    ASSERT_EQ(Load(store, bytes).Result, LoadResult::Loaded);
    EXPECT_TRUE(store.MessageBlock.empty());
    EXPECT_TRUE(store.PitchTable.empty());
    // The 70-byte header, one order entry of 2 bytes (Order defaults to a single 0) and the 7-byte
    // pattern; no samples means no tables or data for them.
    EXPECT_EQ(store.FileSizeTotal, 70u + 2 + 7);
}

TEST(LoadSongBytes, ResultsForForeignFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        LoadResult expected;
    };
    TestSong wrongMagic;
    wrongMagic.Magic = "VYXJ";
    TestSong version3;
    version3.Version = 3;
    version3.Title = "Old";
    std::vector<uint8_t> short69 = version3.Build();
    // Byte 4 is the version, right after the four magic bytes. Setting it to 4 leaves the length,
    // one byte short of the 70-byte header, as the reason to fail.
    short69[4] = 4;
    short69.resize(69);
    // The ten 'x' bytes fix the order of the checks: a file too short for the header is a
    // ReadError even though its magic is wrong too, so NotVyx needs a complete header.
    const Case cases[] = {
        {"wrong magic", wrongMagic.Build(), LoadResult::NotVyx},
        {"version 3", version3.Build(), LoadResult::WrongVersion},
        {"69 bytes of a good header", short69, LoadResult::ReadError},
        {"ten bytes that are no song at all", std::vector<uint8_t>(10, 'x'), LoadResult::ReadError},
        {"empty file", {}, LoadResult::ReadError},
    };
    for (const Case& c : cases) {
        SongStore store;
        const LoadStatus status = Load(store, c.bytes);
        EXPECT_EQ(status.Result, c.expected) << c.name;
        EXPECT_EQ(store.LastRowSamples, 4 * 1323) << c.name;
        EXPECT_TRUE(store.PatternData.empty()) << c.name;
    }
    // A fresh store is loaded again to look at the header fields, which stay filled after
    // WrongVersion although no pattern data is kept.
    SongStore store;
    Load(store, version3.Build());
    EXPECT_EQ(store.Header.Version, 3) << "the header read so far is kept";
    EXPECT_EQ(TrimmedText(store.Header.Title.data(), 30), "Old");
}

TEST(LoadSongBytes, TruncationInEachSectionIsAReadError) {
    const std::vector<uint8_t> bytes = FullSong().Build();
    // Section ends in the file above: header 70, message 6, samples 12, counts 2,
    // pitches 9, order 6, patterns 14, sample data 3 + 2.
    struct Cut {
        size_t keep;
        const char* section;
    };
    // Most sections are cut twice: where none of their bytes are left and one byte before they are
    // complete. The message block covers bytes 70 to 75, so keeping 70 or 75 bytes fails there,
    // while keeping 76 completes it and the sample table fails instead.
    const Cut cuts[] = {
        {70, "message block"},     {75, "message block"},  {76, "sample table"},
        {87, "sample table"},      {88, "pitch counts"},   {89, "pitch counts"},   {90, "pitch table"},
        {98, "pitch table"},       {100, "order table"},   {104, "order table"},
        {105, "pattern data"},     {118, "pattern data"},  {119, "data of sample 1"},
        {121, "data of sample 1"}, {122, "data of sample 2"}, {123, "data of sample 2"},
    };
    ASSERT_EQ(bytes.size(), 124u);
    for (const Cut& cut : cuts) {
        SongStore store;
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut.keep));
        const LoadStatus status = Load(store, part);
        EXPECT_EQ(status.Result, LoadResult::ReadError) << cut.keep;
        // The message has to name the section that ran out; the result code alone is the same for
        // all cuts.
        EXPECT_NE(status.Message.find(cut.section), std::string::npos)
            << cut.keep << ": " << status.Message;
        // The reported offset is where the data ended, not where the section began: a cut at 87
        // reports 87, although the sample table starts at 76.
        EXPECT_EQ(status.Offset, cut.keep);
        // Holds for the late cuts too: at 119 the order table and patterns are complete in the
        // file, yet a failure in the sample data must not leave them in the store.
        EXPECT_TRUE(store.PatternData.empty() && store.OrderTable.empty()) << cut.keep;
    }
}

TEST(LoadSongBytes, ClampsTheLoop) {
    struct Case {
        unsigned start, end, positions, wantStart, wantEnd;
    };
    // The start is brought into 1 to the position count first, then the end into start to the
    // position count. With 5-3 over 4 positions the start becomes 4, and the end 3, now below it,
    // rises to 4. With 3-1 the end rises to 3.
    const Case cases[] = {
        {0, 0, 4, 1, 1}, {5, 3, 4, 4, 4}, {2, 9, 4, 2, 4},
        {3, 1, 4, 3, 3}, {2, 3, 4, 2, 3}, {0, 65535, 1, 1, 1},
    };
    for (const Case& c : cases) {
        TestSong song;
        song.AddPattern(test::OneRowPattern);
        // Offset 0 in each position refers to the one pattern, so the order table is valid and
        // only the loop fields differ between cases.
        song.Order.assign(c.positions, 0);
        song.LoopStart = c.start;
        song.LoopEnd = c.end;
        SongStore store;
        ASSERT_EQ(Load(store, song.Build()).Result, LoadResult::Loaded);
        EXPECT_EQ(store.Header.LoopStartPosition, c.wantStart) << c.start << "-" << c.end;
        EXPECT_EQ(store.Header.LoopEndPosition, c.wantEnd) << c.start << "-" << c.end;
    }
}

TEST(LoadSongBytes, RejectsCountsBeyondTheLimits) {
    struct Case {
        const char* name;
        int sampleCount, positionCount;
        LoadResult expected;
        uint32_t offset;
    };
    // Offsets 59 and 60 are the header positions of the sample count byte and the position count.
    // A count of -1 keeps the true number, and the offset 0 of the ReadError cases is not
    // compared.
    const Case cases[] = {
        {"64 samples", 64, -1, LoadResult::OutsideFormat, 59},
        {"255 samples", 255, -1, LoadResult::OutsideFormat, 59},
        {"no positions", -1, 0, LoadResult::OutsideFormat, 60},
        {"1024 positions", -1, 1024, LoadResult::OutsideFormat, 60},
        // The counts are in range, so the missing sections are what fails.
        {"63 samples", 63, -1, LoadResult::ReadError, 0},
        {"1023 positions", -1, 1023, LoadResult::ReadError, 0},
    };
    for (const Case& c : cases) {
        TestSong song;
        song.AddPattern(test::OneRowPattern);
        // Only the declared count changes; no samples are added. With 63 declared, the sample
        // table alone would need 63 * 6 = 378 bytes, far more than the file holds after its
        // header.
        song.SampleCountField = c.sampleCount;
        song.PositionCountField = c.positionCount;
        SongStore store;
        const LoadStatus status = Load(store, song.Build());
        EXPECT_EQ(status.Result, c.expected) << c.name << ": " << status.Message;
        if (c.expected == LoadResult::OutsideFormat) {
            EXPECT_EQ(status.Offset, c.offset) << c.name;
            EXPECT_FALSE(status.Message.empty()) << c.name;
        }
    }
}

TEST(LoadSongBytes, AcceptsTheLargestCounts) {
    TestSong song;
    song.AddPattern(test::OneRowPattern);
    song.Order.assign(1023, 0);
    song.Samples.assign(63, TestSample{1, 0, 0, {0x10000}, {}});
    SongStore store;
    const LoadStatus status = Load(store, song.Build());
    ASSERT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    EXPECT_EQ(store.Header.SampleCount, 63);
    EXPECT_EQ(store.OrderTable.size(), 1023u);
    // Samples 1 to 62 have one pitch entry each, so the entries of sample 63 start at index 62.
    EXPECT_EQ(store.PitchStart[63], 62);
}

TEST(LoadSongBytes, RejectsOrderOffsetsWithoutRoomForAHeader) {
    struct Case {
        unsigned offset;
        unsigned patternDataSize;
        LoadResult expected;
    };
    // An offset is accepted while offset + 5 <= size, 5 bytes being the pattern header. In 10
    // bytes, offset 5 ends exactly at 10 and loads, while 6 would need 11.
    const Case cases[] = {
        {0, 5, LoadResult::Loaded},          {5, 10, LoadResult::Loaded},
        {6, 10, LoadResult::OutsideFormat},  {10, 10, LoadResult::OutsideFormat},
        {9000, 10, LoadResult::OutsideFormat}, {0, 4, LoadResult::OutsideFormat},
        {0, 0, LoadResult::OutsideFormat},
    };
    for (const Case& c : cases) {
        TestSong song;
        // Zero bytes give each header an empty channel mask, so no channel setup has to follow it
        // and a pattern of just 5 bytes can load.
        song.PatternData.assign(c.patternDataSize, 0);
        // The offset under test sits in the second position, so the check has to cover more than
        // the first entry. With 4 or 0 bytes of data, offset 0 has no room for a header either.
        song.Order = {0, c.offset};
        SongStore store;
        const LoadStatus status = Load(store, song.Build());
        EXPECT_EQ(status.Result, c.expected) << c.offset << " in " << c.patternDataSize;
        if (c.expected == LoadResult::OutsideFormat) {
            EXPECT_NE(status.Message.find("pattern header"), std::string::npos) << status.Message;
        }
    }
}

TEST(LoadSongBytes, RejectsSamplePalettesOverSixteenEntries) {
    // 20 samples make the palette fields 5 bits wide, enough to declare 32 entries.
    for (unsigned entries : {16u, 17u, 32u}) {
        TestSong song;
        song.Samples.assign(20, TestSample{2, 0xFFFF, 0, {0x10000}, {}});
        BitWriter stream;
        stream.Put(0, 1).Put(0, 4).Put(0, 4).Put(0, 2);  // channel 0: no palette
        stream.Put(1, 1).Put(entries - 1, 5);           // channel 3: the palette
        // The modulo keeps the entries within 0 to 20, the numbers valid with 20 samples, so the
        // number of entries is the only thing left to reject.
        for (unsigned k = 0; k < entries; ++k) stream.Put(k % 21, 5);
        // Completes channel 3 with one volume, 9, and both switches off; the last bit is the
        // empty-rows flag that follows all setups.
        stream.Put(0, 4).Put(9, 4).Put(0, 2).Put(0, 1);
        // Bits for the single row: one zero event flag for each of the two channels, with the rest
        // as spare.
        stream.Put(0, 8);
        // Mask 0x0009 selects channels 0 and 3. Their setups lie back to back in the stream, so
        // the loader must step over channel 0 correctly to find the palette and name channel 3 in
        // its message.
        song.AddPattern(PatternBytes(0, 100, 0x0009, stream));
        SongStore store;
        const LoadStatus status = Load(store, song.Build());
        if (entries <= 16) {
            EXPECT_EQ(status.Result, LoadResult::Loaded) << status.Message;
        } else {
            EXPECT_EQ(status.Result, LoadResult::OutsideFormat) << entries;
            EXPECT_NE(status.Message.find("channel 3"), std::string::npos) << status.Message;
            // The header, then for each of the 20 samples 6 table bytes, 1 count byte and 3 pitch
            // bytes, then one order entry: 70 + 200 + 2 = 272.
            EXPECT_EQ(status.Offset, 70u + 20 * (6 + 1 + 3) + 2) << "the pattern's file offset";
        }
    }
}

TEST(LoadSongBytes, ReloadingReplacesThePreviousSong) {
    SongStore store;
    ASSERT_EQ(Load(store, FullSong().Build()).Result, LoadResult::Loaded);
    TestSong small;
    small.AddPattern(test::OneRowPattern);
    ASSERT_EQ(Load(store, small.Build()).Result, LoadResult::Loaded);
    // The second song has no samples, so whatever remains in slot 1 could only come from the first
    // one, where it had length 5, 3 data bytes and 2 pitch entries.
    EXPECT_EQ(store.SampleTable[1].Length, 0);
    EXPECT_TRUE(store.SampleData[1].empty());
    EXPECT_EQ(store.PitchCounts[1], 0);
}

class LoadSongFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name is part of the path, so the tests of this fixture do not share a directory
        // and one's TearDown cannot delete another's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("vyx_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(LoadSongFile, ReadsTheFileFromDisk) {
    const std::vector<uint8_t> bytes = FullSong().Build();
    const std::filesystem::path path = dir_ / "full.vyx";
    // The stream is a temporary destroyed at the end of the statement, which flushes and closes
    // the file before LoadSong opens it. Binary mode keeps the bytes from being translated on
    // Windows.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    SongStore store;
    const LoadStatus status = LoadSong(store, path.string());
    ASSERT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    EXPECT_EQ(store.FileSizeTotal, bytes.size());
    EXPECT_EQ(store.PatternData.size(), 14u);
}

TEST_F(LoadSongFile, MissingFilesAndDirectoriesCannotBeOpened) {
    SongStore store;
    EXPECT_EQ(LoadSong(store, (dir_ / "absent.vyx").string()).Result, LoadResult::CannotOpen);
    // Some platforms let a directory be opened for reading and fail only on the read, so a
    // successful open alone is not enough to return the expected CannotOpen.
    EXPECT_EQ(LoadSong(store, dir_.string()).Result, LoadResult::CannotOpen);
    EXPECT_EQ(store.LastRowSamples, 4 * 1323);
}

TEST_F(LoadSongFile, AShortFileIsAReadError) {
    const std::filesystem::path path = dir_ / "short.vyx";
    // Four bytes with the right magic: the length still fails first, as in the in-memory cases.
    std::ofstream(path, std::ios::binary) << "VYXK";
    SongStore store;
    EXPECT_EQ(LoadSong(store, path.string()).Result, LoadResult::ReadError);
}

TEST(TrimmedText, DropsOnlyTrailingZeros) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The explicit length 4 is needed because a std::string built from a bare literal stops at the
    // first zero. The zero inside "A\0B\0" must survive and only the last one go, and 30 'T' show
    // that a full field needs no terminator.
    const Case cases[] = {
        {std::string(30, 'T'), std::string(30, 'T')},
        {std::string(30, '\0'), ""},
        {std::string("AB\0\0", 4), "AB"},
        {std::string("A\0B\0", 4), std::string("A\0B", 3)},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimmedText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.expected);
    }
}

}  // namespace
}  // namespace vyx
