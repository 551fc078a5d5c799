// The drawers behind TerminalPicture, one per mode, each with its own state, and the
// scaling they share. Private to the terminal pictures.
//
// A drawer is handed a picture that differs from the one before (TerminalPicture
// skips unchanged ones) and appends what makes the terminal show it; Forget says the
// terminal no longer shows what the drawer sent, so the next Draw sends everything.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/vga_screen.h"
#include "platform/host_video/terminal_graphics.h"

namespace vyx {

struct ChafaLibrary;

// One picture to draw: 320x200 palette indexes, the palette as 0x00RRGGBB, the
// terminal it goes to and what the program said about its pictures.
struct PictureFrame {
    const uint8_t* Pixels = nullptr;
    const std::array<uint32_t, 256>* Palette = nullptr;
    TerminalSurface Surface;
    PictureTuning Tuning;
};

class PictureDrawer {
  public:
    virtual ~PictureDrawer() = default;
    virtual void Draw(const PictureFrame& frame, std::string& out) = 0;
    // Appends what takes the picture away where clearing the cells does not.
    virtual void Clear(std::string& out) { (void)out; }
    virtual void Forget() = 0;
};

std::unique_ptr<PictureDrawer> MakeBlocksDrawer();
std::unique_ptr<PictureDrawer> MakeSixelDrawer();
std::unique_ptr<PictureDrawer> MakeSymbolsDrawer(const ChafaLibrary& chafa);
std::unique_ptr<PictureDrawer> MakeKittyDrawer(const ChafaLibrary& chafa);

// For each destination pixel along one axis, the source pixels [From[d], To[d]) it
// covers: one when scaling up, a box when scaling down.
struct AxisBoxes {
    std::vector<int> From;
    std::vector<int> To;
};
AxisBoxes MakeAxisBoxes(int source, int dest);

// 2R + 5G + B of each palette entry: how bright it looks, to pick the brightest.
std::array<int, 256> PaletteBrightness(const std::array<uint32_t, 256>& palette);

// The brightest palette index of the source box under destination pixel (x, y).
inline uint8_t BrightestInBox(const uint8_t* pixels, const std::array<int, 256>& brightness,
                              int x_from, int x_to, int y_from, int y_to) {
    uint8_t best = pixels[static_cast<std::size_t>(y_from) * GraphicsWidth + x_from];
    for (int sy = y_from; sy < y_to; ++sy) {
        const uint8_t* row = pixels + static_cast<std::size_t>(sy) * GraphicsWidth;
        for (int sx = x_from; sx < x_to; ++sx) {
            if (brightness[row[sx]] > brightness[best]) best = row[sx];
        }
    }
    return best;
}

// The picture scaled to width x height palette indexes, each the brightest of its box.
void ScaleBrightest(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
                    const AxisBoxes& across, const AxisBoxes& down, std::vector<uint8_t>& out);

// Palette indexes to RGBA, each index repeated into a block of
// repeat_across x repeat_down pixels.
void ToRgba(const std::vector<uint8_t>& indexes, int width, int height,
            const std::array<uint32_t, 256>& palette, int repeat_across, int repeat_down,
            std::vector<uint8_t>& rgba);

// The cell size the pixel modes draw with: the terminal's, or 10x20 when unknown.
int PixelCellWidth(const TerminalSurface& surface);
int PixelCellHeight(const TerminalSurface& surface);

// Where the terminal's cursor is while a picture is written (-1: unknown), and the
// shortest move that gets it to a cell.
class CursorTracker {
  public:
    void Forget() { row_ = column_ = -1; }
    void MoveTo(int row, int column, std::string& out);
    void Advance() { ++column_; }
    bool At(int row, int column) const { return row == row_ && column == column_; }

  private:
    int row_ = -1;
    int column_ = -1;
};

}  // namespace vyx
