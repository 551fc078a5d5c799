// Compares a screenshot of a terminal window showing a graphics screen with the
// player's own PNG snapshot of it (what the window back end shows). The window is
// COLUMNS x ROWS cells with no border, so its size gives the cell size; the picture
// covers the cells PictureCellsFor gives.
//
// sixel: every pixel of the picture must have the colour the scaling gives it (within
// the rounding of sixel percentages), and everything around the picture must be
// black. symbols: a cell must show ink where its part of the snapshot has any, and
// none where it has none (a few cells may differ where text is shown as characters,
// which cover the first cell of their area only).
//
// Usage: vyx_compare_terminal_shot SNAPSHOT.png SHOT.png COLUMNS ROWS sixel|symbols
// Prints what differs; exit code 0 when the shot shows the snapshot, 1 when not, 2 on
// bad input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/terminal_graphics.h"
#include "tests/e2e/png_picture.h"

namespace {

using vyx::test::Picture;
using vyx::test::ReadPicture;

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)) >
            tolerance)
            return false;
    }
    return true;
}

bool Ink(uint32_t rgb) {
    return (rgb >> 16 & 255) > 40 || (rgb >> 8 & 255) > 40 || (rgb & 255) > 40;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SNAPSHOT.png SHOT.png COLUMNS ROWS sixel|symbols\n",
                     argv[0]);
        return 2;
    }
    Picture snapshot, shot;
    const int columns = std::atoi(argv[3]), rows = std::atoi(argv[4]);
    const bool sixel = std::strcmp(argv[5], "sixel") == 0;
    if (!ReadPicture(argv[1], snapshot) || !ReadPicture(argv[2], shot) ||
        snapshot.Width != vyx::GraphicsWidth || snapshot.Height != vyx::GraphicsHeight || columns < 1 || rows < 1 ||
        shot.Width % columns != 0 || shot.Height % rows != 0) {
        std::fprintf(stderr, "cannot read %s or %s as a 320x200 snapshot and a %dx%d-cell shot\n",
                     argv[1], argv[2], columns, rows);
        return 2;
    }
    const int cell_w = shot.Width / columns, cell_h = shot.Height / rows;
    const vyx::TerminalGraphicsMode mode =
        sixel ? vyx::TerminalGraphicsMode::Sixel : vyx::TerminalGraphicsMode::Symbols;
    const vyx::PictureCells cells = vyx::PictureCellsFor(mode, columns, rows);
    // The snapshot's palette indexes are not in the PNG; its colours scale the same way,
    // brightest first, through a palette of the colours it holds.
    std::array<uint32_t, 256> palette{};
    std::vector<uint8_t> indexes(snapshot.Rgb.size() / 3);
    int colours = 0;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const uint32_t rgb = snapshot.At(static_cast<int>(i % snapshot.Width),
                                         static_cast<int>(i / snapshot.Width));
        int k = 0;
        while (k < colours && palette[static_cast<std::size_t>(k)] != rgb) ++k;
        if (k == colours) {
            if (colours == 256) {
                std::fprintf(stderr, "more than 256 colours in %s\n", argv[1]);
                return 2;
            }
            palette[static_cast<std::size_t>(colours++)] = rgb;
        }
        indexes[i] = static_cast<uint8_t>(k);
    }
    const int left = cells.Left * cell_w, top = cells.Top * cell_h;
    long wrong = 0, outside = 0, checked = 0;
    int first_x = -1, first_y = -1;
    if (sixel) {
        const int width = cells.Columns * cell_w, height = cells.Rows * cell_h / 6 * 6;
        std::vector<uint8_t> scaled;
        vyx::ScaleBrightest(indexes.data(), palette, vyx::MakeAxisBoxes(vyx::GraphicsWidth, width),
                            vyx::MakeAxisBoxes(vyx::GraphicsHeight, height), scaled);
        for (int y = 0; y < shot.Height; ++y) {
            for (int x = 0; x < shot.Width; ++x) {
                const bool inside = x >= left && x < left + width && y >= top && y < top + height;
                const uint32_t want =
                    inside ? palette[scaled[static_cast<std::size_t>(y - top) * width + x - left]]
                           : 0;
                ++checked;
                if (Near(shot.At(x, y), want, 4)) continue;
                if (first_x < 0) first_x = x, first_y = y;
                ++(inside ? wrong : outside);
            }
        }
    } else {
        // Per cell: ink in the shot against ink in the snapshot's box of that cell.
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                bool shown = false;
                for (int y = row * cell_h; y < (row + 1) * cell_h && !shown; ++y)
                    for (int x = column * cell_w; x < (column + 1) * cell_w && !shown; ++x)
                        shown = Ink(shot.At(x, y));
                bool expected = false;
                const int r = row - cells.Top, c = column - cells.Left;
                if (r >= 0 && r < cells.Rows && c >= 0 && c < cells.Columns) {
                    const int y0 = r * vyx::GraphicsHeight / cells.Rows;
                    const int y1 = std::max(y0 + 1, (r + 1) * vyx::GraphicsHeight / cells.Rows);
                    const int x0 = c * vyx::GraphicsWidth / cells.Columns;
                    const int x1 = std::max(x0 + 1, (c + 1) * vyx::GraphicsWidth / cells.Columns);
                    for (int y = y0; y < y1 && !expected; ++y)
                        for (int x = x0; x < x1 && !expected; ++x) expected = Ink(snapshot.At(x, y));
                }
                ++checked;
                if (shown == expected) continue;
                if (first_x < 0) first_x = column, first_y = row;
                // Ink where the snapshot has none is a stale piece or a misplaced one.
                ++(shown ? outside : wrong);
            }
        }
    }
    std::printf("%s %dx%d cells of %dx%d pixels, picture at %d,%d: %ld of %ld %s missing, %ld "
                "stray",
                argv[5], columns, rows, cell_w, cell_h, cells.Left, cells.Top, wrong, checked,
                sixel ? "pixels" : "cells", outside);
    if (first_x >= 0) std::printf(", the first at %d,%d", first_x, first_y);
    std::printf("\n");
    // Symbols: text shown as characters leaves the rest of its area blank, and its
    // glyph need not sit where the dots of its first cell are.
    const long allowed_missing = sixel ? checked / 1000 : checked / 50;
    const long allowed_stray = checked / (sixel ? 1000 : 200);
    return wrong <= allowed_missing && outside <= allowed_stray ? 0 : 1;
}
