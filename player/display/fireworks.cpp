// Fireworks mode: every note that starts on an audible channel lights its sample's
// glyph at a random free cell of a 40 x 25 grid on the graphics screen, in one of
// eight colour ramps loaded into the palette, and the glyph fades to black over 22
// blocks. The glyphs are the BIOS font's own characters, captured from the screen
// when the mode is entered. Only lit cells are drawn, a pixel row at a time.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

namespace {

constexpr int GridColumns = 40;
constexpr int GridCells = 1000;
constexpr int CellPixels = 8;
constexpr int GlyphBytes = 64;
constexpr uint8_t BrightestStep = 22;
constexpr int PlaceTries = 4000;
constexpr int RampEntries = 22;       // entries 32r to 32r + 21 of each ramp
constexpr uint8_t HiddenColor = 255;  // black, and left alone by the ramps
constexpr int GlyphsPerCharacterRow = 40;

// The code page 437 character of each sample, sample 1 first.
constexpr std::array<uint8_t, MaxSamples> FireworksGlyphs = {
    0x03, 0x02, 0x01, 0x04, 0x05, 0x06, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
    0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F, 0x21, 0x23, 0x24, 0x2A, 0x2B, 0x7F, 0x91, 0x92,
    0x9C, 0x9D, 0x9F, 0xE0, 0xE4, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xF0, 0xF4, 0xF5, 0xF7,
    0xFB, 0xFE, 0xE1, 0xEF, 0xEE, 0xE6, 0xE5, 0xE2, 0xAC, 0x9E, 0xA5, 0x40, 0xAF, 0xD8, 0xFE};

// Multipliers of the ramp step k for red, green and blue in each of the eight ramps.
struct RampShape {
    uint8_t Red, Green, Blue;
};
constexpr std::array<RampShape, 8> Ramps = {{
    {3, 0, 0},  // red
    {0, 3, 0},  // green
    {0, 3, 3},  // cyan
    {3, 0, 3},  // magenta
    {3, 3, 0},  // yellow
    {1, 1, 3},  // pale blue
    {3, 3, 1},  // pale yellow
    {3, 1, 2},  // pink
}};

constexpr uint64_t EveryByte = 0x0101010101010101ull;

}  // namespace

void Display::CaptureGlyphs() {
    // Setting the mode again clears the screen, so nothing but the glyphs is captured.
    Vga.SetMode(GraphicsMode);
    const int count = std::min<int>(Song.Header.SampleCount, MaxSamples);
    Fireworks.GlyphBitmaps.assign(static_cast<std::size_t>(count) * GlyphBytes, 0);
    if (count == 0) return;

    const std::string_view glyphs(reinterpret_cast<const char*>(FireworksGlyphs.data()),
                                  static_cast<std::size_t>(count));
    Vga.WriteString(0, 0, HiddenColor, glyphs);

    uint8_t* bitmap = Fireworks.GlyphBitmaps.data();
    for (int g = 0; g < count; ++g) {
        const int left = CellPixels * (g % GlyphsPerCharacterRow);
        const int top = CellPixels * (g / GlyphsPerCharacterRow);
        for (int y = 0; y < CellPixels; ++y) {
            std::memcpy(bitmap + g * GlyphBytes + y * CellPixels,
                        Vga.Pixels.data() + (top + y) * GraphicsWidth + left, CellPixels);
        }
    }
}

void Display::SetPaletteEntry(uint8_t red, uint8_t green, uint8_t blue, uint8_t index) {
    Vga.OutPort(vga_port::WriteIndex, index);
    Vga.OutPort(vga_port::Data, red);
    Vga.OutPort(vga_port::Data, green);
    Vga.OutPort(vga_port::Data, blue);
}

void Display::SetFireworksPalette() {
    Vga.OutPort(vga_port::PixelMask, 0xFF);
    for (int r = 0; r < static_cast<int>(Ramps.size()); ++r) {
        const RampShape& shape = Ramps[r];
        for (int k = RampEntries - 1; k >= 0; --k) {
            SetPaletteEntry(static_cast<uint8_t>(shape.Red * k),
                            static_cast<uint8_t>(shape.Green * k),
                            static_cast<uint8_t>(shape.Blue * k), static_cast<uint8_t>(32 * r + k));
        }
    }
}

void Display::PlaceGlyph(int sample) {
    std::array<uint8_t, 2000>& grid = Fireworks.FireworksGrid;
    uint32_t cell = 0;
    for (int tries = 0; tries < PlaceTries; ++tries) {
        cell = Random.Below(GridCells);
        if (grid[2 * cell] == 0) break;
    }
    // When every try hit a lit cell, the last one tried is taken over.
    grid[2 * cell] = BrightestStep;
    grid[2 * cell + 1] = static_cast<uint8_t>(sample - 1);
}

void Display::DrawFireworks() {
    const std::array<uint8_t, 2000>& grid = Fireworks.FireworksGrid;
    const std::vector<uint8_t>& bitmaps = Fireworks.GlyphBitmaps;
    for (int n = 0; n < GridCells; ++n) {
        const uint8_t brightness = grid[2 * n];
        if (brightness == 0) continue;
        const uint8_t glyph = grid[2 * n + 1];
        const auto color = static_cast<uint8_t>(32 * (glyph % 8) + brightness - 1);
        const uint64_t mask = EveryByte * color;
        // A glyph without a captured bitmap is drawn as an empty cell rather than read
        // from beyond the bitmaps.
        const bool captured = (glyph + 1u) * GlyphBytes <= bitmaps.size();
        const uint8_t* source = captured ? bitmaps.data() + glyph * GlyphBytes : nullptr;
        uint8_t* target = Vga.Pixels.data() + (n / GridColumns) * CellPixels * GraphicsWidth +
                          (n % GridColumns) * CellPixels;
        for (int y = 0; y < CellPixels; ++y, target += GraphicsWidth) {
            uint64_t row = 0;
            if (source != nullptr) std::memcpy(&row, source + y * CellPixels, CellPixels);
            row &= mask;
            std::memcpy(target, &row, CellPixels);
        }
    }
}

void Display::FadeFireworks() {
    std::array<uint8_t, 2000>& grid = Fireworks.FireworksGrid;
    for (int n = GridCells - 1; n >= 0; --n) {
        if (grid[2 * n] > 0) --grid[2 * n];
    }
}

void Display::UpdateFireworks() {
    for (int c = 0; c <= Song.HighestChannel && c < ChannelCount; ++c) {
        if (!Mix.ChannelEnabled[c] || Seq.ChannelTrigger[c] == 0) continue;
        if (Drawing && Mix.ChannelSampleNow[c] > 0 && Mix.ChannelVolumeNow[c] > 0) {
            PlaceGlyph(Mix.ChannelSampleNow[c]);
        }
        Seq.ChannelTrigger[c] = 0;
    }
    if (Drawing) {
        DrawFireworks();
        FadeFireworks();
    }
    if (Loop.RowChanged) HandleKeys();
}

void Display::EnterFireworks() {
    Program.DisplayMode = FireworksMode;
    EnterGraphics();
    CaptureGlyphs();
    SetFireworksPalette();
    Fireworks.FireworksGrid.fill(0);
}

}  // namespace vyx
