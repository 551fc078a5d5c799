// Writes small tracker modules byte by byte for the importer's tests, fuzz seeds and
// benchmark: the 31-sample MOD layout (4 channels "M.K.", or "NNCH" for more), with
// samples given as 8-bit sound and patterns as cells of period, sample and effect.
// Nothing here checks musical sense; a description is written as given.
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

}  // namespace vyx::test
