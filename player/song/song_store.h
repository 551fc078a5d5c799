// The loaded song: the header and every table of a VYX version 4 file, the tables
// derived from them at start, and the statistics the screens show.
//
// The store is filled once by LoadSong and the derived-table operations, is read-only
// while the song plays (only EnterPattern writes LastRowSamples), and is emptied by
// FreeSong. One instance is owned by the player's frame; tests build their own.
#pragma once

#include <array>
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

    std::vector<uint16_t> SortedPatternOffsets;  // used 1-based, end mark after the last
    uint16_t DistinctPatternCount = 0;
    uint16_t SmallestPatternSize = 0;
    uint16_t BiggestPatternSize = 0;
    uint32_t SongLength = 0;
    uint8_t HighestChannel = 0;
    uint32_t FileSizeTotal = 0;
    uint32_t SampleDataTotal = 0;
    uint16_t LastRowSamples = 0;

    // Pitch entry `index` (0-based over the whole table) as an 8.16 step:
    // integer part x 65536 + fraction.
    uint32_t PitchStepAt(uint32_t index) const;
};

// Reads a whole song file. The name is used as given (the caller forms it).
LoadStatus LoadSong(SongStore& store, const std::string& fileName);
// The same from bytes already in memory (tests, the fuzzer).
LoadStatus LoadSongBytes(SongStore& store, const uint8_t* data, size_t size);

void FindHighestChannel(SongStore& store);
void BuildPatternList(SongStore& store);
void RescalePitches(SongStore& store);
void FreeSong(SongStore& store);
// BuildTimeTable needs EnterPattern and lives with the sequencer (time_table.h).

// A header text field without its trailing zero bytes.
std::string TrimmedText(const uint8_t* text, size_t size);

}  // namespace vyx
