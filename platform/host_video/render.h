// Drawing the guest screen as RGB pixels, shared by the window and the snapshots:
// text cells with the 8x16 font and the mode 13h picture through the palette.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/console/fonts.h"
#include "platform/console/vga_screen.h"

namespace vyx {

constexpr int CellWidthPx = 8;
constexpr int CellHeightPx = 16;
constexpr int TextWidthPx = TextColumns * CellWidthPx;   // 640
constexpr int TextHeightPx = TextRows * CellHeightPx;    // 400

// The VGA blinks text every 32 frames of 70 Hz and the cursor every 16.
constexpr uint32_t TextBlinkHalfPeriodMs = 229;
constexpr uint32_t CursorBlinkHalfPeriodMs = 114;

// A six-bit DAC component as eight bits, the way the DAC's output spans its range.
constexpr uint32_t Expand6(uint8_t v) { return static_cast<uint32_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

inline uint32_t DacRgb(const uint8_t* rgb6) { return Expand6(rgb6[0]) << 16 | Expand6(rgb6[1]) << 8 | Expand6(rgb6[2]); }

inline uint32_t TextColorRgb(int color) { return DacRgb(&VgaDefaultPalette[(color & 15) * 3]); }

// The 256 palette entries as 0x00RRGGBB, with the pixel mask applied to the index.
inline std::array<uint32_t, 256> PaletteRgb(const VgaScreen& vga) {
    std::array<uint32_t, 256> out{};
    for (int i = 0; i < 256; ++i) out[i] = DacRgb(&vga.Palette[(i & vga.PixelMask) * 3]);
    return out;
}

// Draws one text cell into a 640-pixel-wide frame. A blinking cell shows its
// background only while blink_visible is false; the cursor, when asked for, is the
// rows from its start to its end line in the foreground colour.
inline void DrawTextCell(uint32_t* frame, int column, int row, uint8_t character, uint8_t attribute,
                         bool blink_visible, bool with_cursor, const TextScreen& screen) {
    uint32_t fg = TextColorRgb(attribute & 0x0F);
    uint32_t bg = TextColorRgb((attribute >> 4) & 0x07);
    bool hide_glyph = (attribute & 0x80) && !blink_visible;
    const uint8_t* glyph = &Font8x16[character * CellHeightPx];
    uint32_t* origin = frame + row * CellHeightPx * TextWidthPx + column * CellWidthPx;
    // The cursor's scan lines count in an 8-line cell, as the BIOS sets them; they
    // are doubled for the 16-line font.
    int cursor_from = with_cursor ? (screen.CursorStart & 0x1F) * 2 : CellHeightPx;
    int cursor_to = with_cursor ? (screen.CursorEnd & 0x1F) * 2 + 1 : -1;
    for (int y = 0; y < CellHeightPx; ++y) {
        uint8_t bits = hide_glyph ? 0 : glyph[y];
        if (y >= cursor_from && y <= cursor_to) bits = 0xFF;
        uint32_t* line = origin + y * TextWidthPx;
        for (int x = 0; x < CellWidthPx; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
    }
}

// Nearest-neighbour scaling along one axis, from a source of `source` pixels to a
// destination of `dest`: SourceOf names the source pixel each destination pixel
// shows (sampled at its centre), and FirstDest[s] the first destination pixel that
// shows source pixel s or a later one, so that source pixels [a, b) land on
// destination pixels [FirstDest[a], FirstDest[b]).
struct ScaleMap {
    std::vector<int> SourceOf;
    std::vector<int> FirstDest;
};

inline ScaleMap MakeScaleMap(int source, int dest) {
    ScaleMap map;
    if (source <= 0 || dest <= 0) {
        map.FirstDest.assign(static_cast<std::size_t>(source > 0 ? source + 1 : 1), 0);
        return map;
    }
    map.SourceOf.resize(static_cast<std::size_t>(dest));
    for (int d = 0; d < dest; ++d)
        map.SourceOf[static_cast<std::size_t>(d)] = static_cast<int>((2LL * d + 1) * source / (2LL * dest));
    map.FirstDest.resize(static_cast<std::size_t>(source) + 1);
    int d = 0;
    for (int s = 0; s <= source; ++s) {
        while (d < dest && map.SourceOf[static_cast<std::size_t>(d)] < s) ++d;
        map.FirstDest[static_cast<std::size_t>(s)] = d;
    }
    return map;
}

// The largest 4:3 area that fits a width x height output, centred; the rest of the
// output is border.
struct PictureArea {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

inline PictureArea FitFourThree(int width, int height) {
    PictureArea area{0, 0, width, height};
    if (static_cast<long long>(width) * 3 > static_cast<long long>(height) * 4) area.Width = height * 4 / 3;
    else area.Height = width * 3 / 4;
    area.X = (width - area.Width) / 2;
    area.Y = (height - area.Height) / 2;
    return area;
}

}  // namespace vyx
