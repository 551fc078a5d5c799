// The song loader: reads a VYX version 4 file section by section into the song store.
//
// All reads go through one ByteReader, so a file that ends early is noticed once per
// section and reported with the section's name and offsets. Counts are checked against
// the store's limits before any table is taken, and the structure that the sequencer
// relies on (every pattern offset has room for its header, no sample palette exceeds
// its table) is checked once everything is read, so a truncated file is always a read
// error first. The choices for files beyond the limits are listed in FORMAT_NOTES.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "player/song/bit_width.h"
#include "player/song/byte_reader.h"
#include "player/song/song_store.h"

namespace vyx {
namespace {

std::string Num(uint64_t value) { return std::to_string(value); }

LoadStatus Fail(LoadResult result, size_t offset, std::string message) {
    return LoadStatus{result, static_cast<uint32_t>(offset), std::move(message)};
}

// A section that could not be read whole: says where the file ended and what was due.
LoadStatus Truncated(const char* section, size_t sectionStart, size_t sectionSize,
                     size_t fileSize) {
    return Fail(LoadResult::ReadError, fileSize,
                "the file ends at byte " + Num(fileSize) + " inside the " + section +
                    " (" + Num(sectionSize) + " bytes from byte " + Num(sectionStart) + ")");
}

// Empties every table but keeps the header, for the results other than Loaded.
void DropTables(SongStore& store) {
    const SongHeader header = store.Header;
    const uint8_t factor = store.MixRateFactor;
    const uint32_t fileSize = store.FileSizeTotal;
    const uint32_t sampleTotal = store.SampleDataTotal;
    store = SongStore{};
    store.Header = header;
    store.MixRateFactor = factor;
    store.FileSizeTotal = fileSize;
    store.SampleDataTotal = sampleTotal;
}

SongHeader ParseHeader(const uint8_t* bytes) {
    ByteReader reader(bytes, SongHeaderSize);
    SongHeader header;
    reader.Read(header.Magic.data(), header.Magic.size());
    header.Version = reader.U8();
    reader.Read(header.Title.data(), header.Title.size());
    reader.Read(header.Composer.data(), header.Composer.size());
    header.Year = reader.U16();
    header.Month = reader.U8();
    header.Day = reader.U8();
    header.SampleCount = reader.U8();
    header.PositionCount = reader.U16();
    header.LoopStartPosition = reader.U16();
    header.LoopEndPosition = reader.U16();
    header.PatternDataSize = reader.U16();
    header.MessageSize = reader.U16();
    return header;
}

// Walks the channel setup of the pattern at `offset` far enough to see every sample
// palette's declared size; returns the first channel whose palette exceeds the table,
// or -1. Reads past the pattern data see zeros, as the sequencer's do.
struct PaletteFault {
    int Channel = -1;
    unsigned Entries = 0;
};

PaletteFault FindOversizedPalette(const SongStore& store, uint16_t offset) {
    uint32_t bit = offset * 8u + PatternHeaderSize * 8u;
    auto read = [&](unsigned width) {
        const unsigned value = store.PatternWord(bit / 8) >> (bit % 8);
        bit += width;
        return value & ((1u << width) - 1);
    };
    const uint16_t mask = store.PatternWord(offset + 3u);
    const unsigned sampleWidth = BitsForValues(store.Header.SampleCount + 1u);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if ((mask >> channel & 1) == 0) continue;
        if (read(1) != 0) {
            const unsigned entries = read(sampleWidth) + 1;
            if (entries > PaletteCapacity) return {channel, entries};
            bit += entries * sampleWidth;
        }
        bit += (read(4) + 1) * 4 + 2;
    }
    return {};
}

LoadStatus CheckPatterns(const SongStore& store, size_t patternStart) {
    const SongHeader& h = store.Header;
    for (unsigned p = 1; p <= h.PositionCount; ++p) {
        const uint16_t offset = store.OrderTable[p - 1];
        if (offset + PatternHeaderSize > h.PatternDataSize) {
            return Fail(LoadResult::OutsideFormat, patternStart + offset,
                        "position " + Num(p) + " names pattern offset " + Num(offset) +
                            ", which leaves no room for a pattern header in " +
                            Num(h.PatternDataSize) + " bytes of pattern data");
        }
    }
    for (unsigned p = 1; p <= h.PositionCount; ++p) {
        const uint16_t offset = store.OrderTable[p - 1];
        const PaletteFault fault = FindOversizedPalette(store, offset);
        if (fault.Channel >= 0) {
            return Fail(LoadResult::OutsideFormat, patternStart + offset,
                        "the pattern at offset " + Num(offset) + " gives channel " +
                            Num(fault.Channel) + " a sample palette of " +
                            Num(fault.Entries) + " entries (at most 16)");
        }
    }
    return {};
}

LoadStatus ReadSections(SongStore& store, const uint8_t* data, size_t size) {
    store.FileSizeTotal = 0;
    if (size < static_cast<size_t>(SongHeaderSize)) {
        return Fail(LoadResult::ReadError, size,
                    "the file has " + Num(size) + " bytes, fewer than the " +
                        Num(SongHeaderSize) + " of a song header");
    }
    store.Header = ParseHeader(data);
    SongHeader& h = store.Header;
    if (std::memcmp(h.Magic.data(), "VYXK", 4) != 0) return Fail(LoadResult::NotVyx, 0, {});
    if (h.Version != 4) return Fail(LoadResult::WrongVersion, 4, {});

    // Counts first, so nothing is taken for a file the store cannot hold.
    if (h.SampleCount > MaxSamples) {
        return Fail(LoadResult::OutsideFormat, 59,
                    "the header declares " + Num(h.SampleCount) + " samples (at most 63)");
    }
    if (h.PositionCount == 0 || h.PositionCount > MaxPositions) {
        return Fail(LoadResult::OutsideFormat, 60,
                    "the header declares " + Num(h.PositionCount) +
                        " song positions (1 to 1023)");
    }

    ByteReader reader(data, size);
    reader.Take(SongHeaderSize);
    store.FileSizeTotal = SongHeaderSize;
    const unsigned n = h.SampleCount;

    size_t start = reader.Offset();
    const uint8_t* bytes = reader.Take(h.MessageSize);
    if (reader.Failed()) return Truncated("message block", start, h.MessageSize, size);
    store.MessageBlock.assign(bytes, bytes + h.MessageSize);
    store.FileSizeTotal += h.MessageSize;

    start = reader.Offset();
    bytes = reader.Take(n * SampleInfoSize);
    if (reader.Failed()) return Truncated("sample table", start, n * SampleInfoSize, size);
    store.SampleTable[0] = SampleInfo{};
    for (unsigned s = 1; s <= n; ++s) {
        ByteReader record(bytes + (s - 1) * SampleInfoSize, SampleInfoSize);
        SampleInfo& info = store.SampleTable[s];
        info.Length = record.U16();
        info.LoopStart = record.U16();
        info.LoopValue = record.U8();
        info.Spare = record.U8();
    }
    store.FileSizeTotal += n * SampleInfoSize;

    store.SampleDataTotal = 0;
    for (unsigned s = 1; s <= n; ++s) store.SampleDataTotal += (store.SampleTable[s].Length + 1u) / 2;
    store.FileSizeTotal += store.SampleDataTotal;

    start = reader.Offset();
    bytes = reader.Take(n);
    if (reader.Failed()) return Truncated("pitch counts", start, n, size);
    for (unsigned s = 1; s <= n; ++s) store.PitchCounts[s] = bytes[s - 1];
    store.FileSizeTotal += n;

    // At most 63 x 255 entries of 3 bytes: the running total always fits 16 bits.
    unsigned total = 0;
    for (unsigned s = 1; s <= n; ++s) {
        store.PitchStart[s] = static_cast<uint16_t>(total / PitchEntrySize);
        total += store.PitchCounts[s] * PitchEntrySize;
    }
    store.PitchTableSize = static_cast<uint16_t>(total);
    start = reader.Offset();
    bytes = reader.Take(total);
    if (reader.Failed()) return Truncated("pitch table", start, total, size);
    store.PitchTable.assign(bytes, bytes + total);
    store.FileSizeTotal += total;

    const unsigned c = h.PositionCount;
    start = reader.Offset();
    bytes = reader.Take(c * 2u);
    if (reader.Failed()) return Truncated("order table", start, c * 2u, size);
    store.OrderTable.resize(c);
    for (unsigned p = 0; p < c; ++p) {
        store.OrderTable[p] = static_cast<uint16_t>(bytes[2 * p] | bytes[2 * p + 1] << 8);
    }
    store.TimeTable.assign(c, 0);
    store.FileSizeTotal += c * 2u;

    if (h.LoopStartPosition < 1) h.LoopStartPosition = 1;
    if (h.LoopStartPosition > h.PositionCount) h.LoopStartPosition = h.PositionCount;
    if (h.LoopEndPosition < h.LoopStartPosition) h.LoopEndPosition = h.LoopStartPosition;
    if (h.LoopEndPosition > h.PositionCount) h.LoopEndPosition = h.PositionCount;

    const size_t patternStart = reader.Offset();
    bytes = reader.Take(h.PatternDataSize);
    if (reader.Failed()) return Truncated("pattern data", patternStart, h.PatternDataSize, size);
    store.PatternData.assign(bytes, bytes + h.PatternDataSize);
    store.FileSizeTotal += h.PatternDataSize;

    for (unsigned s = 1; s <= n; ++s) {
        const unsigned length = (store.SampleTable[s].Length + 1u) / 2;
        start = reader.Offset();
        bytes = reader.Take(length);
        if (reader.Failed()) {
            const std::string section = "data of sample " + Num(s);
            return Truncated(section.c_str(), start, length, size);
        }
        store.SampleData[s].assign(bytes, bytes + length);
    }

    return CheckPatterns(store, patternStart);
}

}  // namespace

LoadStatus LoadSongBytes(SongStore& store, const uint8_t* data, size_t size) {
    const uint8_t factor = store.MixRateFactor;
    store = SongStore{};
    store.MixRateFactor = factor;
    LoadStatus status = ReadSections(store, data, size);
    if (status.Result != LoadResult::Loaded) DropTables(store);
    store.LastRowSamples = static_cast<uint16_t>(store.MixRateFactor * DefaultHalfRowSamples);
    return status;
}

LoadStatus LoadSong(SongStore& store, const std::string& fileName) {
    const auto openFailure = [&](const std::string& why) {
        store.LastRowSamples = static_cast<uint16_t>(store.MixRateFactor * DefaultHalfRowSamples);
        return Fail(LoadResult::CannotOpen, 0, why);
    };
    // Opened without blocking, so a pipe with no writer or a terminal cannot hold the
    // player up, and taken only when it is a regular file: a song is read whole.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return openFailure(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return openFailure(std::strerror(saved));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return openFailure(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        return openFailure(std::strerror(saved));
    }

    // Bytes after the last section are ignored, so no more than a song can use is read.
    // The buffer is left uninitialised: only the pages the file fills are touched.
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[MaxSongFileBytes]);
    const size_t got = std::fread(bytes.get(), 1, MaxSongFileBytes, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        store.LastRowSamples = static_cast<uint16_t>(store.MixRateFactor * DefaultHalfRowSamples);
        return Fail(LoadResult::ReadError, got, "the file cannot be read after byte " + Num(got));
    }
    return LoadSongBytes(store, bytes.get(), got);
}

std::string TrimmedText(const uint8_t* text, size_t size) {
    while (size > 0 && text[size - 1] == 0) --size;
    return std::string(reinterpret_cast<const char*>(text), size);
}

}  // namespace vyx
