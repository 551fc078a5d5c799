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
    ModCell& At(size_t pattern, int row, int channel) {
        return Patterns[pattern][static_cast<size_t>(row * Channels + channel)];
    }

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
            const ModSample& s = i < Samples.size() ? Samples[i] : none;
            text(s.Name, 22);
            be16(static_cast<uint32_t>(s.Wave.size() / 2));
            out.push_back(s.Finetune);
            out.push_back(s.Volume);
            be16(s.LoopStart / 2);
            be16(s.LoopLength > 2 ? s.LoopLength / 2 : 1);
        }
        out.push_back(static_cast<uint8_t>(Order.size()));
        out.push_back(Restart);
        size_t highest = 0;
        for (size_t i = 0; i < 128; ++i) {
            const uint8_t p = i < Order.size() ? Order[i] : 0;
            out.push_back(p);
            if (p > highest) highest = p;
        }
        if (Channels == 4) {
            text("M.K.", 4);
        } else {
            text(std::to_string(Channels) + (Channels < 10 ? "CHN" : "CH"), 4);
        }
        for (size_t p = 0; p <= highest; ++p) {
            for (size_t c = 0; c < static_cast<size_t>(64 * Channels); ++c) {
                const ModCell cell = p < Patterns.size() ? Patterns[p][c] : ModCell{};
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
    int Rows = 64;
    uint16_t Speed = 6;
    uint16_t Tempo = 125;
    std::vector<XmInstrument> Instruments;
    std::vector<std::vector<XmCell>> Patterns;        // Rows x Channels cells each
    std::vector<uint8_t> Order;
    uint16_t Restart = 0;

    size_t AddPattern() {
        Patterns.emplace_back(static_cast<size_t>(Rows * Channels));
        return Patterns.size() - 1;
    }
    XmCell& At(size_t pattern, int row, int channel) {
        return Patterns[pattern][static_cast<size_t>(row * Channels + channel)];
    }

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
        le32(276);
        le16(static_cast<uint32_t>(Order.size()));
        le16(Restart);
        le16(static_cast<uint32_t>(Channels));
        le16(static_cast<uint32_t>(Patterns.size()));
        le16(static_cast<uint32_t>(Instruments.size()));
        le16(1);  // linear periods
        le16(Speed);
        le16(Tempo);
        for (size_t i = 0; i < 256; ++i) out.push_back(i < Order.size() ? Order[i] : 0);
        for (const auto& pattern : Patterns) {
            le32(9);
            out.push_back(0);
            le16(static_cast<uint32_t>(Rows));
            le16(static_cast<uint32_t>(pattern.size() * 5));
            for (const XmCell& c : pattern) {
                out.insert(out.end(), {c.Note, c.Instrument, c.Volume, c.Effect, c.Param});
            }
        }
        for (const XmInstrument& in : Instruments) {
            le32(263);
            text(in.Name, 22);
            out.push_back(0);
            le16(1);
            le32(40);
            out.insert(out.end(), 96, 0);        // every key plays the one sample
            out.insert(out.end(), 96, 0);        // no envelope points
            out.insert(out.end(), 14, 0);        // counts, sustain and loops, types, vibrato
            le16(0);                             // fade-out
            out.insert(out.end(), 22, 0);        // reserved, up to the 263 bytes
            le32(static_cast<uint32_t>(in.Wave.size()));
            le32(in.LoopStart);
            le32(in.LoopLength);
            out.push_back(in.Volume);
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(in.LoopLength == 0 ? 0 : in.PingPong ? 2 : 1));
            out.push_back(0x80);
            out.push_back(static_cast<uint8_t>(in.RelativeNote));
            out.push_back(0);
            text(in.Name, 22);
            int8_t last = 0;
            for (int8_t v : in.Wave) {
                out.push_back(static_cast<uint8_t>(v - last));  // stored as deltas
                last = v;
            }
        }
        return out;
    }
};

}  // namespace vyx::test
