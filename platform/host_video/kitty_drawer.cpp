// Kitty images: the picture cut into tiles of 8x2 cells, each sent as an image of its
// own (chafa writes them) when its pixels changed. A tile keeps one image id, so a
// tile sent again replaces its image in the terminal instead of piling up. The
// terminal scales an image to the cells it is placed on, so a tile carries no more
// pixels than the picture has there: a fraction of the bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host_video/chafa_library.h"
#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/terminal_caps.h"

namespace vyx {

namespace {

constexpr int TileColumns = 8;
constexpr int TileRows = 2;
// Image ids of the tiles start here, clear of the query's id 31.
constexpr int FirstImageId = 1000;

class KittyDrawer : public PictureDrawer {
  public:
    explicit KittyDrawer(const ChafaLibrary& chafa) : chafa_(chafa) {}
    ~KittyDrawer() override {
        if (term_info_) chafa_.TermInfoUnref(term_info_);
    }

    void Draw(const PictureFrame& frame, std::string& out) override;
    // Deletes every image and placement; the tiles' ids are free again.
    void Clear(std::string& out) override { out += "\x1b_Ga=d,d=A,q=2\x1b\\"; }
    void Forget() override { sent_.clear(); }

  private:
    const ChafaLibrary& chafa_;
    ChafaTermInfo* term_info_ = nullptr;
    AxisBoxes across_;
    AxisBoxes down_;
    std::vector<uint8_t> scaled_;
    std::vector<uint8_t> rgba_;
    std::vector<uint8_t> sent_;  // what the tiles show
    CursorTracker cursor_;
};

void KittyDrawer::Draw(const PictureFrame& frame, std::string& out) {
    const PictureCells cells =
        PictureCellsFor(TerminalGraphicsMode::Kitty, frame.Surface.Columns, frame.Surface.Rows);
    if (cells.Columns < 1 || cells.Rows < 1) return;
    cursor_.Forget();
    const int cell_w = (GraphicsWidth + cells.Columns - 1) / cells.Columns;
    const int cell_h = (GraphicsHeight + cells.Rows - 1) / cells.Rows;
    const int width_px = cells.Columns * cell_w;
    const int height_px = cells.Rows * cell_h;
    if (across_.From.size() != static_cast<std::size_t>(width_px) ||
        down_.From.size() != static_cast<std::size_t>(height_px)) {
        across_ = MakeAxisBoxes(GraphicsWidth, width_px);
        down_ = MakeAxisBoxes(GraphicsHeight, height_px);
        sent_.clear();
    }
    if (!term_info_) {
        term_info_ = chafa_.TermInfoNew();
        chafa_.TermInfoSetSeq(term_info_, CHAFA_TERM_SEQ_END_KITTY_IMAGE, "\x1b_Gm=0\x1b\\",
                              nullptr);
        chafa_.TermInfoSetSeq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, "\x1b_Gm=1;",
                              nullptr);
        chafa_.TermInfoSetSeq(term_info_, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, "\x1b\\",
                              nullptr);
    }
    ScaleBrightest(frame.Pixels, *frame.Palette, across_, down_, scaled_);
    ToRgba(scaled_, width_px, height_px, *frame.Palette, 1, 1, rgba_);
    const bool all = sent_.size() != rgba_.size();
    const std::size_t stride = static_cast<std::size_t>(width_px) * 4;
    int tile_index = 0;
    for (int row = 0; row < cells.Rows; row += TileRows) {
        const int rows_here = std::min(TileRows, cells.Rows - row);
        const int y0 = row * cell_h;
        const int y1 = (row + rows_here) * cell_h;
        for (int column = 0; column < cells.Columns; column += TileColumns, ++tile_index) {
            const int columns_here = std::min(TileColumns, cells.Columns - column);
            const std::size_t x_offset = static_cast<std::size_t>(column) * cell_w * 4;
            const std::size_t span = static_cast<std::size_t>(columns_here) * cell_w * 4;
            bool changed = all;
            for (int y = y0; y < y1 && !changed; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * stride + x_offset;
                changed = std::memcmp(&rgba_[at], &sent_[at], span) != 0;
            }
            if (!changed) continue;
            ChafaCanvasConfig* config = chafa_.CanvasConfigNew();
            chafa_.CanvasConfigSetGeometry(config, columns_here, rows_here);
            chafa_.CanvasConfigSetCellGeometry(config, cell_w, cell_h);
            chafa_.CanvasConfigSetPixelMode(config, CHAFA_PIXEL_MODE_KITTY);
            chafa_.CanvasConfigSetDitherMode(config, CHAFA_DITHER_MODE_NONE);
            chafa_.CanvasConfigSetPreprocessingEnabled(config, FALSE);
            chafa_.CanvasConfigSetWorkFactor(config, 0.0f);
            ChafaCanvas* canvas = chafa_.CanvasNew(config);
            chafa_.CanvasDrawAllPixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                       &rgba_[static_cast<std::size_t>(y0) * stride + x_offset],
                                       columns_here * cell_w, rows_here * cell_h,
                                       static_cast<gint>(stride));
            // One image per tile, replaced when the tile is sent again; no answers
            // (q=2) and the cursor left where it is (C=1).
            std::string begin = "\x1b_Ga=T,i=";
            AppendNumber(begin, FirstImageId + tile_index);
            begin += ",q=2,C=1,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
            chafa_.TermInfoSetSeq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1,
                                  begin.c_str(), nullptr);
            GString* printed = chafa_.CanvasPrint(canvas, term_info_);
            cursor_.MoveTo(cells.Top + row, cells.Left + column, out);
            out.append(printed->str, printed->len);
            chafa_.StringFree(printed, TRUE);
            chafa_.CanvasUnref(canvas);
            chafa_.CanvasConfigUnref(config);
            cursor_.Forget();  // not every terminal honours C=1
        }
    }
    sent_ = rgba_;
}

}  // namespace

std::unique_ptr<PictureDrawer> MakeKittyDrawer(const ChafaLibrary& chafa) {
    return std::make_unique<KittyDrawer>(chafa);
}

}  // namespace vyx
