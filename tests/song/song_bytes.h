// Small byte writers for test fixtures: a least-significant-bit-first bit writer for
// pattern streams and a song file assembler that lays the sections out one after the
// other. Every field can be set to values outside the format, so the loader's checks
// can be tried. Written independently of the loader, from the file layout alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyx::test {

class BitWriter {
public:
    // Appends the low `width` bits of `value`, least significant first.
    BitWriter& Put(unsigned value, unsigned width) {
        for (unsigned k = 0; k < width; ++k, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if (value >> k & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
        }
        return *this;
    }
    size_t Bits() const { return bits_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

inline void PutU16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A pattern: the 5-byte header followed by the stream (channel setup and rows).
inline std::vector<uint8_t> PatternBytes(unsigned lastRowIndex, unsigned rowDuration,
                                         unsigned channelMask, const BitWriter& stream) {
    std::vector<uint8_t> out{static_cast<uint8_t>(lastRowIndex)};
    PutU16(out, rowDuration);
    PutU16(out, channelMask);
    out.insert(out.end(), stream.Bytes().begin(), stream.Bytes().end());
    return out;
}

struct TestSample {
    unsigned Length = 0;
    unsigned LoopStart = 0xFFFF;
    unsigned LoopValue = 0;
    std::vector<uint32_t> Pitches;  // 8.16 steps
    std::vector<uint8_t> Data;      // empty: ceil(Length / 2) bytes of a fill value
};

struct TestSong {
    std::string Magic = "VYXK";
    unsigned Version = 4;
    std::string Title;
    std::string Composer;
    unsigned Year = 0, Month = 0, Day = 0;
    int SampleCountField = -1;    // -1: the number of Samples
    int PositionCountField = -1;  // -1: the number of Order entries
    unsigned LoopStart = 1, LoopEnd = 0xFFFF;
    int PatternDataSizeField = -1;  // -1: the size of PatternData
    std::vector<uint8_t> Message;
    std::vector<TestSample> Samples;
    std::vector<unsigned> Order{0};
    std::vector<uint8_t> PatternData;

    // Appends a pattern and returns its offset.
    unsigned AddPattern(const std::vector<uint8_t>& pattern) {
        const auto offset = static_cast<unsigned>(PatternData.size());
        PatternData.insert(PatternData.end(), pattern.begin(), pattern.end());
        return offset;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out(Magic.begin(), Magic.end());
        out.resize(4, 0);
        out.push_back(static_cast<uint8_t>(Version));
        std::string title = Title, composer = Composer;
        title.resize(30, '\0');
        composer.resize(20, '\0');
        out.insert(out.end(), title.begin(), title.end());
        out.insert(out.end(), composer.begin(), composer.end());
        PutU16(out, Year);
        out.push_back(static_cast<uint8_t>(Month));
        out.push_back(static_cast<uint8_t>(Day));
        out.push_back(static_cast<uint8_t>(SampleCountField >= 0 ? SampleCountField : Samples.size()));
        PutU16(out, PositionCountField >= 0 ? PositionCountField : Order.size());
        PutU16(out, LoopStart);
        PutU16(out, LoopEnd == 0xFFFF ? Order.size() : LoopEnd);
        PutU16(out, PatternDataSizeField >= 0 ? PatternDataSizeField : PatternData.size());
        PutU16(out, Message.size());
        out.insert(out.end(), Message.begin(), Message.end());
        for (const TestSample& s : Samples) {
            PutU16(out, s.Length);
            PutU16(out, s.LoopStart);
            out.push_back(static_cast<uint8_t>(s.LoopValue));
            out.push_back(0);
        }
        for (const TestSample& s : Samples) out.push_back(static_cast<uint8_t>(s.Pitches.size()));
        for (const TestSample& s : Samples) {
            for (uint32_t step : s.Pitches) {
                out.push_back(static_cast<uint8_t>(step >> 16));
                PutU16(out, step & 0xFFFF);
            }
        }
        for (unsigned offset : Order) PutU16(out, offset);
        out.insert(out.end(), PatternData.begin(), PatternData.end());
        for (const TestSample& s : Samples) {
            if (!s.Data.empty()) {
                out.insert(out.end(), s.Data.begin(), s.Data.end());
            } else {
                out.insert(out.end(), (s.Length + 1) / 2, static_cast<uint8_t>(0x5A));
            }
        }
        return out;
    }
};

// The worked example of a whole pattern: one row, channel 0 plays sample 1 at volume 15.
inline const std::vector<uint8_t> OneRowPattern{0x00, 0x56, 0x0A, 0x01, 0x00, 0xE0, 0x31};

}  // namespace vyx::test
