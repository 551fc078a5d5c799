// The display rig for the tests of the graphics modes and the sample details: a song
// of chosen samples built with the song builder, the rig primed at position 1, and a
// check of text drawn on the graphics screen. Tests set the mixer's published values
// directly or render blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/console/fonts.h"
#include "tests/display/display_rig.h"

namespace vyx::modetest {

constexpr uint32_t UnitStep = 0x10000;

// A song of `samples` samples, each playing once: sample s holds lengths[s - 1] codes
// when given, else 2s codes. One pattern: `rows` empty rows.
inline SongBuilder SongWithSamples(int samples, const std::vector<uint16_t>& lengths = {},
                                   int rows = 4) {
    SongBuilder b;
    for (int s = 1; s <= samples; ++s) {
        const size_t length =
            s <= static_cast<int>(lengths.size()) ? lengths[s - 1] : 2u * static_cast<size_t>(s);
        b.AddSample(SampleFromCodes(std::vector<uint8_t>(length, 1), std::nullopt, {UnitStep}));
    }
    PatternSpec p;
    p.Rows.resize(static_cast<size_t>(rows));
    b.Order.push_back(b.AddPattern(p));
    return b;
}

// The display rig primed at position 1, as the player is when a mode is entered;
// the graphics modes and the sample details are tested from there.
struct ModeRig : test::DisplayRig {
    explicit ModeRig(const SongBuilder& builder, uint8_t factor = 1) : DisplayRig(builder, factor) {
        Prime();
    }
    ModeRig() : ModeRig(SongWithSamples(1)) {}
};

// True when the 8x8 cells of `text` from character (row, column) on show the font's
// glyphs: set pixels in `color`, the others 0.
inline ::testing::AssertionResult ShowsText(const VgaScreen& vga, int row, int column,
                                            std::string_view text, uint8_t color) {
    for (size_t k = 0; k < text.size(); ++k) {
        const uint8_t* glyph = &Font8x8[static_cast<uint8_t>(text[k]) * 8];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int px = (column + static_cast<int>(k)) * 8 + x;
                const int py = row * 8 + y;
                const uint8_t want = (glyph[y] & (0x80 >> x)) ? color : 0;
                const uint8_t got = vga.Pixels[static_cast<size_t>(py) * GraphicsWidth + px];
                if (got != want) {
                    return ::testing::AssertionFailure()
                           << "character " << k << " pixel (" << px << ", " << py << ") is "
                           << int{got} << ", expected " << int{want};
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vyx::modetest
