// The loaded song: the header and every table of a VYX version 4 file, the tables
// derived from them at start, and the statistics the screens show.
//
// The store is filled once by LoadSong and the derived-table operations, is read-only
// while the song plays (only EnterPattern writes LastRowSamples), and is emptied by
// FreeSong. One instance is owned by the player's frame; tests build their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vyx {

constexpr int MaxSamples = 63;
constexpr int MaxPositions = 1023;
constexpr int ChannelCount = 16;
constexpr int SongHeaderSize = 70;
// The starter lists a file from its first bytes only: magic, version, title, composer, year.
constexpr int SongHeaderPrefixSize = 57;
constexpr int SampleInfoSize = 6;
constexpr int PitchEntrySize = 3;
constexpr int PatternHeaderSize = 5;
constexpr int PaletteCapacity = 16;
// RowDuration values above this are outside the format; the sequencer plays them as this
// value, the largest whose scaled row length still fits 16 bits at every mixing rate.
constexpr uint16_t MaxRowDuration = 32767;
// The default row length at 22050 Hz (0.12 s) halved: LastRowSamples = MixRateFactor x this.
constexpr uint16_t DefaultHalfRowSamples = 1323;
// The largest file a song can occupy: every section at its limit and 63 samples of
// 65535 codes. LoadSong reads no more than this, since later bytes are ignored anyway.
constexpr size_t MaxSongFileBytes =
    SongHeaderSize + 65535 + MaxSamples * (SampleInfoSize + 1) +
    MaxSamples * 255 * PitchEntrySize + MaxPositions * 2 + 65535 + MaxSamples * 32768;

struct SongHeader {
    std::array<uint8_t, 4> Magic{};
    uint8_t Version = 0;
    std::array<uint8_t, 30> Title{};
    std::array<uint8_t, 20> Composer{};
    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t SampleCount = 0;
    uint16_t PositionCount = 0;
    uint16_t LoopStartPosition = 0;
    uint16_t LoopEndPosition = 0;
    uint16_t PatternDataSize = 0;
    uint16_t MessageSize = 0;
};

struct SampleInfo {
    uint16_t Length = 0;     // 4-bit codes in the sample
    uint16_t LoopStart = 0;  // the sample loops when LoopStart < Length
    uint8_t LoopValue = 0;   // running value just before the code at LoopStart
    uint8_t Spare = 0;
};

// Result of LoadSong. The values 0 to 3 are the loader's own results; the others end
// the player with their exit codes (a read error 100, exhausted memory 203) or, for a
// file outside the format's limits, with the message and exit code 1.
enum class LoadResult : uint8_t {
    Loaded = 0,
    CannotOpen = 1,
    NotVyx = 2,
    WrongVersion = 3,
    OutsideFormat = 4,
    ReadError = 100,
    OutOfMemory = 203,
};

struct LoadStatus {
    LoadResult Result = LoadResult::Loaded;
    uint32_t Offset = 0;  // byte offset in the file where the problem was found
    std::string Message;  // one line for the fatal and outside-format cases
};

struct SongStore {
    uint8_t MixRateFactor = 4;  // 1, 2 or 4: output rate = MixRateFactor x 11025 Hz

    SongHeader Header;
    std::vector<uint8_t> MessageBlock;
    std::array<SampleInfo, 64> SampleTable{};  // entry 0 stays all zero
    std::array<uint8_t, 64> PitchCounts{};     // index 1 to 63
    std::array<uint16_t, 64> PitchStart{};     // index 1 to 63, in entries
    std::vector<uint8_t> PitchTable;           // 3-byte PitchEntry records
    uint16_t PitchTableSize = 0;
    std::vector<uint16_t> OrderTable;  // entry p-1: offset of position p's pattern
    std::vector<uint32_t> TimeTable;   // entry p-1: start time of position p
    std::vector<uint8_t> PatternData;
    std::array<std::vector<uint8_t>, 64> SampleData;  // index 1 to 63

    // Index k holds entry k (index 0 is unused and 0): the distinct offsets at 1 to
    // DistinctPatternCount, then PatternDataSize as end mark; 1025 values in all.
    std::vector<uint16_t> SortedPatternOffsets;
    uint16_t DistinctPatternCount = 0;
    uint16_t SmallestPatternSize = 0;
    uint16_t BiggestPatternSize = 0;
    uint32_t SongLength = 0;
    uint8_t HighestChannel = 0;
    uint32_t FileSizeTotal = 0;
    uint32_t SampleDataTotal = 0;
    uint16_t LastRowSamples = 0;

    // Pitch entry `index` (0-based over the whole table) as an 8.16 step:
    // integer part x 65536 + fraction; 0 for an index beyond the table.
    uint32_t PitchStepAt(uint32_t index) const;
    // Byte `index` of PatternData, or 0 beyond its end: patterns that declare more
    // than their data hold read zeros.
    uint8_t PatternByte(uint32_t index) const {
        return index < PatternData.size() ? PatternData[index] : 0;
    }
    // The two-byte little-endian value at `index` of PatternData, zeros beyond its end.
    uint16_t PatternWord(uint32_t index) const {
        return static_cast<uint16_t>(PatternByte(index) | PatternByte(index + 1) << 8);
    }
};

// Reads a whole song file. The name is used as given (the caller forms it). A file that
// is missing or unreadable, and anything that is not a regular file (a directory, a
// pipe, a device), gives CannotOpen with the reason as Message; the open never waits.
// Everything after the open is LoadSongBytes on the file's bytes (at most
// MaxSongFileBytes of them).
LoadStatus LoadSong(SongStore& store, const std::string& fileName);
// The same from bytes already in memory (tests, the fuzzer). Fewer bytes than the
// header or any declared section needs give ReadError; counts and offsets beyond the
// format's limits give OutsideFormat (see FORMAT_NOTES.md). On results other than
// Loaded the store holds the header as read and no tables.
LoadStatus LoadSongBytes(SongStore& store, const uint8_t* data, size_t size);

void FindHighestChannel(SongStore& store);
void BuildPatternList(SongStore& store);
void RescalePitches(SongStore& store);
void FreeSong(SongStore& store);
// BuildTimeTable needs EnterPattern and lives with the sequencer (sequencer.h).

// A header text field without its trailing zero bytes.
std::string TrimmedText(const uint8_t* text, size_t size);

}  // namespace vyx
