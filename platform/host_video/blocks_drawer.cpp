// Blocks: two pixels per cell as upper half blocks, the box average of each, as the
// terminal back end always drew them; only cells whose two colours changed are sent.
#include <algorithm>
#include <vector>

#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/terminal_caps.h"

namespace vyx {

namespace {

// Each Draw reduces the frame to one average per half cell, compares the pairs with what the last
// calls sent, and appends escape text to out for the cells that differ. The memory of sent cells
// and of the current text colours outlives a call, so it holds only while nothing else writes to
// that part of the screen or changes the text attributes; Forget drops both.
class BlocksDrawer : public PictureDrawer {
  public:
    void Draw(const PictureFrame& frame, std::string& out) override;
    // An empty shown_ no longer matches the cell count, so the next Draw refills it and sends
    // every cell, with its colours set afresh.
    void Forget() override {
        shown_.clear();
        colors_known_ = false;
    }

  private:
    void SetColors(uint32_t top, uint32_t bottom, TerminalColors colors, std::string& out);

    std::vector<uint64_t> shown_;  // per cell: top << 24 | bottom
    // Scratch for Draw, two rows per text row; a member so that its memory is reused from frame to
    // frame.
    std::vector<uint32_t> averages_;
    uint64_t colors_ = 0;
    bool colors_known_ = false;
};

void BlocksDrawer::Draw(const PictureFrame& frame, std::string& out) {
    const TerminalSurface& surface = frame.Surface;
    const std::array<uint32_t, 256>& palette = *frame.Palette;
    const PictureCells cells =
        PictureCellsFor(TerminalGraphicsMode::Blocks, surface.Columns, surface.Rows);
    const int width = cells.Columns;
    const int height = cells.Rows * 2;
    // Also keeps the divisions by width and height below from dividing by zero.
    if (width < 1 || height < 2) return;
    // A real cell uses only the low 48 bits, so all ones equals none of them and marks the cell as
    // not yet sent.
    if (shown_.size() != static_cast<std::size_t>(width) * cells.Rows)
        shown_.assign(static_cast<std::size_t>(width) * cells.Rows, ~0ull);
    averages_.resize(static_cast<std::size_t>(width) * height);
    for (int ty = 0; ty < height; ++ty) {
        const int y0 = ty * GraphicsHeight / height;
        // At least one source row, even when there are more target rows than source rows, so n is
        // never 0. For instance, 200 source rows over 48 target rows give ty 1 the rows 4 to 7.
        const int y1 = std::max(y0 + 1, (ty + 1) * GraphicsHeight / height);
        for (int tx = 0; tx < width; ++tx) {
            const int x0 = tx * GraphicsWidth / width;
            const int x1 = std::max(x0 + 1, (tx + 1) * GraphicsWidth / width);
            // The box average: the look this mode has always had.
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* src = &frame.Pixels[static_cast<std::size_t>(y) * GraphicsWidth];
                for (int x = x0; x < x1; ++x) {
                    const uint32_t p = palette[src[x]];
                    r += p >> 16 & 255;
                    g += p >> 8 & 255;
                    b += p & 255;
                    ++n;
                }
            }
            averages_[static_cast<std::size_t>(ty) * width + tx] =
                (r / n) << 16 | (g / n) << 8 | (b / n);
        }
    }
    // Where the terminal's cursor stands, counted from 0; -1 forces a move before the first cell
    // sent. Printing a block advances it one column, so of two changed neighbours only the first
    // needs a move.
    int at_row = -1;
    int at_column = -1;
    for (int row = 0; row < cells.Rows; ++row) {
        for (int tx = 0; tx < width; ++tx) {
            const uint32_t top = averages_[static_cast<std::size_t>(row * 2) * width + tx];
            const uint32_t bottom = averages_[static_cast<std::size_t>(row * 2 + 1) * width + tx];
            const uint64_t cell = static_cast<uint64_t>(top) << 24 | bottom;
            uint64_t& seen = shown_[static_cast<std::size_t>(row) * width + tx];
            if (seen == cell) continue;
            seen = cell;
            if (at_row != row || at_column != cells.Left + tx) {
                out += "\x1b[";
                AppendNumber(out, row + 1);
                out += ';';
                AppendNumber(out, cells.Left + tx + 1);
                out += 'H';
                at_row = row;
                at_column = cells.Left + tx;
            }
            SetColors(top, bottom, surface.Colors, out);
            out += "\xe2\x96\x80";  // U+2580 upper half block
            ++at_column;
        }
    }
}

void BlocksDrawer::SetColors(uint32_t top, uint32_t bottom, TerminalColors colors,
                             std::string& out) {
    // Top fills bits 25 to 48 and bottom bits 1 to 24, so different pairs never share a key.
    const uint64_t key = (static_cast<uint64_t>(top) << 25) | (static_cast<uint64_t>(bottom) << 1);
    if (colors_known_ && key == colors_) return;
    if (colors == TerminalColors::None || colors == TerminalColors::Ansi16) {
        // The nearest text colours, or without colours bright as bold and a coloured
        // bottom as reverse video.
        const int fore = NearestTextColor(top), back = NearestTextColor(bottom);
        // The leading 0 resets all attributes, or bold and reverse video from an earlier cell
        // would carry over.
        out += "\x1b[0";
        if (colors == TerminalColors::Ansi16) {
            out += ';';
            AppendNumber(out, AnsiColorCode(fore, true));
            out += ';';
            // The background is folded onto the eight dark colours: 12 becomes 4.
            AppendNumber(out, AnsiColorCode(back & 7, false));
        } else {
            if (fore >= 8) out += ";1";
            if (back != 0) out += ";7";
        }
    } else {
        const bool true_color = colors == TerminalColors::TrueColor;
        out += "\x1b[0;";
        AppendColor(out, true_color ? top : Nearest256Color(top), true, true_color);
        out += ';';
        AppendColor(out, true_color ? bottom : Nearest256Color(bottom), false, true_color);
    }
    out += 'm';
    colors_ = key;
    colors_known_ = true;
}

}  // namespace

std::unique_ptr<PictureDrawer> MakeBlocksDrawer() { return std::make_unique<BlocksDrawer>(); }

}  // namespace vyx
