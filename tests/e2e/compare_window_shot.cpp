// Compares a screenshot of the player's window with the player's own PNG snapshot of
// the same screen. The window shows the picture in the largest 4:3 area that fits it,
// centred, scaled by nearest neighbour; so each snapshot pixel is looked up in the
// window at its centre's place and must have exactly its colour.
//
// The shot cannot be taken in exactly the snapshot's turn, so a few text cells (8x16
// pixels of the snapshot: a clock, a meter) may have moved on; that many may differ.
//
// Usage: vyx_compare_window_shot SNAPSHOT.png WINDOW.png MAX_DIFFERENT_CELLS
// Prints the sizes and how many pixels and cells differ; exit code 0 when at most that
// many cells do, 1 when more, 2 on bad input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/e2e/png_picture.h"

using vyx::test::Picture;
using vyx::test::ReadPicture;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SNAPSHOT.png WINDOW.png MAX_DIFFERENT_CELLS\n", argv[0]);
        return 2;
    }
    Picture snapshot, window;
    if (!ReadPicture(argv[1], snapshot) || !ReadPicture(argv[2], window) || snapshot.Width == 0 ||
        window.Width == 0) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    int area_width = window.Width, area_height = window.Height;
    if (area_width * 3 > area_height * 4) area_width = area_height * 4 / 3;
    else area_height = area_width * 3 / 4;
    const int left = (window.Width - area_width) / 2, top = (window.Height - area_height) / 2;

    long different = 0;
    long first_x = -1, first_y = -1;
    constexpr int CellWidth = 8, CellHeight = 16;
    const int columns = (snapshot.Width + CellWidth - 1) / CellWidth;
    std::vector<bool> cell_differs(static_cast<size_t>(columns) * ((snapshot.Height + CellHeight - 1) / CellHeight));
    for (int y = 0; y < snapshot.Height; ++y) {
        const int wy = top + static_cast<int>((2LL * y + 1) * area_height / (2LL * snapshot.Height));
        for (int x = 0; x < snapshot.Width; ++x) {
            const int wx = left + static_cast<int>((2LL * x + 1) * area_width / (2LL * snapshot.Width));
            if (window.At(wx, wy) == snapshot.At(x, y)) continue;
            if (different++ == 0) first_x = x, first_y = y;
            cell_differs[static_cast<size_t>(y / CellHeight) * columns + x / CellWidth] = true;
        }
    }
    const long total = long{snapshot.Width} * snapshot.Height;
    long cells = 0;
    for (bool differs : cell_differs) cells += differs ? 1 : 0;
    std::printf("snapshot %dx%d, window %dx%d (picture %dx%d at %d,%d): %ld of %ld pixels differ, in %ld cells",
                snapshot.Width, snapshot.Height, window.Width, window.Height, area_width, area_height, left, top,
                different, total, cells);
    if (different > 0) std::printf(", the first at %ld,%ld", first_x, first_y);
    std::printf("\n");
    return cells <= std::atol(argv[3]) ? 0 : 1;
}
