// Writes VYX version 4 song files from a description in C++.
//
// Tests build their fixtures with it and the demo-song program composes with it, so it
// can produce every construct of the file format: header fields with any raw values,
// message records of every kind, delta-coded samples (encoded from 8-bit sound or given
// as codes), pitch tables, and bit-packed patterns with or without sample palettes,
// volume palettes, the repeat and volume-only switches and empty-row flags, shared
// patterns and patterns laid out in any order. Values the description leaves open are
// chosen the way a careful encoder would; values it sets are written as given, even when
// they break the format's limits, so loaders can be tested against bad files.
//
// Mistakes in a description that the bit grammar cannot express at all (a volume-only
// event on a channel whose switch is forced off, a sample number wider than its field)
// throw std::invalid_argument with a sentence saying what is wrong.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyx {

// Delta added to the running value by each 4-bit sample code.
constexpr std::array<int, 16> BuilderNibbleDeltas = {0,    1,   2,   4,   8,   16,  32,  64,
                                                     -128, -64, -32, -16, -8,  -4,  -2,  -1};

// ---- Samples -------------------------------------------------------------------------

// Encodes 8-bit signed sound into 4-bit delta codes: each code is the one whose decoded
// value comes nearest to the next sample value (ties go to the lower code). A wave whose
// every step is one of the table's deltas (modulo 256) is reproduced exactly.
std::vector<uint8_t> EncodeWave(const std::vector<int8_t>& wave);
// The values a decoder produces from codes, starting from a running value of 0.
std::vector<int8_t> DecodeCodes(const std::vector<uint8_t>& codes);
// The running value just before the code at loopStart (0 when loopStart is 0).
uint8_t TrueLoopValue(const std::vector<uint8_t>& codes, uint16_t loopStart);

struct SampleSpec {
    std::vector<uint8_t> Codes;           // one 4-bit code per element
    std::optional<uint16_t> LoopStart;    // unset: the sample plays once (LoopStart = Length)
    std::optional<uint8_t> LoopValue;     // unset: the true running value before LoopStart
    uint8_t Spare = 0;
    std::optional<uint16_t> Length;       // unset: Codes.size(); set: written as given, data cut or
                                          // zero-padded to ceil(Length / 2) bytes
    std::vector<uint32_t> Pitches;        // 8.16 steps at 22050 Hz output
    std::optional<uint8_t> PitchCount;    // unset: Pitches.size()
};

// A sample from 8-bit sound, encoded with EncodeWave.
SampleSpec SampleFromWave(const std::vector<int8_t>& wave,
                          std::optional<uint16_t> loopStart = std::nullopt,
                          std::vector<uint32_t> pitches = {});
// A sample given directly as codes.
SampleSpec SampleFromCodes(std::vector<uint8_t> codes,
                           std::optional<uint16_t> loopStart = std::nullopt,
                           std::vector<uint32_t> pitches = {});

// The 8.16 step that plays a sample recorded at sampleRateHz, whose sound has the pitch
// baseHz, at the pitch noteHz when the output runs at 22050 Hz; rounded to the nearest
// 1/65536 and kept within the 24 bits a pitch entry holds (PitchStepValue).
uint32_t PitchStepFor(double noteHz, double baseHz, double sampleRateHz = 22050.0);
// Equal-tempered frequency of a note number (69 = A at 440 Hz, 60 = middle C).
double NoteFrequencyHz(int note);

// ---- Patterns ------------------------------------------------------------------------

// One channel's entry in a built row.
struct Cell {
    enum class Kind : uint8_t {
        None,        // channel flag 0
        Note,        // a new note: sample (0 = note off), pitch index, volume
        NoteOff,     // a new note with sample 0
        VolumeOnly,  // new-note flag 0 and a volume
        Repeat,      // repeat flag 1 and a volume (the channel has played a note before)
        RepeatBare,  // repeat flag 1 without a volume: the channel has had no note yet
    };
    Kind What = Kind::None;
    uint8_t Sample = 0;
    uint8_t PitchIndex = 0;
    uint8_t Volume = 0;

    static Cell Empty() { return {}; }
    static Cell Note(uint8_t sample, uint8_t pitchIndex, uint8_t volume) {
        return {Kind::Note, sample, pitchIndex, volume};
    }
    static Cell Off() { return {Kind::NoteOff, 0, 0, 0}; }
    static Cell VolumeChange(uint8_t volume) { return {Kind::VolumeOnly, 0, 0, volume}; }
    static Cell Repeat(uint8_t volume) { return {Kind::Repeat, 0, 0, volume}; }
    static Cell RepeatBare() { return {Kind::RepeatBare, 0, 0, 0}; }
};

using BuiltRow = std::array<Cell, 16>;

// Auto lets the builder choose: a sample palette when it saves bits, the repeat and
// volume-only switches when the channel's cells need them, row flags when they save bits.
enum class Choice : uint8_t { Auto, On, Off };

struct ChannelSetupSpec {
    Choice SamplePalette = Choice::Auto;
    std::vector<uint8_t> SamplePaletteEntries;  // with On: these entries in this order;
                                                // empty: the samples the cells use, ascending
    std::vector<uint8_t> VolumePaletteEntries;  // empty: the volumes the cells use, ascending
    Choice RepeatNote = Choice::Auto;
    Choice VolumeOnly = Choice::Auto;
};

struct PatternSpec {
    uint16_t RowDuration = 2646;           // samples per row at 22050 Hz; 0 keeps the last one
    std::optional<uint16_t> ChannelMask;   // unset: the channels that have any cell
    std::vector<BuiltRow> Rows;            // 1 to 256 rows
    std::array<ChannelSetupSpec, 16> Channels{};
    Choice EmptyRows = Choice::Auto;
    std::optional<uint8_t> LastRowIndex;   // unset: Rows.size() - 1
    // When set, these bytes follow the 5-byte header instead of the encoded channel
    // setup and rows (for streams no description can express).
    std::optional<std::vector<uint8_t>> RawStream;
};

// Writes bit fields least significant bit first, as pattern streams are read.
class BitWriter {
public:
    void Put(uint32_t value, unsigned width);
    const std::vector<uint8_t>& Bytes() const { return Data; }
    size_t BitCount() const { return Bits; }

private:
    std::vector<uint8_t> Data;
    size_t Bits = 0;
};

// Bits needed to write the values 0..n-1.
unsigned FieldWidth(unsigned n);

// ---- Message -------------------------------------------------------------------------

struct MessageSpec {
    std::vector<std::vector<uint8_t>> Records;  // the line records, in order
    std::optional<uint8_t> LineCount;           // unset: Records.size()
    std::optional<std::vector<uint8_t>> RawBlock;  // the whole block, replacing the above

    // A text line: its length (1 to 63), then the text; an empty text is the 0 record.
    MessageSpec& Line(const std::string& text);
    MessageSpec& Empty();                                   // the byte 0
    MessageSpec& TwoByteEmpty(uint8_t first = 0x40, uint8_t second = 0);  // bit 6 set
    // A bit-7 byte that is skipped, then the record that follows it (as raw bytes).
    MessageSpec& Skipped(std::vector<uint8_t> record, uint8_t prefix = 0x80);
    MessageSpec& Raw(std::vector<uint8_t> record);
    std::vector<uint8_t> Block() const;  // empty when there are no records
};

// ---- Song ----------------------------------------------------------------------------

class SongBuilder {
public:
    // Header. Title and Composer are code page 437 bytes, zero-padded; longer texts throw.
    std::array<uint8_t, 4> Magic = {'V', 'Y', 'X', 'K'};
    uint8_t Version = 4;
    std::string Title;
    std::string Composer;
    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint16_t LoopStartPosition = 1;
    std::optional<uint16_t> LoopEndPosition;  // unset: the last position

    // Raw header values written instead of the true ones.
    std::optional<uint8_t> SampleCountField;
    std::optional<uint16_t> PositionCountField;
    std::optional<uint16_t> PatternDataSizeField;
    std::optional<uint16_t> MessageSizeField;

    MessageSpec Message;
    std::vector<SampleSpec> Samples;     // sample 1 first
    std::vector<PatternSpec> Patterns;   // pattern ids are indexes into this list
    std::vector<uint16_t> Order;         // the pattern id played at each position (1 first)
    std::vector<uint16_t> Placement;     // ids in the order they lie in PatternData;
                                         // unset: 0, 1, 2, ...
    std::optional<std::vector<uint16_t>> OrderTableField;  // raw offsets instead of Order
    std::vector<uint8_t> Trailing;       // bytes after the last section
    std::optional<size_t> CutAt;         // file image cut to this many bytes

    // Returns the new sample's number (1-based) / the new pattern's id.
    uint8_t AddSample(SampleSpec sample);
    uint16_t AddPattern(PatternSpec pattern);
    // Appends positions playing the given pattern ids.
    void Play(std::initializer_list<uint16_t> ids);

    // Byte offset of each pattern id in PatternData, as laid out by Bytes().
    std::vector<uint16_t> PatternOffsets() const;
    // The encoded PatternData section.
    std::vector<uint8_t> PatternData() const;
    std::vector<uint8_t> Bytes() const;
    void Save(const std::string& path) const;  // throws std::runtime_error on failure
};

// Encodes one pattern for a song with the given sample count and per-sample pitch counts
// (index 1 to 63 used). The bytes start with the 5-byte pattern header.
std::vector<uint8_t> EncodePattern(const PatternSpec& pattern, unsigned sampleCount,
                                   const std::array<uint8_t, 64>& pitchCounts);

}  // namespace vyx
