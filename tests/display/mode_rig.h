// A player's display with everything it reads, for the tests of the graphics modes and
// the sample details: a song built with the song builder and loaded with its derived
// tables, a sequencer primed at position 1, a mixer with its block allocated, and a
// console and VGA screen with nothing behind them. Tests set the mixer's published
// values directly or render blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/fonts.h"
#include "platform/console/key_buffer.h"
#include "platform/console/text_screen.h"
#include "platform/console/vga_screen.h"
#include "player/display/display.h"
#include "player/frame/program_state.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"
#include "tools/songbuilder/song_builder.h"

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

inline std::unique_ptr<SongStore> LoadForDisplay(const SongBuilder& builder, uint8_t factor) {
    auto song = std::make_unique<SongStore>();
    song->MixRateFactor = factor;
    const std::vector<uint8_t> bytes = builder.Bytes();
    const LoadStatus status = LoadSongBytes(*song, bytes.data(), bytes.size());
    EXPECT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    FindHighestChannel(*song);
    BuildPatternList(*song);
    RescalePitches(*song);
    Sequencer pass(*song);
    BuildTimeTable(*song, pass);
    return song;
}

struct ModeRig {
    std::unique_ptr<SongStore> Song;
    TwoHalves Halves;
    Sequencer Seq;
    Mixer Mix;
    TextScreen Screen;
    KeyBuffer Keys;
    Console Con;
    VgaScreen Vga;
    ProgramState Program;
    MainLoopState Loop;
    Display Disp;

    explicit ModeRig(const SongBuilder& builder, uint8_t factor = 1)
        : Song(LoadForDisplay(builder, factor)),
          Halves(static_cast<uint16_t>(factor * BlockSamplesPerFactor)),
          Seq(*Song),
          Mix(*Song, Seq, &Halves),
          Con(Screen, Keys),
          Vga(Screen),
          Disp(Program, Loop, *Song, Seq, Mix, Con, Vga) {
        Program.MixRateFactor = factor;
        Mix.ChannelEnabled.fill(true);
        Seq.EnterPattern(1);
        Seq.DecodeAhead(PlaybackSlot);
        Mix.AllocateMixer(static_cast<uint16_t>(factor * BlockSamplesPerFactor));
    }
    ModeRig() : ModeRig(SongWithSamples(1)) {}

    uint8_t Pixel(int x, int y) const {
        return Vga.Pixels[static_cast<size_t>(y) * GraphicsWidth + x];
    }
    void SetPixel(int x, int y, uint8_t color) {
        Vga.Pixels[static_cast<size_t>(y) * GraphicsWidth + x] = color;
    }

    // The characters of a text row from a 0-based cell on, as code page 437 bytes.
    std::string TextAt(int column, int row, int length) const {
        std::string text;
        for (int k = 0; k < length; ++k)
            text += static_cast<char>(Screen.Character(column + k, row));
        return text;
    }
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
