// What the drawers share: scaling the picture to the terminal's dots or pixels, the
// cell size the pixel modes assume, and cursor moves.
//
// Scaling down takes the brightest pixel of each box rather than the average or the
// nearest one, so a one-pixel trace or frame line lights every dot it passes through,
// in its full colour, and stays continuous.
#include <algorithm>
#include <cstring>

#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/terminal_caps.h"

namespace vyx {

namespace {

// Scales a picture of palette indexes in two stages: MakeAxisBoxes cuts each axis into source
// ranges, one per destination pixel, and ScaleBrightest picks one index for each pair of ranges.
// The result stays as indexes until ToRgba looks up the colours, so both calls need the same
// palette. CursorTracker keeps the last position it moved to and writes the escape sequence for
// the next move, which holds only while nothing else moves the cursor.
constexpr int DefaultCellWidthPx = 10;
constexpr int DefaultCellHeightPx = 20;

}  // namespace

AxisBoxes MakeAxisBoxes(int source, int dest) {
    AxisBoxes boxes;
    boxes.From.resize(static_cast<std::size_t>(dest));
    boxes.To.resize(static_cast<std::size_t>(dest));
    for (int d = 0; d < dest; ++d) {
        // The product is taken in 64 bits and divided last, so each box starts where the previous
        // one ends. Shrinking 5 pixels to 3 gives [0, 1), [1, 3) and [3, 5).
        const int from = static_cast<int>(static_cast<long long>(d) * source / dest);
        const int to = static_cast<int>(static_cast<long long>(d + 1) * source / dest);
        boxes.From[static_cast<std::size_t>(d)] = from;
        // When scaling up, the division can give an empty box, so it is widened to one pixel. From
        // 320 to 640, d = 0 gives [0, 0), which becomes [0, 1), the same box as d = 1.
        boxes.To[static_cast<std::size_t>(d)] = std::max(to, from + 1);
    }
    return boxes;
}

std::array<int, 256> PaletteBrightness(const std::array<uint32_t, 256>& palette) {
    std::array<int, 256> brightness{};
    for (std::size_t i = 0; i < 256; ++i) {
        const uint32_t c = palette[i];
        // A weighted sum from 0 to 2040, left undivided because only the order matters. Pure green
        // scores 1275 and beats full red plus blue at 765.
        brightness[i] = 2 * static_cast<int>(c >> 16 & 255) + 5 * static_cast<int>(c >> 8 & 255) +
                        static_cast<int>(c & 255);
    }
    return brightness;
}

void ScaleBrightest(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
                    const AxisBoxes& across, const AxisBoxes& down, std::vector<uint8_t>& out) {
    const std::array<int, 256> brightness = PaletteBrightness(palette);
    const std::size_t width = across.From.size();
    const std::size_t height = down.From.size();
    out.resize(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            out[y * width + x] = BrightestInBox(pixels, brightness, across.From[x], across.To[x],
                                                down.From[y], down.To[y]);
        }
    }
}

void ToRgba(const std::vector<uint8_t>& indexes, int width, int height,
            const std::array<uint32_t, 256>& palette, int repeat_across, int repeat_down,
            std::vector<uint8_t>& rgba) {
    const std::size_t out_width = static_cast<std::size_t>(width) * repeat_across;
    rgba.resize(out_width * static_cast<std::size_t>(height) * repeat_down * 4);
    for (int y = 0; y < height; ++y) {
        // Each source row owns repeat_down output lines. With width 2, repeat_across 3 and
        // repeat_down 2, a line is 24 bytes and row 1 starts at byte 48.
        uint8_t* line = &rgba[static_cast<std::size_t>(y) * repeat_down * out_width * 4];
        uint8_t* p = line;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = palette[indexes[static_cast<std::size_t>(y) * width + x]];
            for (int k = 0; k < repeat_across; ++k) {
                *p++ = static_cast<uint8_t>(c >> 16);
                *p++ = static_cast<uint8_t>(c >> 8);
                *p++ = static_cast<uint8_t>(c);
                *p++ = 255;
            }
        }
        // The first line is already filled, so only the further copies are made from it.
        for (int k = 1; k < repeat_down; ++k)
            std::memcpy(line + k * out_width * 4, line, out_width * 4);
    }
}

int PixelCellWidth(const TerminalSurface& surface) {
    return surface.CellWidthPx > 0 ? surface.CellWidthPx : DefaultCellWidthPx;
}

int PixelCellHeight(const TerminalSurface& surface) {
    return surface.CellHeightPx > 0 ? surface.CellHeightPx : DefaultCellHeightPx;
}

void CursorTracker::MoveTo(int row, int column, std::string& out) {
    if (row == row_ && column == column_) return;
    out += "\x1b[";
    if (row == row_ && column > column_) {
        // The terminal takes a missing count as 1, so a single step needs no number; from column 4
        // to 7 this writes a 3.
        if (column - column_ > 1) AppendNumber(out, column - column_);
        out += 'C';
    } else {
        // Terminal rows and columns count from 1, while the tracker's count from 0.
        AppendNumber(out, row + 1);
        out += ';';
        AppendNumber(out, column + 1);
        out += 'H';
    }
    row_ = row;
    column_ = column;
}

}  // namespace vyx
