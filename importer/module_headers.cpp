/*
 * Works out from the headers of a MOD, S3M, XM or IT file where its contents end, and reads
 * sustain loops and the empty-message case from an IT file. DescribedBytes recognises the format
 * and calls one function for it, which adds up lengths or keeps the furthest end the file's
 * offsets lead to. Those offsets may point anywhere, so a range is tested before it is read. An
 * end past the file is a result, not an error: it shows that the file was cut short.
 */
#include "importer/module_headers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace vyx::import {
namespace {

// Little-endian fields of the file; a structure is read only once it is known to fit.
class Fields {
  public:
    Fields(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // The sum is taken in 64 bits, so a 32-bit offset near its top plus a length cannot wrap round
    // to a small number and pass. A range ending exactly at the last byte fits.
    bool Fits(uint64_t at, uint64_t bytes) const { return at + bytes <= size_; }
    bool Has(size_t at, const char* magic) const {
        return Fits(at, std::strlen(magic)) &&
               std::memcmp(data_ + at, magic, std::strlen(magic)) == 0;
    }
    // These readers test nothing themselves; the caller must first know that the bytes fit.
    uint32_t U8(uint64_t at) const { return data_[at]; }
    uint32_t U16(uint64_t at) const { return data_[at] | uint32_t{data_[at + 1]} << 8; }
    uint32_t U32(uint64_t at) const { return U16(at) | U16(at + 2) << 16; }

  private:
    const uint8_t* data_;
    size_t size_;
};

// A 31-sample MOD: its header, patterns and sample data; 0 for bytes that are no such MOD
// (or one whose layout differs, as FLT8's).
uint64_t ModBytes(const uint8_t* data, size_t size) {
    constexpr size_t MagicAt = 1080, HeaderBytes = 1084;
    // The header fields read below all end before byte 1084, so this one test covers them.
    if (size < HeaderBytes) return 0;
    const std::string magic(reinterpret_cast<const char*>(data + MagicAt), 4);
    int channels = 0;
    if (magic == "M.K." || magic == "M!K!" || magic == "M&K!" || magic == "FLT4") {
        channels = 4;
    } else if (magic == "CD81" || magic == "OKTA" || magic == "OCTA") {
        channels = 8;
    } else if (magic.substr(1) == "CHN" && std::isdigit(static_cast<unsigned char>(magic[0]))) {
        channels = magic[0] - '0';
    } else if ((magic.substr(2) == "CH" || magic.substr(2) == "CN") &&
               std::isdigit(static_cast<unsigned char>(magic[0])) &&
               std::isdigit(static_cast<unsigned char>(magic[1]))) {
        channels = (magic[0] - '0') * 10 + (magic[1] - '0');
    }
    if (channels <= 0) return 0;
    uint64_t patterns = 0;
    // The pattern count is the highest number in the order table plus one, taken over all 128
    // entries whatever the song's length. With 9 as the highest, 10 patterns of 4 channels take 10
    // * 64 * 4 * 4 = 10240 bytes.
    for (size_t i = 0; i < 128; ++i)
        patterns = std::max<uint64_t>(patterns, data[952 + i] + uint64_t{1});
    uint64_t samples = 0;
    for (size_t i = 0; i < 31; ++i) {
        const size_t at = 20 + 30 * i + 22;
        // Lengths are big-endian and count 16-bit words: bytes 0x01 0x00 mean 256 words, so 512
        // bytes.
        samples += 2 * (uint64_t{data[at]} << 8 | data[at + 1]);
    }
    return HeaderBytes + patterns * 64 * 4 * static_cast<uint64_t>(channels) + samples;
}

constexpr uint64_t S3mSampleHeaderBytes = 0x50;
constexpr uint64_t S3mTableAt = 0x60;

uint64_t S3mBytes(const Fields& f) {
    const uint64_t orders = f.U16(0x20), samples = f.U16(0x22), patterns = f.U16(0x24);
    const uint64_t table = S3mTableAt + orders;
    uint64_t end = table + 2 * (samples + patterns);
    // When the tables run past the file, their end is already more than its size, which is enough
    // to show the cut, and their entries must not be read.
    if (!f.Fits(0, end)) return end;
    for (uint64_t i = 0; i < samples; ++i) {
        const uint64_t at = 16 * uint64_t{f.U16(table + 2 * i)};
        end = std::max(end, at + S3mSampleHeaderBytes);
        // The header's end is counted before this test, so a header outside the file still raises
        // the result. Only type 1 carries sampled sound.
        if (!f.Fits(at, S3mSampleHeaderBytes) || f.U8(at) != 1) continue;
        // The sound's offset is 24 bits in units of 16 bytes, its top byte stored apart: 0x01 and
        // 0x2345 give 0x123450.
        const uint64_t data = 16 * (uint64_t{f.U8(at + 0x0D)} << 16 | f.U16(at + 0x0E));
        const uint32_t flags = f.U8(at + 0x1F);
        const uint64_t frameBytes = ((flags & 4) != 0 ? 2 : 1) * ((flags & 2) != 0 ? 2 : 1);
        end = std::max(end, data + frameBytes * f.U32(at + 0x10));
    }
    for (uint64_t i = 0; i < patterns; ++i) {
        const uint64_t at = 16 * uint64_t{f.U16(table + 2 * (samples + i))};
        if (at == 0) continue;
        end = std::max(end, at + 2);
        if (f.Fits(at, 2)) end = std::max(end, at + f.U16(at));  // the length counts itself
    }
    return end;
}

constexpr uint64_t XmHeaderSizeAt = 60;
constexpr uint64_t XmPatternHeaderBytes = 9;
constexpr uint64_t XmInstrumentHeaderBytes = 29;
constexpr uint64_t XmSampleHeaderBytes = 40;

// The parts follow one another: patterns, then each instrument with its sample headers
// and their sound. The walk stops at the first part that does not fit.
uint64_t XmBytes(const Fields& f) {
    if (!f.Fits(XmHeaderSizeAt, 16)) return XmHeaderSizeAt + 16;
    const uint64_t patterns = f.U16(70), instruments = f.U16(72);
    // The header size is counted from offset 60, where it stands: a size of 276 puts the first
    // pattern at 336.
    uint64_t at = XmHeaderSizeAt + f.U32(XmHeaderSizeAt);
    for (uint64_t i = 0; i < patterns; ++i) {
        if (!f.Fits(at, XmPatternHeaderBytes)) return at + XmPatternHeaderBytes;
        at += f.U32(at) + f.U16(at + 7);
    }
    for (uint64_t i = 0; i < instruments; ++i) {
        if (!f.Fits(at, XmInstrumentHeaderBytes)) return at + XmInstrumentHeaderBytes;
        // A stated size below 29 is raised, so the walk moves past the fields it reads here.
        const uint64_t header = std::max<uint64_t>(f.U32(at), XmInstrumentHeaderBytes);
        const uint64_t samples = f.U16(at + 27);
        if (samples == 0) {
            at += header;
            continue;
        }
        if (!f.Fits(at, XmInstrumentHeaderBytes + 4)) return at + XmInstrumentHeaderBytes + 4;
        const uint64_t sampleHeader = f.U32(at + XmInstrumentHeaderBytes) != 0
                                          ? f.U32(at + XmInstrumentHeaderBytes)
                                          : XmSampleHeaderBytes;
        at += header;
        // An instrument's sample headers all come before its sound, so the lengths are summed
        // while the headers are passed. Two 40-byte headers for 100 and 300 bytes move the walk by
        // 80, then by 400.
        uint64_t sound = 0;
        for (uint64_t s = 0; s < samples; ++s) {
            if (!f.Fits(at, 4)) return at + 4;
            sound += f.U32(at);
            at += sampleHeader;
        }
        at += sound;
    }
    return at;
}

constexpr uint64_t ItTableAt = 0xC0;
constexpr uint64_t ItInstrumentBytes = 554;
constexpr uint64_t ItSampleHeaderBytes = 80;
constexpr uint64_t ItPatternHeaderBytes = 8;

// A compressed sample is a run of blocks, each a 16-bit length and that many bytes, for
// 0x8000 frames of 8-bit sound or 0x4000 of 16-bit.
uint64_t ItCompressedEnd(const Fields& f, uint64_t at, uint64_t frames, bool wide) {
    // 40000 frames make two blocks of 8-bit sound but three of 16-bit.
    const uint64_t perBlock = wide ? 0x4000 : 0x8000;
    for (uint64_t done = 0; done < frames; done += perBlock) {
        if (!f.Fits(at, 2)) return at + 2;
        at += 2 + f.U16(at);
    }
    return at;
}

uint64_t ItBytes(const Fields& f) {
    const uint64_t orders = f.U16(0x20), instruments = f.U16(0x22), samples = f.U16(0x24),
                   patterns = f.U16(0x26);
    const uint64_t table = ItTableAt + orders;
    uint64_t end = table + 4 * (instruments + samples + patterns);
    if (!f.Fits(0, end)) return end;
    if ((f.U16(0x2E) & 1) != 0) end = std::max(end, uint64_t{f.U32(0x38)} + f.U16(0x36));
    for (uint64_t i = 0; i < instruments; ++i)
        end = std::max(end, f.U32(table + 4 * i) + ItInstrumentBytes);
    for (uint64_t i = 0; i < samples; ++i) {
        const uint64_t at = f.U32(table + 4 * (instruments + i));
        end = std::max(end, at + ItSampleHeaderBytes);
        if (!f.Fits(at, ItSampleHeaderBytes)) continue;
        const uint32_t flags = f.U8(at + 0x12);
        const uint64_t frames = f.U32(at + 0x30), data = f.U32(at + 0x48);
        if ((flags & 1) == 0 || frames == 0) continue;
        const bool wide = (flags & 2) != 0;
        // The size of compressed sound is found only by walking its blocks; plain sound is a
        // product, 1000 frames of 16-bit stereo being 4000 bytes.
        if ((flags & 8) != 0) {
            end = std::max(end, ItCompressedEnd(f, data, frames, wide));
        } else {
            end = std::max(end, data + frames * (wide ? 2 : 1) * ((flags & 4) != 0 ? 2 : 1));
        }
    }
    for (uint64_t i = 0; i < patterns; ++i) {
        const uint64_t at = f.U32(table + 4 * (instruments + samples + i));
        if (at == 0) continue;
        end = std::max(end, at + ItPatternHeaderBytes);
        // The stored length leaves out the 8-byte header, where the S3M one counts itself: 100
        // here ends 108 bytes after the offset.
        if (f.Fits(at, 2)) end = std::max(end, at + ItPatternHeaderBytes + f.U16(at));
    }
    return end;
}

constexpr uint64_t ItSampleFlagsAt = 0x12;
constexpr uint64_t ItSustainLoopAt = 0x40;
constexpr uint32_t ItSustainFlag = 0x20;
constexpr uint32_t ItSustainPingPongFlag = 0x80;

}  // namespace

bool ItMessageOfNoLength(const uint8_t* data, size_t size) {
    constexpr uint64_t SpecialAt = 0x2E, MessageLengthAt = 0x36;
    if (data == nullptr) return false;
    const Fields f(data, size);
    return f.Has(0, "IMPM") && f.Fits(0, MessageLengthAt + 2) && (f.U8(SpecialAt) & 1) != 0 &&
           f.U16(MessageLengthAt) == 0;
}

ItSampleSustainLoops ReadItSustainLoops(const uint8_t* data, size_t size) {
    ItSampleSustainLoops found;
    if (data == nullptr) return found;
    const Fields f(data, size);
    if (!f.Has(0, "IMPM") || !f.Fits(0, ItTableAt)) return found;
    const uint64_t orders = f.U16(0x20), instruments = f.U16(0x22), samples = f.U16(0x24);
    // Sample offsets follow the orders and the instrument offsets: 10 orders and 2 instruments put
    // them at 192 + 10 + 8 = 210.
    const uint64_t table = ItTableAt + orders + 4 * instruments;
    if (!f.Fits(table, 4 * samples)) return found;
    // Set only now, so a count whose table is cut off is reported as 0. Samples skipped below
    // still count.
    found.Samples = static_cast<size_t>(samples);
    for (size_t i = 0; i < found.Samples; ++i) {
        const uint64_t at = f.U32(table + 4 * i);
        if (!f.Fits(at, ItSampleHeaderBytes) || !f.Has(at, "IMPS")) continue;
        const uint32_t flags = f.U8(at + ItSampleFlagsAt);
        if ((flags & ItSustainFlag) == 0) continue;
        found.Loops.push_back({i, f.U32(at + ItSustainLoopAt), f.U32(at + ItSustainLoopAt + 4),
                               (flags & ItSustainPingPongFlag) != 0});
    }
    return found;
}

size_t DescribedBytes(const uint8_t* data, size_t size) {
    if (data == nullptr) return 0;
    const Fields f(data, size);
    uint64_t bytes = ModBytes(data, size);
    // S3mBytes and ItBytes read their fixed headers untested, so the room for them is checked
    // here; XmBytes checks its own.
    if (f.Has(0x2C, "SCRM") && f.Fits(0, S3mTableAt)) {
        bytes = std::max(bytes, S3mBytes(f));
    } else if (f.Has(0, "Extended Module: ")) {
        bytes = std::max(bytes, XmBytes(f));
    } else if (f.Has(0, "IMPM") && f.Fits(0, ItTableAt)) {
        bytes = std::max(bytes, ItBytes(f));
    }
    // Where size_t has 32 bits, a larger total becomes SIZE_MAX instead of wrapping to a small
    // number.
    return static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX));
}

}  // namespace vyx::import
