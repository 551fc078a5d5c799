// Writes small tracker modules byte by byte for the importer's tests, fuzz seeds and
// benchmark: the 31-sample MOD layout (4 channels "M.K.", or "NNCH" for more), with
// samples given as 8-bit sound and patterns as cells of period, sample and effect; and
// the XM layout (one sample per instrument, up to 128 instruments, ping-pong loops) for
// what a MOD cannot hold. Nothing here checks musical sense; a description is written
// as given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vyx::test {

// Bytes halves the wave length and both loop fields into 16-bit word counts, so odd values are
// rounded down and a wave over 131070 bytes no longer fits its count. All of Wave is still
// written: 5 bytes would be announced as 2 words, and a reader would look for the next sample one
// byte too early.
struct ModSample {
    std::string Name;
    std::vector<int8_t> Wave;       // even length keeps the word counts exact
    uint8_t Volume = 64;
    uint8_t Finetune = 0;
    uint32_t LoopStart = 0;         // bytes
    uint32_t LoopLength = 0;        // bytes; 0 or 2: no loop
};

struct ModCell {
    uint16_t Period = 0;            // 0: no note
    uint8_t Sample = 0;             // 1-based, 0: none
    uint8_t Effect = 0;
    uint8_t Param = 0;
};

// Amiga periods of the octaves the format covers, C-1 to B-3.
constexpr std::array<uint16_t, 36> ModPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Channels has to be set before the first AddPattern, because pattern sizes are fixed there while
// At and Bytes use the current value to find a cell.
struct ModModule {
    std::string Title;
    int Channels = 4;
    std::vector<ModSample> Samples;                   // at most 31
    std::vector<std::vector<ModCell>> Patterns;       // each 64 rows x Channels cells
    std::vector<uint8_t> Order;
    uint8_t Restart = 127;

    // A pattern of empty cells, returned by index.
    size_t AddPattern() {
        Patterns.emplace_back(static_cast<size_t>(64 * Channels));
        return Patterns.size() - 1;
    }
    // Cells lie row by row: with 4 channels, row 2, channel 1 is cell 9. Neither index is checked,
    // so the pattern must already exist.
    ModCell& At(size_t pattern, int row, int channel) {
        return Patterns[pattern][static_cast<size_t>(row * Channels + channel)];
    }

    // The layout has no offsets: a reader finds each part by adding up the sizes before it. The
    // order is therefore fixed as title, 31 sample headers, order list, tag, patterns and waves,
    // and one wrong size shifts all that follows.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        auto text = [&out](const std::string& s, size_t n) {
            for (size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        };
        auto be16 = [&out](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        };
        text(Title, 20);
        for (size_t i = 0; i < 31; ++i) {
            const ModSample none;
            // Slots without a sample still need their 30-byte header, so they are written from a
            // default one with length 0. Samples past the 31st would get no header, though the
            // last loop would still write their waves.
            const ModSample& s = i < Samples.size() ? Samples[i] : none;
            text(s.Name, 22);
            be16(static_cast<uint32_t>(s.Wave.size() / 2));
            out.push_back(s.Finetune);
            out.push_back(s.Volume);
            be16(s.LoopStart / 2);
            // A length of one word is how the format says that there is no loop, so 0 and 2 both
            // become 1, while a loop of 8 bytes becomes 4.
            be16(s.LoopLength > 2 ? s.LoopLength / 2 : 1);
        }
        out.push_back(static_cast<uint8_t>(Order.size()));
        out.push_back(Restart);
        // The header holds no pattern count; readers take it from the highest number in the order
        // list, so the writer has to do the same.
        size_t highest = 0;
        for (size_t i = 0; i < 128; ++i) {
            // Unused places are filled with 0, which cannot raise the highest number. Entries past
            // 128 are dropped, although the length byte above was taken from the whole list.
            const uint8_t p = i < Order.size() ? Order[i] : 0;
            out.push_back(p);
            if (p > highest) highest = p;
        }
        if (Channels == 4) {
            text("M.K.", 4);
        } else {
            // The tag must be exactly 4 characters: 6 channels give "6CHN" and 12 give "12CH".
            text(std::to_string(Channels) + (Channels < 10 ? "CHN" : "CH"), 4);
        }
        // Follows the order list, not Patterns. With Order {0, 2} and two patterns, three are
        // written and the third is empty; a pattern numbered above the highest entry is left out.
        for (size_t p = 0; p <= highest; ++p) {
            for (size_t c = 0; c < static_cast<size_t>(64 * Channels); ++c) {
                const ModCell cell = p < Patterns.size() ? Patterns[p][c] : ModCell{};
                // The sample number is split around the 12-bit period. Sample 0x12 with period 428
                // (0x1AC) and effect 0xC gives 0x11, 0xAC, 0x2C and then the parameter. Higher
                // bits of the period and effect are lost.
                out.push_back(static_cast<uint8_t>((cell.Sample & 0xF0) | ((cell.Period >> 8) & 0x0F)));
                out.push_back(static_cast<uint8_t>(cell.Period));
                out.push_back(static_cast<uint8_t>(((cell.Sample & 0x0F) << 4) | (cell.Effect & 0x0F)));
                out.push_back(cell.Param);
            }
        }
        for (const ModSample& s : Samples) {
            for (int8_t v : s.Wave) out.push_back(static_cast<uint8_t>(v));
        }
        return out;
    }
};

struct XmInstrument {
    std::string Name;
    std::vector<int8_t> Wave;
    uint8_t Volume = 64;
    uint32_t LoopStart = 0;
    uint32_t LoopLength = 0;        // 0: no loop
    bool PingPong = false;
    int8_t RelativeNote = 0;
    int8_t Finetune = 0;            // 1/128 semitone
    // Moves the wave to a later sample slot of its instrument: Bytes writes this many empty sample
    // headers first and points the key map past them. An instrument holds 16 samples, which leaves
    // 15 for these.
    uint8_t EmptyBefore = 0;        // samples without sound ahead of the wave (at most 15)
};

struct XmCell {
    uint8_t Note = 0;               // 1 = C-0 ... 96, 97 = key off
    uint8_t Instrument = 0;         // 1-based
    uint8_t Volume = 0;             // volume column byte (0x10-0x50 set volume)
    uint8_t Effect = 0;
    uint8_t Param = 0;
};

struct XmModule {
    std::string Title;
    int Channels = 4;
    // One row count serves all patterns. Like Channels, it must be set before AddPattern and then
    // left alone, since At and Bytes calculate with it again.
    int Rows = 64;
    uint16_t Speed = 6;
    uint16_t Tempo = 125;
    std::vector<XmInstrument> Instruments;
    std::vector<std::vector<XmCell>> Patterns;        // Rows x Channels cells each
    std::vector<uint8_t> Order;
    uint16_t Restart = 0;
    bool LinearPeriods = true;          // false: Amiga periods

    size_t AddPattern() {
        Patterns.emplace_back(static_cast<size_t>(Rows * Channels));
        return Patterns.size() - 1;
    }
    XmCell& At(size_t pattern, int row, int channel) {
        return Patterns[pattern][static_cast<size_t>(row * Channels + channel)];
    }

    // Unlike the MOD layout, the blocks here carry their own sizes, which are written as constants
    // (276, 9, 263, 40). Adding or removing a field means changing the constant of its block too,
    // or readers will skip to the wrong place.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        auto text = [&out](const std::string& s, size_t n) {
            for (size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        };
        auto le16 = [&out](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto le32 = [&](uint32_t v) {
            le16(v & 0xFFFF);
            le16(v >> 16);
        };
        text("Extended Module: ", 17);
        text(Title, 20);
        out.push_back(0x1A);
        text("vyx tests", 20);
        le16(0x0104);
        // The header size counts from this field itself: 4 bytes here, eight 16-bit fields and the
        // 256 order bytes make 276.
        le32(276);
        le16(static_cast<uint32_t>(Order.size()));
        le16(Restart);
        le16(static_cast<uint32_t>(Channels));
        le16(static_cast<uint32_t>(Patterns.size()));
        le16(static_cast<uint32_t>(Instruments.size()));
        le16(LinearPeriods ? 1 : 0);
        le16(Speed);
        le16(Tempo);
        for (size_t i = 0; i < 256; ++i) out.push_back(i < Order.size() ? Order[i] : 0);
        for (const auto& pattern : Patterns) {
            // The pattern header's length, again with itself included: 4 + 1 + 2 + 2.
            le32(9);
            out.push_back(0);
            le16(static_cast<uint32_t>(Rows));
            // Size of the cell data that follows, at five bytes a cell: 64 rows of 4 channels give
            // 1280. The field has 16 bits, so Rows x Channels must stay at or below 13107.
            le16(static_cast<uint32_t>(pattern.size() * 5));
            for (const XmCell& c : pattern) {
                // Cells are stored unpacked. A reader tells a packed cell by the top bit of its
                // first byte, so Note must stay below 128 for all five bytes to be read as they
                // are.
                out.insert(out.end(), {c.Note, c.Instrument, c.Volume, c.Effect, c.Param});
            }
        }
        for (const XmInstrument& in : Instruments) {
            le32(263);
            text(in.Name, 22);
            out.push_back(0);
            // The empty samples plus the one with the wave, so the count is at least 1 even when
            // Wave is empty.
            le16(1u + in.EmptyBefore);
            le32(40);
            // The key map holds sample indices from 0. With EmptyBefore = 2, samples 0 and 1 are
            // the empty ones and index 2 is the wave.
            out.insert(out.end(), 96, in.EmptyBefore);  // every key plays the wave
            out.insert(out.end(), 96, 0);        // no envelope points
            out.insert(out.end(), 14, 0);        // counts, sustain and loops, types, vibrato
            le16(0);                             // fade-out
            out.insert(out.end(), 22, 0);        // reserved, up to the 263 bytes
            // Sample headers come together, ahead of any sound data. The empty ones have length 0
            // and so no data, which lets the wave follow directly after the last header.
            for (int k = 0; k < in.EmptyBefore; ++k) {
                out.insert(out.end(), 15, 0);    // no frames, no loop, volume, finetune, type
                out.push_back(0x80);             // panning, then relative note and reserved
                out.push_back(0);
                out.push_back(0);
                text("", 22);
            }
            le32(static_cast<uint32_t>(in.Wave.size()));
            le32(in.LoopStart);
            le32(in.LoopLength);
            out.push_back(in.Volume);
            out.push_back(static_cast<uint8_t>(in.Finetune));
            // The loop type is 0 for none, 1 for forward and 2 for ping-pong; PingPong has no
            // effect while LoopLength is 0.
            out.push_back(static_cast<uint8_t>(in.LoopLength == 0 ? 0 : in.PingPong ? 2 : 1));
            out.push_back(0x80);
            out.push_back(static_cast<uint8_t>(in.RelativeNote));
            out.push_back(0);
            text(in.Name, 22);
            // Starts from 0 for each instrument, as a reader's running sum does.
            int8_t last = 0;
            for (int8_t v : in.Wave) {
                // Values 10, 15, 12 are stored as 10, 5, -3. Differences too large for a byte wrap
                // and still decode: from 100 to -100 is -200, stored as 56, and 100 + 56 = 156 is
                // -100 again as a signed byte.
                out.push_back(static_cast<uint8_t>(v - last));  // stored as deltas
                last = v;
            }
        }
        return out;
    }
};

// Little-endian writing shared by the S3M and IT writers.
struct LeBytes {
    // Grows only at the end, so its size is the file offset of the next byte. The writers note
    // that size to fill in pointers and lengths later.
    std::vector<uint8_t> Out;
    void U8(uint32_t v) { Out.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Writes exactly n bytes, cutting a longer string and filling a shorter one with zeros, so the
    // fields behind it keep their offsets. A string of n or more characters gets no closing zero.
    void Text(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    // Aligns to the start of the file, not of the current block, because S3M pointers count
    // 16-byte units from there. The alignment must not be 0.
    void Pad(size_t alignment) {
        while (Out.size() % alignment != 0) U8(0);
    }
    // Overwrites bytes written earlier and does not extend Out, so the place must have been
    // reserved first. The position is not checked.
    void Put16(size_t at, uint32_t v) {
        Out[at] = static_cast<uint8_t>(v);
        Out[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        Put16(at, v & 0xFFFF);
        Put16(at + 2, v >> 16);
    }
};

struct TrackerSample {
    std::string Name;
    std::vector<int8_t> Wave;
    uint8_t Volume = 64;
    uint32_t C4Hz = 8363;           // the rate of middle C (S3M C-4, IT C-5)
    uint32_t LoopStart = 0;
    // An end position, not a length as in XmInstrument: a loop of 50 bytes from 100 has LoopEnd
    // 150.
    uint32_t LoopEnd = 0;           // 0: no loop
    bool PingPong = false;          // IT only
    uint32_t SustainStart = 0;      // IT only: the loop a held note plays
    uint32_t SustainEnd = 0;        // 0: none
    bool SustainPingPong = false;
};

// Notes from here on are written as they are: IT's fade (246), cut (254) and off (255),
// S3M's off (254).
constexpr uint8_t NoteCutOrOff = 246;

// One numbering for both formats, turned into each format's own bytes by the Bytes methods. There
// is no volume column, and Param is written only when Effect is not 0.
struct TrackerCell {
    uint8_t Note = 0;               // 0: none; else 1 + octave * 12 + semitone (C-0 is 1)
    uint8_t Sample = 0;             // 1-based (the instrument, in an IT with instruments)
    uint8_t Effect = 0;             // 1 = A, 2 = B, ...
    uint8_t Param = 0;
};

// The S3M layout: 64 rows a pattern, 8-bit samples, note C-4 plays at C4Hz.
struct S3mModule {
    std::string Title;
    // At most 32: the header has 32 channel settings and a packed cell keeps its channel in 5
    // bits.
    int Channels = 4;
    uint8_t Speed = 6;
    uint8_t Tempo = 125;
    std::vector<TrackerSample> Samples;
    std::vector<std::vector<TrackerCell>> Patterns;   // 64 x Channels cells each
    std::vector<uint8_t> Order;

    size_t AddPattern() {
        Patterns.emplace_back(static_cast<size_t>(64 * Channels));
        return Patterns.size() - 1;
    }
    TrackerCell& At(size_t pattern, int row, int channel) {
        return Patterns[pattern][static_cast<size_t>(row * Channels + channel)];
    }

    // Headers point forward to data whose place is not yet known. The pointer table and the data
    // pointers are therefore reserved first and filled in as each block is reached.
    std::vector<uint8_t> Bytes() const {
        LeBytes b;
        b.Text(Title, 28);
        b.U8(0x1A);
        b.U8(16);
        b.U16(0);
        b.U16(static_cast<uint32_t>(Order.size()));
        b.U16(static_cast<uint32_t>(Samples.size()));
        b.U16(static_cast<uint32_t>(Patterns.size()));
        b.U16(0);
        b.U16(0x1320);
        b.U16(1);  // signed samples
        b.Text("SCRM", 4);
        b.U8(64);
        b.U8(Speed);
        b.U8(Tempo);
        b.U8(0x30);  // mono, master volume 48
        b.U8(0);
        b.U8(0);
        b.Text("", 10);
        // 255 marks a channel as unused. The others take settings 0 to 7 in turn, so channel index
        // 9 gets 1.
        for (int c = 0; c < 32; ++c) b.U8(c < Channels ? static_cast<uint32_t>(c % 8) : 255);
        for (uint8_t o : Order) b.U8(o);
        const size_t pointers = b.Out.size();
        // Reserves two bytes for each sample and then each pattern. The loops below fill the table
        // in that same order.
        b.Text("", 2 * (Samples.size() + Patterns.size()));
        std::vector<size_t> dataPointers;
        for (size_t i = 0; i < Samples.size(); ++i) {
            b.Pad(16);
            // Pointers count units of 16 bytes, hence the padding before: a header at offset 288
            // is stored as 18. Without it the division would drop the remainder and point ahead of
            // the block.
            b.Put16(pointers + 2 * i, static_cast<uint32_t>(b.Out.size() / 16));
            const TrackerSample& smp = Samples[i];
            b.U8(1);
            b.Text(smp.Name, 12);
            // High byte of the wave's 24-bit position, which the format puts before the low 16
            // bits. The offset noted next is that of the low part, so this byte is reached as
            // offset - 1.
            b.U8(0);
            dataPointers.push_back(b.Out.size());
            b.U16(0);
            b.U32(static_cast<uint32_t>(smp.Wave.size()));
            b.U32(smp.LoopStart);
            b.U32(smp.LoopEnd);
            b.U8(smp.Volume);
            b.U8(0);
            b.U8(0);
            b.U8(smp.LoopEnd > 0 ? 1 : 0);
            b.U32(smp.C4Hz);
            b.Text("", 12);
            b.Text(smp.Name, 28);
            b.Text("SCRS", 4);
        }
        for (size_t p = 0; p < Patterns.size(); ++p) {
            b.Pad(16);
            b.Put16(pointers + 2 * (Samples.size() + p), static_cast<uint32_t>(b.Out.size() / 16));
            const size_t start = b.Out.size();
            // Room for the packed length, known only once the rows are written.
            b.U16(0);
            for (int row = 0; row < 64; ++row) {
                for (int ch = 0; ch < Channels; ++ch) {
                    const TrackerCell& c = Patterns[p][static_cast<size_t>(row * Channels + ch)];
                    uint8_t what = static_cast<uint8_t>(ch);
                    // The low five bits hold the channel; 0x20 announces a note and sample byte,
                    // 0x80 an effect and its parameter.
                    if (c.Note || c.Sample) what |= 0x20;
                    if (c.Effect) what |= 0x80;
                    // Empty cells are left out. This is also needed for correct reading: for
                    // channel 0 the byte would be 0, which ends the row.
                    if (what == ch) continue;
                    b.U8(what);
                    if (what & 0x20) {
                        // For Note 0 the subtraction wraps and both values are meaningless, but
                        // the next line then picks 255 and does not use them.
                        const uint32_t octave = static_cast<uint32_t>(c.Note - 1) / 12, semitone = (c.Note - 1u) % 12;
                        // Octave and semitone go into separate half bytes: C-4 is note 49 and
                        // becomes 0x40. A cell with a sample but no note stores 255, since the
                        // note byte must be there whenever the sample byte is.
                        b.U8(c.Note >= NoteCutOrOff ? c.Note : c.Note ? (octave << 4 | semitone) : 255);
                        b.U8(c.Sample);
                    }
                    if (what & 0x80) {
                        b.U8(c.Effect);
                        b.U8(c.Param);
                    }
                }
                b.U8(0);
            }
            // The length includes its own two bytes, so a pattern without notes is stored as 66: 2
            // and the 64 row ends.
            b.Put16(start, static_cast<uint32_t>(b.Out.size() - start));
        }
        // Waves come last and in sample order, so that dataPointers[i] belongs to Samples[i].
        for (size_t i = 0; i < Samples.size(); ++i) {
            b.Pad(16);
            const uint32_t para = static_cast<uint32_t>(b.Out.size() / 16);
            // Unit 0x12345 is stored as 0x01 here and 0x2345 in the two bytes after. The high byte
            // is 0 until a wave starts 1 MiB or more into the file.
            b.Out[dataPointers[i] - 1] = static_cast<uint8_t>(para >> 16);
            b.Put16(dataPointers[i], para & 0xFFFF);
            for (int8_t v : Samples[i].Wave) b.U8(static_cast<uint8_t>(v));
        }
        return b.Out;
    }
};

// An IT instrument: every note plays one sample; a volume envelope of points (tick,
// volume 0-64), a fade-out and the action taken on a channel's old note when a new one
// comes.
struct ItInstrument {
    std::string Name;
    // Counts from 1, as the samples do in the cells.
    uint8_t Sample = 1;
    uint8_t NewNoteAction = 0;       // 0 cut, 1 continue, 2 note off, 3 fade
    uint8_t DuplicateCheck = 0;      // 0 off, 1 note, 2 sample, 3 instrument
    uint8_t DuplicateAction = 0;     // 0 cut, 1 note off, 2 fade
    uint16_t FadeOut = 0;
    // Pairs of tick and volume, in that order. The file has room for 25 points; the count is
    // written as given, so a longer list would announce more points than are stored.
    std::vector<std::pair<uint16_t, uint8_t>> VolumeEnvelope;  // empty: none
    // Index into VolumeEnvelope, from 0.
    int SustainPoint = -1;           // -1: none
};

// The IT layout, with or without instruments: note C-5 plays at C4Hz.
struct ItModule {
    std::string Title;
    int Channels = 4;
    int Rows = 64;
    uint8_t Speed = 6;
    uint8_t Tempo = 125;
    bool LinearSlides = true;
    // Independent of Message: its length and offset are written either way, so a test can set the
    // flag with no text or have text without the flag.
    bool HasMessage = false;                          // the header's message flag
    std::string Message;                              // its bytes, as long as they are
    std::vector<TrackerSample> Samples;
    std::vector<ItInstrument> Instruments;            // empty: sample mode
    std::vector<std::vector<TrackerCell>> Patterns;   // Rows x Channels cells each
    std::vector<uint8_t> Order;

    size_t AddPattern() {
        Patterns.emplace_back(static_cast<size_t>(Rows * Channels));
        return Patterns.size() - 1;
    }
    TrackerCell& At(size_t pattern, int row, int channel) {
        return Patterns[pattern][static_cast<size_t>(row * Channels + channel)];
    }

    // Works like the S3M writer, with reserved pointers filled in later, but these are 32-bit byte
    // offsets from the start of the file, so no block needs padding.
    std::vector<uint8_t> Bytes() const {
        LeBytes b;
        b.Text("IMPM", 4);
        b.Text(Title, 26);
        b.U16(0x1004);
        // One more than Order holds, for the closing 255 written after it.
        b.U16(static_cast<uint32_t>(Order.size() + 1));
        b.U16(static_cast<uint32_t>(Instruments.size()));
        b.U16(static_cast<uint32_t>(Samples.size()));
        b.U16(static_cast<uint32_t>(Patterns.size()));
        b.U16(0x0214);
        b.U16(0x0214);
        // Bit 4 makes readers take a cell's Sample as an instrument number, so adding the first
        // instrument changes the meaning of all cells.
        b.U16((Instruments.empty() ? 0 : 4) | (LinearSlides ? 8 : 0));
        b.U16(HasMessage ? 1 : 0);
        b.U8(128);
        b.U8(48);
        b.U8(Speed);
        b.U8(Tempo);
        b.U8(128);
        b.U8(0);
        b.U16(static_cast<uint32_t>(Message.size()));
        const size_t messageOffset = b.Out.size();
        b.U32(0);
        b.U32(0);
        for (int c = 0; c < 64; ++c) b.U8(32);
        for (int c = 0; c < 64; ++c) b.U8(64);
        for (uint8_t o : Order) b.U8(o);
        b.U8(255);
        const size_t pointers = b.Out.size();
        b.Text("", 4 * (Instruments.size() + Samples.size() + Patterns.size()));
        // Runs on through the three loops below, which must stay in the table's order:
        // instruments, samples, patterns.
        size_t slot = pointers;
        for (const ItInstrument& in : Instruments) {
            b.Put32(slot, static_cast<uint32_t>(b.Out.size()));
            slot += 4;
            const size_t start = b.Out.size();
            b.Text("IMPI", 4);
            b.Text("", 12);
            b.U8(0);
            b.U8(in.NewNoteAction);
            b.U8(in.DuplicateCheck);
            b.U8(in.DuplicateAction);
            b.U16(in.FadeOut);
            b.U8(0);
            b.U8(0);
            b.U8(128);  // global volume
            b.U8(32 | 0x80);  // default pan off
            b.U8(0);
            b.U8(0);
            b.U16(0x0214);
            b.U8(0);
            b.U8(0);
            b.Text(in.Name, 26);
            b.U32(0);  // filter, MIDI channel and program
            b.U16(0);  // MIDI bank
            // Pairs of the note to play and the sample to play it with. Each key maps to its own
            // number, so nothing is transposed.
            for (int n = 0; n < 120; ++n) {
                b.U8(static_cast<uint32_t>(n));
                b.U8(in.Sample);
            }
            // Volume envelope, then the panning and pitch ones, unused.
            const auto& env = in.VolumeEnvelope;
            uint8_t flags = env.empty() ? 0 : 1;
            if (in.SustainPoint >= 0) flags |= 4;
            b.U8(flags);
            b.U8(static_cast<uint32_t>(env.size()));
            b.U8(0);
            b.U8(0);
            // Start and end of the sustain loop are the same point, which holds the envelope there
            // until the note is released.
            b.U8(in.SustainPoint >= 0 ? static_cast<uint32_t>(in.SustainPoint) : 0);
            b.U8(in.SustainPoint >= 0 ? static_cast<uint32_t>(in.SustainPoint) : 0);
            for (size_t i = 0; i < 25; ++i) {
                // The file has the volume before the tick, the reverse of the pair's order.
                b.U8(i < env.size() ? env[i].second : 0);
                b.U16(i < env.size() ? env[i].first : 0);
            }
            b.U8(0);
            // An envelope block takes 82 bytes: 6 of settings, 25 points of 3 and one spare. With
            // 64 bytes of header, 240 of key map and three envelopes that makes 550, and the loop
            // after this adds the last 4.
            for (int e = 0; e < 2; ++e) b.Text("", 82);
            while (b.Out.size() - start < 554) b.U8(0);
        }
        std::vector<size_t> dataPointers;
        for (const TrackerSample& smp : Samples) {
            b.Put32(slot, static_cast<uint32_t>(b.Out.size()));
            slot += 4;
            b.Text("IMPS", 4);
            b.Text("", 12);
            b.U8(0);
            b.U8(64);
            // The ping-pong bits are set only together with their loop's own bit. A sample with
            // LoopEnd 100 and PingPong gets 1 + 16 + 64 = 81. Bit 1, for sound data present, is
            // set even when Wave is empty.
            b.U8(1 | (smp.LoopEnd > 0 ? 16 : 0) | (smp.LoopEnd > 0 && smp.PingPong ? 64 : 0) |
                 (smp.SustainEnd > 0 ? 32 : 0) | (smp.SustainEnd > 0 && smp.SustainPingPong ? 128 : 0));
            b.U8(smp.Volume);
            b.Text(smp.Name, 26);
            b.U8(1);  // signed
            b.U8(32);
            b.U32(static_cast<uint32_t>(smp.Wave.size()));
            b.U32(smp.LoopStart);
            b.U32(smp.LoopEnd);
            b.U32(smp.C4Hz);
            b.U32(smp.SustainStart);
            b.U32(smp.SustainEnd);
            dataPointers.push_back(b.Out.size());
            b.U32(0);
            b.U32(0);
        }
        for (const auto& pattern : Patterns) {
            b.Put32(slot, static_cast<uint32_t>(b.Out.size()));
            slot += 4;
            const size_t start = b.Out.size();
            b.U16(0);
            b.U16(static_cast<uint32_t>(Rows));
            b.U32(0);
            for (int row = 0; row < Rows; ++row) {
                for (int ch = 0; ch < Channels; ++ch) {
                    const TrackerCell& c = pattern[static_cast<size_t>(row * Channels + ch)];
                    uint8_t mask = 0;
                    if (c.Note) mask |= 1;
                    if (c.Sample) mask |= 2;
                    if (c.Effect) mask |= 8;
                    if (mask == 0) continue;
                    // Channels count from 1 here because a 0 byte ends the row. The top bit says
                    // that a mask byte follows; as it is always set, no cell relies on the mask a
                    // reader remembers from an earlier one.
                    b.U8(static_cast<uint32_t>(ch + 1) | 0x80);
                    b.U8(mask);
                    // IT numbers its notes from 0: C-5 is 61 in the cell and is written as 60.
                    if (mask & 1) b.U8(c.Note >= NoteCutOrOff ? c.Note : c.Note - 1u);
                    if (mask & 2) b.U8(c.Sample);
                    if (mask & 8) {
                        b.U8(c.Effect);
                        b.U8(c.Param);
                    }
                }
                b.U8(0);
            }
            // Unlike in S3M, the length leaves out the 8-byte pattern header, so 64 rows without
            // notes give 64.
            b.Put16(start, static_cast<uint32_t>(b.Out.size() - start - 8));
        }
        for (size_t i = 0; i < Samples.size(); ++i) {
            b.Put32(dataPointers[i], static_cast<uint32_t>(b.Out.size()));
            for (int8_t v : Samples[i].Wave) b.U8(static_cast<uint8_t>(v));
        }
        // Set even when the message is empty, in which case the offset equals the file's size.
        b.Put32(messageOffset, static_cast<uint32_t>(b.Out.size()));
        b.Text(Message, Message.size());
        return b.Out;
    }
};

}  // namespace vyx::test
