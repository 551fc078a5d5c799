// A display on a machine of its own for the screen tests: a song store (empty, or
// loaded from a built song with its derived tables), a sequencer, a mixer with its
// memory taken, the console with its key buffer, and the VGA screen, all on one text
// screen. Prime() then starts the sequencer as the player's start does. The tests of
// the graphics modes use it through mode_rig.h.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/key_buffer.h"
#include "platform/console/text_screen.h"
#include "platform/console/vga_screen.h"
#include "player/display/display.h"
#include "player/frame/program_state.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"
#include "tests/mixer/song_fixture.h"
#include "authoring/song_builder.h"

namespace vyx::test {

struct DisplayRig {
    explicit DisplayRig(uint8_t factor = 4) : DisplayRig(std::make_unique<SongStore>(), factor) {
        Song->MixRateFactor = factor;
    }
    DisplayRig(const SongBuilder& builder, uint8_t factor)
        : DisplayRig(LoadBuilt(builder, factor), factor) {
        Program.SongTitle = TrimmedText(Song->Header.Title.data(), Song->Header.Title.size());
        Program.SongComposer =
            TrimmedText(Song->Header.Composer.data(), Song->Header.Composer.size());
    }

    // Enters position 1 and decodes ahead as the player's start does.
    void Prime() {
        Seq.EnterPattern(1);
        Seq.DecodeAhead(PlaybackSlot);
    }
    void Render(int blocks) {
        for (int k = 0; k < blocks; ++k) Mix.RenderBlock();
    }
    // Renders until the given row of the given position is heard (at most `limit` blocks).
    void RenderUntilHeard(uint16_t position, uint8_t row, int limit = 5000) {
        for (int k = 0; k < limit; ++k) {
            if (Seq.HeardSnapshot().Position == position && Seq.HeardRowIndex == row) return;
            Mix.RenderBlock();
        }
        ADD_FAILURE() << "position " << position << " row " << int{row} << " never heard";
    }

    void Press(uint8_t character) { Keys.Push(KeyPress{character, 0}); }
    void PressExtended(uint8_t scan) { Keys.Push(ExtendedKey(scan)); }

    // The characters from a 1-based cell on, read linearly.
    std::string Text(int column, int row, int length) const {
        std::string text;
        for (int i = 0; i < length; ++i) {
            const int cell = (row - 1) * TextColumns + (column - 1) + i;
            text.push_back(static_cast<char>(Screen.Memory[cell * 2]));
        }
        return text;
    }
    uint8_t Attribute(int column, int row) const { return Screen.Attribute(column - 1, row - 1); }
    // The characters of a text row from a 0-based cell on.
    std::string TextAt(int column, int row, int length) const {
        std::string text;
        for (int k = 0; k < length; ++k)
            text += static_cast<char>(Screen.Character(column + k, row));
        return text;
    }
    uint8_t Pixel(int x, int y) const {
        return Vga.Pixels[static_cast<size_t>(y) * GraphicsWidth + x];
    }
    void SetPixel(int x, int y, uint8_t color) {
        Vga.Pixels[static_cast<size_t>(y) * GraphicsWidth + x] = color;
    }
    // True when every cell of the 1-based run has the attribute.
    ::testing::AssertionResult AttributesAre(int column, int row, int length,
                                             uint8_t attribute) const {
        for (int i = 0; i < length; ++i) {
            const uint8_t a = Attribute(column + i, row);
            if (a != attribute)
                return ::testing::AssertionFailure()
                       << "column " << column + i << " row " << row << " has attribute 0x"
                       << std::hex << int{a} << ", not 0x" << int{attribute};
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<SongStore> Song;
    TwoHalves Halves;
    Sequencer Seq;
    Mixer Mix;
    ProgramState Program;
    MainLoopState Loop;
    TextScreen Screen;
    KeyBuffer Keys;
    Console Con{Screen, Keys};
    VgaScreen Vga{Screen};
    Display Disp;

  private:
    DisplayRig(std::unique_ptr<SongStore> song, uint8_t factor)
        : Song(std::move(song)),
          Halves(static_cast<uint16_t>(factor * BlockSamplesPerFactor)),
          Seq(*Song),
          Mix(*Song, Seq, &Halves),
          Disp(Program, Loop, *Song, Seq, Mix, Con, Vga) {
        Program.MixRateFactor = factor;
        Program.LogTen = std::log(10.0);
        Mix.AllocateMixer(static_cast<uint16_t>(factor * BlockSamplesPerFactor));
        Mix.ChannelEnabled.fill(true);
    }
};

// A looping sample of 64 codes, played at the pitches 1.0 and 2.0 (22 kHz and 44 kHz
// at the 22050 Hz the steps are written for).
inline SampleSpec LoopedSample() {
    std::vector<int8_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = (i % 16 < 8) ? 32 : -32;
    return SampleFromWave(wave, 0, {0x10000, 0x20000});
}

// A song of `channels` channels: `positions` positions of their own patterns of `rows`
// rows each; every channel starts sample 1 at pitch 0 on row 0 with the given volume.
inline SongBuilder ToneSong(int channels, int positions, int rows, uint16_t rowDuration = 2646,
                            uint8_t volume = 15) {
    SongBuilder b;
    b.Title = "Test Tune";
    b.Composer = "Tester";
    b.Year = 1996;
    b.Month = 3;
    b.Day = 5;
    b.AddSample(LoopedSample());
    b.AddSample(LoopedSample());
    for (int p = 0; p < positions; ++p) {
        PatternSpec pattern;
        pattern.RowDuration = rowDuration;
        pattern.Rows.resize(static_cast<size_t>(rows));
        for (int c = 0; c < channels; ++c) pattern.Rows[0][c] = Cell::Note(1, 0, volume);
        const uint16_t id = b.AddPattern(pattern);
        b.Order.push_back(id);
    }
    return b;
}

}  // namespace vyx::test
