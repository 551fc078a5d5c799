// The song builder: sample coding, the pattern bit packer and the file layout.
#include "authoring/song_builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "authoring/mix_rate.h"

namespace vyx {
namespace {

// Turns a song description into the bytes of a song file. Samples, patterns and positions are only
// stored as they are added; the work happens when SongBuilder::Bytes runs. It has LayOut encode
// the patterns one after another, and for each used channel EncodePattern first asks PlanChannel
// for palettes and switches, then writes setup and rows through one BitWriter. The offsets LayOut
// notes become the order table, since positions refer to patterns by byte offset. Sample coding
// stands apart: it turns 8-bit sound into the codes that Bytes later packs two to a byte.
void Fail(const std::string& what) { throw std::invalid_argument("song builder: " + what); }

void PutU8(std::vector<uint8_t>& out, unsigned v) { out.push_back(static_cast<uint8_t>(v)); }
void PutU16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Writes exactly `size` bytes, filling with zeros after the text, because the header fields that
// follow sit at fixed places.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size, const char* name) {
    if (text.size() > size) Fail(std::string(name) + " is longer than " + std::to_string(size));
    for (size_t i = 0; i < size; ++i) PutU8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Wraps to the signed 8-bit range as the running value of a sample does: 120 + 64 = 184 becomes
// -72.
int8_t AsSigned(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF)); }

// What the pattern packer decided for one channel.
struct ChannelPlan {
    std::vector<uint8_t> SamplePalette;  // empty: no palette
    std::vector<uint8_t> VolumePalette;  // at least one entry
    bool RepeatNote = false;
    bool VolumeOnly = false;
};

bool IsNewNote(const Cell& c) { return c.What == Cell::Kind::Note || c.What == Cell::Kind::NoteOff; }
// A Note cell with sample 0 and a NoteOff cell come out the same: both are coded as sample 0.
uint8_t NoteSample(const Cell& c) { return c.What == Cell::Kind::Note ? c.Sample : 0; }

// Must name exactly the cells for which EncodePattern calls putVolume. A kind missing here would
// leave its volume out of the automatic palette, and IndexIn would then throw.
bool WritesVolume(const Cell& c) {
    return (c.What == Cell::Kind::Note && c.Sample > 0) || c.What == Cell::Kind::VolumeOnly ||
           c.What == Cell::Kind::Repeat;
}

// Settles a switch before any row is written. On keeps the switch even if no cell needs it, which
// costs a flag bit in the cells that reach that flag; Off throws when a cell does need it, as the
// row could not be coded without the flag.
bool Decide(Choice choice, bool needed, const char* what, int channel) {
    if (choice == Choice::Off && needed)
        Fail(std::string("channel ") + std::to_string(channel) + " uses " + what +
             " events but the switch is forced off");
    return choice == Choice::On || (choice == Choice::Auto && needed);
}

ChannelPlan PlanChannel(const PatternSpec& p, int ch, unsigned sampleCount) {
    const ChannelSetupSpec& setup = p.Channels[ch];
    ChannelPlan plan;
    std::vector<uint8_t> samples, volumes;
    size_t notes = 0;
    bool usesRepeat = false, usesVolumeOnly = false;
    for (const BuiltRow& row : p.Rows) {
        const Cell& c = row[ch];
        if (IsNewNote(c)) {
            ++notes;
            samples.push_back(NoteSample(c));
        }
        if (WritesVolume(c)) {
            // Palette entries are 4 bits wide. The limit also means that the volumes collected
            // here have at most 16 distinct values, so the size check below can only trip on
            // entries given by the caller.
            if (c.Volume > 15) Fail("volume above 15 on channel " + std::to_string(ch));
            volumes.push_back(c.Volume);
        }
        usesRepeat |= c.What == Cell::Kind::Repeat || c.What == Cell::Kind::RepeatBare;
        usesVolumeOnly |= c.What == Cell::Kind::VolumeOnly;
    }
    // Sorts first because std::unique removes only neighbouring duplicates. The ascending order is
    // also the order of an automatic palette.
    auto distinct = [](std::vector<uint8_t> v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    samples = distinct(samples);
    volumes = distinct(volumes);

    plan.RepeatNote = Decide(setup.RepeatNote, usesRepeat, "repeat", ch);
    plan.VolumeOnly = Decide(setup.VolumeOnly, usesVolumeOnly, "volume-only", ch);

    // Given entries are used as they stand, in their order. A cell volume that is not among them
    // is found only later, by IndexIn.
    plan.VolumePalette = setup.VolumePaletteEntries.empty() ? volumes : setup.VolumePaletteEntries;
    // The stream stores the palette size less one, so an empty palette cannot be written. A
    // channel with nothing but note-offs gets the single entry 0.
    if (plan.VolumePalette.empty()) plan.VolumePalette = {0};
    if (plan.VolumePalette.size() > 16) Fail("a volume palette holds at most 16 entries");

    // Sample numbers run from 0 (note off) to sampleCount, hence the + 1: 3 samples need
    // FieldWidth(4) = 2 bits.
    const unsigned w = FieldWidth(sampleCount + 1);
    switch (setup.SamplePalette) {
        case Choice::Off:
            break;
        case Choice::On:
            plan.SamplePalette = setup.SamplePaletteEntries.empty() ? samples : setup.SamplePaletteEntries;
            if (plan.SamplePalette.empty()) plan.SamplePalette = {0};
            break;
        case Choice::Auto:
            // Compares bits with and without a palette; the flag bit that announces one is spent
            // either way and left out. With 20 samples w is 5, so 32 notes using 2 samples cost
            // 160 bits directly, but 5 + 10 + 32 = 47 with a palette. A tie goes to no palette.
            if (notes > 0 && samples.size() <= 16) {
                const size_t without = notes * w;
                const size_t with = w + samples.size() * w + notes * FieldWidth(unsigned(samples.size()));
                if (with < without) plan.SamplePalette = samples;
            }
            break;
    }
    // The size less one must fit w bits. Automatic palettes cannot trip this: with more than 2^w
    // entries an index would be wider than the sample number itself, so the palette would not have
    // been chosen.
    if (plan.SamplePalette.size() > (size_t{1} << w))
        Fail("the sample palette of channel " + std::to_string(ch) + " has more entries than its size field holds");
    return plan;
}

size_t IndexIn(const std::vector<uint8_t>& list, uint8_t value, const char* what, int ch) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end())
        Fail(std::string(what) + " " + std::to_string(value) + " is not in the palette of channel " +
             std::to_string(ch));
    return size_t(it - list.begin());
}

// BitWriter::Put drops the bits above `width` without notice, so values that come from the
// description are checked here first. The width < 32 test comes first because shifting a 32-bit
// value by 32 is undefined.
void PutField(BitWriter& bits, uint32_t value, unsigned width, const char* what) {
    if (width < 32 && value >= (uint32_t{1} << width))
        Fail(std::string(what) + " " + std::to_string(value) + " does not fit its " +
             std::to_string(width) + "-bit field");
    bits.Put(value, width);
}

}  // namespace

// ---- Samples -------------------------------------------------------------------------

std::vector<uint8_t> EncodeWave(const std::vector<int8_t>& wave) {
    std::vector<uint8_t> codes;
    codes.reserve(wave.size());
    int running = 0;
    for (int8_t target : wave) {
        // The starting error is larger than any real one (at most 255), so code 0 is always
        // accepted first and the loop never ends without a choice.
        int bestCode = 0, bestError = 1 << 30, bestValue = 0;
        for (int c = 0; c < 16; ++c) {
            const int v = AsSigned(running + BuilderNibbleDeltas[c]);
            const int error = std::abs(v - target);
            if (error < bestError) {
                bestError = error;
                bestCode = c;
                bestValue = v;
            }
        }
        codes.push_back(static_cast<uint8_t>(bestCode));
        // Goes on from the decoded value, not from the target, so a miss is made up by later codes
        // instead of adding up. For the wave 10, 12 the first code is 4 (delta 8, value 8) and the
        // second is 3 (delta 4), which lands on 12.
        running = bestValue;
    }
    return codes;
}

std::vector<int8_t> DecodeCodes(const std::vector<uint8_t>& codes) {
    std::vector<int8_t> values;
    values.reserve(codes.size());
    int running = 0;
    for (uint8_t c : codes) {
        // Must step and wrap just as EncodeWave does, or the decoded sound would drift from what
        // the encoder measured. Only the low 4 bits of an element count.
        running = AsSigned(running + BuilderNibbleDeltas[c & 15]);
        values.push_back(static_cast<int8_t>(running));
    }
    return values;
}

uint8_t TrueLoopValue(const std::vector<uint8_t>& codes, uint16_t loopStart) {
    // Adds up the codes before loopStart, stopping early if there are fewer. The result is the
    // signed value as a byte: codes 1, 15, 15 give 1 - 1 - 1 = -1, returned as 255.
    int running = 0;
    for (size_t i = 0; i < loopStart && i < codes.size(); ++i)
        running = AsSigned(running + BuilderNibbleDeltas[codes[i] & 15]);
    return static_cast<uint8_t>(running & 0xFF);
}

SampleSpec SampleFromCodes(std::vector<uint8_t> codes, std::optional<uint16_t> loopStart,
                           std::vector<uint32_t> pitches) {
    SampleSpec s;
    s.Codes = std::move(codes);
    s.LoopStart = loopStart;
    s.Pitches = std::move(pitches);
    return s;
}

SampleSpec SampleFromWave(const std::vector<int8_t>& wave, std::optional<uint16_t> loopStart,
                          std::vector<uint32_t> pitches) {
    return SampleFromCodes(EncodeWave(wave), loopStart, std::move(pitches));
}

uint32_t PitchStepValue(double step) {
    const double value = std::round(step * 65536.0);
    // Written as a negated comparison so that NaN also ends up as 1. Both limits are applied
    // before the cast, because converting a double that is out of range is undefined.
    if (!(value >= 1)) return 1;
    return value >= double(0xFFFFFF) ? 0xFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t PitchStepFor(double noteHz, double baseHz, double sampleRateHz) {
    // The rate ratio times the pitch ratio is the number of codes per output sample. A sample
    // recorded at 11025 Hz and played at its own pitch steps 0.5, which is 32768; an octave higher
    // it is 65536.
    return PitchStepValue(sampleRateHz * noteHz / (baseHz * 22050.0));
}

double NoteFrequencyHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// ---- Bits ----------------------------------------------------------------------------

void BitWriter::Put(uint32_t value, unsigned width) {
    // Bits runs on across calls, so fields are packed with no gaps and may straddle bytes. A fresh
    // zero byte starts at each multiple of 8, which leaves unused bits at the end as 0. Put(1, 1)
    // followed by Put(5, 3) gives the byte 0x0B.
    for (unsigned i = 0; i < width; ++i, ++Bits) {
        if (Bits % 8 == 0) Data.push_back(0);
        if ((value >> i) & 1) Data.back() = static_cast<uint8_t>(Data.back() | (1u << (Bits % 8)));
    }
}

// Gives 0 for n of 0 or 1: a choice among one value takes no bits. 4 values need 2 bits, 5 need 3.
unsigned FieldWidth(unsigned n) {
    unsigned w = 0;
    while (n > 1 && (1u << w) < n) ++w;
    return w;
}

// ---- Patterns ------------------------------------------------------------------------

std::vector<uint8_t> EncodePattern(const PatternSpec& p, unsigned sampleCount,
                                   const std::array<uint8_t, 64>& pitchCounts) {
    if (p.Rows.empty() && !p.RawStream) Fail("a pattern needs at least one row");
    if (p.Rows.size() > 256) Fail("a pattern has at most 256 rows");

    uint16_t mask = 0;
    for (const BuiltRow& row : p.Rows)
        for (int ch = 0; ch < 16; ++ch)
            if (row[ch].What != Cell::Kind::None) mask = static_cast<uint16_t>(mask | (1u << ch));
    // A given mask may include channels without cells; they get a setup and a 0 flag in the rows
    // written out. The reverse throws, since such a cell would be lost.
    if (p.ChannelMask) {
        if (mask & ~*p.ChannelMask) Fail("a cell lies in a channel outside the channel mask");
        mask = *p.ChannelMask;
    }

    std::vector<uint8_t> out;
    // Stores the index of the last row rather than the count, so that 256 rows fit a byte as 255.
    const unsigned lastRow = p.LastRowIndex ? *p.LastRowIndex : p.Rows.empty() ? 0 : unsigned(p.Rows.size() - 1);
    PutU8(out, lastRow);
    PutU16(out, p.RowDuration);
    PutU16(out, mask);
    if (p.RawStream) {
        out.insert(out.end(), p.RawStream->begin(), p.RawStream->end());
        return out;
    }

    const unsigned sampleWidth = FieldWidth(sampleCount + 1);
    std::array<ChannelPlan, 16> plans;
    std::vector<int> used;
    // Setup and rows both go through `used`, in ascending channel order, as the stream carries no
    // channel numbers of its own.
    for (int ch = 0; ch < 16; ++ch)
        if (mask & (1u << ch)) used.push_back(ch);

    BitWriter bits;
    for (int ch : used) {
        const ChannelPlan& plan = plans[ch] = PlanChannel(p, ch, sampleCount);
        bits.Put(plan.SamplePalette.empty() ? 0 : 1, 1);
        if (!plan.SamplePalette.empty()) {
            bits.Put(unsigned(plan.SamplePalette.size() - 1), sampleWidth);
            for (uint8_t s : plan.SamplePalette) PutField(bits, s, sampleWidth, "palette sample");
        }
        bits.Put(unsigned(plan.VolumePalette.size() - 1), 4);
        for (uint8_t v : plan.VolumePalette) PutField(bits, v, 4, "palette volume");
        bits.Put(plan.RepeatNote, 1);
        bits.Put(plan.VolumeOnly, 1);
    }

    size_t emptyRows = 0;
    for (const BuiltRow& row : p.Rows)
        if (std::all_of(used.begin(), used.end(), [&](int ch) { return row[ch].What == Cell::Kind::None; }))
            ++emptyRows;
    // Row flags cost one bit per row and save one bit per used channel in each empty row. With 3
    // channels and 64 rows they pay from 22 empty rows on (66 > 64).
    const bool rowFlags = p.EmptyRows == Choice::On ||
                          (p.EmptyRows == Choice::Auto && emptyRows * used.size() > p.Rows.size());
    bits.Put(rowFlags, 1);

    for (const BuiltRow& row : p.Rows) {
        if (rowFlags) {
            const bool any = std::any_of(used.begin(), used.end(),
                                         [&](int ch) { return row[ch].What != Cell::Kind::None; });
            bits.Put(any, 1);
            if (!any) continue;
        }
        for (int ch : used) {
            const Cell& c = row[ch];
            const ChannelPlan& plan = plans[ch];
            if (c.What == Cell::Kind::None) {
                bits.Put(0, 1);
                continue;
            }
            bits.Put(1, 1);
            // A palette of one entry gives width 0: the volume then takes no bits, but IndexIn
            // still checks that it matches.
            const unsigned volumeWidth = FieldWidth(unsigned(plan.VolumePalette.size()));
            auto putVolume = [&] {
                bits.Put(unsigned(IndexIn(plan.VolumePalette, c.Volume, "volume", ch)), volumeWidth);
            };
            // The flag is 0 for a volume-only cell and 1 for anything else. Decide has made sure
            // the switch is on if such a cell exists, so the branch below never leaves out its
            // flag.
            if (plan.VolumeOnly) bits.Put(c.What != Cell::Kind::VolumeOnly, 1);
            if (c.What == Cell::Kind::VolumeOnly) {
                putVolume();
                continue;
            }
            if (plan.RepeatNote) {
                const bool repeat = c.What == Cell::Kind::Repeat || c.What == Cell::Kind::RepeatBare;
                bits.Put(repeat, 1);
                if (repeat) {
                    if (c.What == Cell::Kind::Repeat) putVolume();
                    continue;
                }
            }
            const uint8_t sample = NoteSample(c);
            if (plan.SamplePalette.empty()) {
                PutField(bits, sample, sampleWidth, "sample");
            } else {
                bits.Put(unsigned(IndexIn(plan.SamplePalette, sample, "sample", ch)),
                         FieldWidth(unsigned(plan.SamplePalette.size())));
            }
            // A note-off ends after its sample number; it has neither pitch nor volume.
            if (sample == 0) continue;
            // The width depends on the sample's own pitch count, so the sample must come first in
            // the stream. Samples from 64 up have no entry in pitchCounts and get width 0, which
            // lets only pitch index 0 through.
            const unsigned pitchWidth = FieldWidth(sample < 64 ? pitchCounts[sample] : 0);
            PutField(bits, c.PitchIndex, pitchWidth, "pitch index");
            putVolume();
        }
    }
    // The last byte is padded with zero bits, so each pattern starts on a whole byte and can be
    // reached by a byte offset.
    out.insert(out.end(), bits.Bytes().begin(), bits.Bytes().end());
    return out;
}

// ---- Message -------------------------------------------------------------------------

MessageSpec& MessageSpec::Line(const std::string& text) {
    if (text.empty()) return Empty();
    // Bits 6 and 7 of the first byte mark other kinds of record, which leaves 6 bits for the
    // length.
    if (text.size() > 63) Fail("a message line record holds at most 63 characters");
    std::vector<uint8_t> r{static_cast<uint8_t>(text.size())};
    r.insert(r.end(), text.begin(), text.end());
    Records.push_back(std::move(r));
    return *this;
}

MessageSpec& MessageSpec::Empty() { return Raw({0}); }

MessageSpec& MessageSpec::TwoByteEmpty(uint8_t first, uint8_t second) {
    if ((first & 0xC0) != 0x40) Fail("a two-byte empty record starts with bit 6 set and bit 7 clear");
    return Raw({first, second});
}

MessageSpec& MessageSpec::Skipped(std::vector<uint8_t> record, uint8_t prefix) {
    if (!(prefix & 0x80)) Fail("a skipped byte has bit 7 set");
    // Prefix and record are stored as one entry, so the automatic line count rises by one, not
    // two.
    record.insert(record.begin(), prefix);
    return Raw(std::move(record));
}

MessageSpec& MessageSpec::Raw(std::vector<uint8_t> record) {
    Records.push_back(std::move(record));
    return *this;
}

std::vector<uint8_t> MessageSpec::Block() const {
    if (RawBlock) return *RawBlock;
    // With neither records nor a count the block has no bytes at all, not even a count of 0. A
    // LineCount set without records gives a block of just that byte.
    if (Records.empty() && !LineCount) return {};
    std::vector<uint8_t> out{LineCount ? *LineCount : static_cast<uint8_t>(Records.size())};
    for (const auto& r : Records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// ---- Song ----------------------------------------------------------------------------

uint8_t SongBuilder::AddSample(SampleSpec sample) {
    Samples.push_back(std::move(sample));
    // The size after adding is the 1-based number; 0 stays free for note-off.
    return static_cast<uint8_t>(Samples.size());
}

uint16_t SongBuilder::AddPattern(PatternSpec pattern) {
    Patterns.push_back(std::move(pattern));
    return static_cast<uint16_t>(Patterns.size() - 1);
}

// Ids are not checked until Bytes runs, so a position may name a pattern that is added later.
void SongBuilder::Play(std::initializer_list<uint16_t> ids) { Order.insert(Order.end(), ids); }

namespace {

struct Layout {
    std::vector<uint8_t> Data;
    // Indexed by pattern id, whatever order the patterns lie in.
    std::vector<uint16_t> Offsets;
};

Layout LayOut(const SongBuilder& song) {
    // An overridden count also sets the width of sample fields in the patterns, so the streams
    // agree with the count written in the header.
    const unsigned sampleCount = song.SampleCountField ? *song.SampleCountField : unsigned(song.Samples.size());
    std::array<uint8_t, 64> pitchCounts{};
    for (size_t s = 0; s < song.Samples.size() && s < 63; ++s) {
        const SampleSpec& sample = song.Samples[s];
        pitchCounts[s + 1] = sample.PitchCount ? *sample.PitchCount : static_cast<uint8_t>(sample.Pitches.size());
    }
    std::vector<uint16_t> placement = song.Placement;
    // A placement that is given need not name each pattern: one left out is not encoded and keeps
    // offset 0. One named twice is written twice, and its offset is that of the later copy.
    if (placement.empty())
        for (size_t i = 0; i < song.Patterns.size(); ++i) placement.push_back(static_cast<uint16_t>(i));
    Layout layout;
    layout.Offsets.assign(song.Patterns.size(), 0);
    for (uint16_t id : placement) {
        if (id >= song.Patterns.size()) Fail("placement names pattern " + std::to_string(id) + ", which is not defined");
        // Checked before the cast, which would otherwise cut a large offset to 16 bits.
        if (layout.Data.size() > 0xFFFF) Fail("pattern data exceed 65535 bytes");
        layout.Offsets[id] = static_cast<uint16_t>(layout.Data.size());
        const auto bytes = EncodePattern(song.Patterns[id], sampleCount, pitchCounts);
        layout.Data.insert(layout.Data.end(), bytes.begin(), bytes.end());
    }
    // Covers the last pattern, after which the loop makes no further check.
    if (layout.Data.size() > 0xFFFF) Fail("pattern data exceed 65535 bytes");
    return layout;
}

}  // namespace

std::vector<uint16_t> SongBuilder::PatternOffsets() const { return LayOut(*this).Offsets; }
std::vector<uint8_t> SongBuilder::PatternData() const { return LayOut(*this).Data; }

std::vector<uint8_t> SongBuilder::Bytes() const {
    const Layout layout = LayOut(*this);
    std::vector<uint16_t> orderTable;
    if (OrderTableField) {
        orderTable = *OrderTableField;
    } else {
        // A pattern played at several positions repeats its offset here, while its data are stored
        // once. Raw offsets in OrderTableField skip the id check.
        for (uint16_t id : Order) {
            if (id >= Patterns.size()) Fail("position plays pattern " + std::to_string(id) + ", which is not defined");
            orderTable.push_back(layout.Offsets[id]);
        }
    }
    const std::vector<uint8_t> message = Message.Block();
    if (message.size() > 0xFFFF) Fail("the message block exceeds 65535 bytes");
    if (Samples.size() > 255) Fail("too many samples for the count field");
    const uint16_t positions = PositionCountField ? *PositionCountField : static_cast<uint16_t>(orderTable.size());

    std::vector<uint8_t> out;
    out.insert(out.end(), Magic.begin(), Magic.end());
    PutU8(out, Version);
    PutText(out, Title, 30, "the title");
    PutText(out, Composer, 20, "the composer");
    PutU16(out, Year);
    PutU8(out, Month);
    PutU8(out, Day);
    PutU8(out, SampleCountField ? *SampleCountField : unsigned(Samples.size()));
    PutU16(out, positions);
    PutU16(out, LoopStartPosition);
    // Positions count from 1, so the count is also the number of the last one. The default follows
    // PositionCountField when that is set.
    PutU16(out, LoopEndPosition ? *LoopEndPosition : positions);
    // The size overrides here and on the next line change only the header field; the section
    // itself is still written whole.
    PutU16(out, PatternDataSizeField ? *PatternDataSizeField : unsigned(layout.Data.size()));
    PutU16(out, MessageSizeField ? *MessageSizeField : unsigned(message.size()));

    out.insert(out.end(), message.begin(), message.end());
    for (const SampleSpec& s : Samples) {
        const size_t length = s.Length ? *s.Length : s.Codes.size();
        if (length > 0xFFFF) Fail("a sample holds at most 65535 codes");
        PutU16(out, unsigned(length));
        // A loop start equal to the length marks a sample that plays once; its automatic loop
        // value is then 0.
        PutU16(out, s.LoopStart ? *s.LoopStart : unsigned(length));
        PutU8(out, s.LoopValue ? *s.LoopValue : TrueLoopValue(s.Codes, s.LoopStart ? *s.LoopStart : 0));
        PutU8(out, s.Spare);
    }
    // The counts of all samples come before the first pitch entry, hence two separate loops.
    for (const SampleSpec& s : Samples) PutU8(out, s.PitchCount ? *s.PitchCount : unsigned(s.Pitches.size()));
    for (const SampleSpec& s : Samples)
        for (uint32_t step : s.Pitches) {
            // Three bytes: the top byte first, then the low 16 bits with their low byte first.
            // 0x012345 is written as 01 45 23.
            PutU8(out, (step >> 16) & 0xFF);
            PutU16(out, step & 0xFFFF);
        }
    for (uint16_t offset : orderTable) PutU16(out, offset);
    out.insert(out.end(), layout.Data.begin(), layout.Data.end());
    for (const SampleSpec& s : Samples) {
        const size_t length = s.Length ? *s.Length : s.Codes.size();
        // Rounds up, so an odd length ends in a byte whose low half is 0. The first code of a pair
        // goes in the high half.
        for (size_t i = 0; i < (length + 1) / 2; ++i) {
            const uint8_t hi = 2 * i < s.Codes.size() ? s.Codes[2 * i] & 15 : 0;
            // The high code is always within the length, but the low one may not be: with Length 5
            // and 8 codes, the third byte holds the fifth code and a 0, not the sixth. Past the
            // end of Codes both halves are 0.
            const uint8_t lo = 2 * i + 1 < s.Codes.size() && 2 * i + 1 < length ? s.Codes[2 * i + 1] & 15 : 0;
            PutU8(out, unsigned(hi) << 4 | lo);
        }
    }
    out.insert(out.end(), Trailing.begin(), Trailing.end());
    // Can only shorten the image; a larger CutAt adds nothing.
    if (CutAt && *CutAt < out.size()) out.resize(*CutAt);
    return out;
}

void SongBuilder::Save(const std::string& path) const {
    // Built before the file is opened, so a mistake in the description throws while an existing
    // file still has its contents.
    const std::vector<uint8_t> bytes = Bytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so the test after it also catches a write that fails
    // only at that point.
    file.close();
    if (!file) throw std::runtime_error("song builder: cannot write " + path);
}

}  // namespace vyx
