// Symbols: the picture scaled to the dot grid of the cells (two dots across and four
// down per cell, the braille grid, which the quadrants and half blocks share); chafa
// picks per cell the symbol and the two colours that fit its dots best. Where the
// dots are too few to show text of the 8x8 font, its characters are shown as
// characters. Only cells whose symbol or colours changed are sent, written by the
// cell writer (terminal_cells.h) with few cursor moves and colour changes.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/console/fonts.h"
#include "platform/host_video/chafa_library.h"
#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/terminal_cells.h"

namespace vyx {

namespace {

constexpr int SymbolDotsAcross = 2;
constexpr int SymbolDotsDown = 4;
// chafa works on 8x8 pixels per cell in symbol mode.
constexpr int ChafaCellPx = 8;
constexpr int CharColumns = GraphicsWidth / 8;
constexpr int CharRows = GraphicsHeight / 8;

// The code page 437 character whose 8x8 glyph is this bitmap (rows packed from the
// top, bit 7 the leftmost pixel), or -1. Where glyphs look alike the lowest code wins.
int CharacterOfGlyph(uint64_t bitmap) {
    static const std::vector<std::pair<uint64_t, uint8_t>> table = [] {
        std::vector<std::pair<uint64_t, uint8_t>> glyphs;
        for (int c = 255; c >= 0; --c) {
            uint64_t bits = 0;
            for (int y = 0; y < 8; ++y)
                bits = bits << 8 | Font8x8[static_cast<std::size_t>(c) * 8 + y];
            if (bits != 0) glyphs.emplace_back(bits, static_cast<uint8_t>(c));
        }
        std::stable_sort(glyphs.begin(), glyphs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return glyphs;
    }();
    auto it =
        std::lower_bound(table.begin(), table.end(), bitmap,
                         [](const auto& entry, uint64_t value) { return entry.first < value; });
    if (it == table.end() || it->first != bitmap) return -1;
    // The sort kept the reverse order of codes among equal bitmaps: the last is lowest.
    auto last = it;
    while (last + 1 != table.end() && (last + 1)->first == bitmap) ++last;
    return last->second;
}

// Whether two true colours (or two unused ones, -1) differ too little to be worth
// sending: colours that drift a palette step per change would otherwise resend every
// cell they cover each time.
bool LooksAlike(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return a == b;
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) >
            12)
            return false;
    }
    return true;
}

class SymbolsDrawer : public PictureDrawer {
  public:
    explicit SymbolsDrawer(const ChafaLibrary& chafa) : chafa_(chafa) {}
    ~SymbolsDrawer() override { DropCanvases(); }

    void Draw(const PictureFrame& frame, std::string& out) override;
    void Forget() override {
        shown_.clear();
        writer_.ForgetColors();
    }

  private:
    void DropCanvases() {
        for (ChafaCanvas* canvas : canvases_) {
            if (canvas) chafa_.CanvasUnref(canvas);
        }
        canvases_.clear();
    }
    ChafaCanvas* Canvas(int columns, bool true_color, bool sextants);
    void RecogniseText(const PictureFrame& frame, const PictureCells& cells);
    bool DotsChanged(int row, int column, int dots_across) const;

    const ChafaLibrary& chafa_;
    AxisBoxes across_;
    AxisBoxes down_;
    std::vector<uint8_t> scaled_;       // the dot grid of this picture
    std::vector<uint8_t> last_scaled_;  // and of the last one
    std::array<uint32_t, 256> last_palette_{};
    std::array<bool, 256> color_changed_{};
    bool everything_ = true;
    std::vector<uint8_t> rgba_;
    // Per cell of the picture: what the terminal shows there.
    std::vector<SymbolCell> shown_;
    std::vector<SymbolCell> text_;  // characters read from the picture, Glyph 0 elsewhere
    std::vector<uint8_t> shown_as_text_;  // 1 where a cell shows a character read from it
    std::vector<CellChange> changes_;
    CellWriter writer_;
    // One canvas per width in cells (a row's changed span), made on demand.
    std::vector<ChafaCanvas*> canvases_;
    bool canvas_true_color_ = true;
    bool canvas_sextants_ = false;
};

ChafaCanvas* SymbolsDrawer::Canvas(int columns, bool true_color, bool sextants) {
    if (canvases_.size() <= static_cast<std::size_t>(columns))
        canvases_.resize(static_cast<std::size_t>(columns) + 1);
    ChafaCanvas*& canvas = canvases_[static_cast<std::size_t>(columns)];
    if (canvas) return canvas;
    ChafaCanvasConfig* config = chafa_.CanvasConfigNew();
    chafa_.CanvasConfigSetGeometry(config, columns, 1);
    chafa_.CanvasConfigSetPixelMode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_.CanvasConfigSetCanvasMode(
        config, true_color ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_INDEXED_256);
    chafa_.CanvasConfigSetColorExtractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
    chafa_.CanvasConfigSetDitherMode(config, CHAFA_DITHER_MODE_NONE);
    chafa_.CanvasConfigSetPreprocessingEnabled(config, FALSE);
    // The pictures are line art of a few colours on black: the quick search finds
    // the same symbols as the thorough one here, at a fraction of the time.
    chafa_.CanvasConfigSetWorkFactor(config, 0.0f);
    ChafaSymbolMap* symbols = chafa_.SymbolMapNew();
    int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_QUAD |
               CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_BRAILLE;
    if (sextants) tags |= CHAFA_SYMBOL_TAG_SEXTANT;
    chafa_.SymbolMapAddByTags(symbols, static_cast<ChafaSymbolTags>(tags));
    chafa_.CanvasConfigSetSymbolMap(config, symbols);
    chafa_.SymbolMapUnref(symbols);
    canvas = chafa_.CanvasNew(config);
    chafa_.CanvasConfigUnref(config);
    return canvas;
}

// A character cell of the picture that holds exactly one glyph in one colour on black
// is shown as that character, in the first terminal cell its area covers, with blanks
// in the rest; the program's line-art codes stay dots.
void SymbolsDrawer::RecogniseText(const PictureFrame& frame, const PictureCells& cells) {
    const std::array<uint32_t, 256>& palette = *frame.Palette;
    const bool true_color = frame.Surface.TrueColor();
    const PictureTuning& tuning = frame.Tuning;
    text_.assign(static_cast<std::size_t>(cells.Columns) * cells.Rows, {});
    auto color = [&](uint8_t index) -> int64_t {
        const uint32_t rgb = palette[index];
        return true_color ? static_cast<int64_t>(rgb) : Nearest256Color(rgb);
    };
    for (int cy = 0; cy < CharRows; ++cy) {
        const int r0 = cy * cells.Rows / CharRows;
        const int r1 = (cy + 1) * cells.Rows / CharRows;
        if (r1 <= r0) continue;
        for (int cx = 0; cx < CharColumns; ++cx) {
            const int c0 = cx * cells.Columns / CharColumns;
            const int c1 = (cx + 1) * cells.Columns / CharColumns;
            if (c1 <= c0) continue;
            uint8_t ink = 0;
            uint64_t bits = 0;
            bool pure = true;
            for (int y = 0; y < 8 && pure; ++y) {
                const uint8_t* row =
                    frame.Pixels + static_cast<std::size_t>(cy * 8 + y) * GraphicsWidth + cx * 8;
                for (int x = 0; x < 8; ++x) {
                    bits <<= 1;
                    if (row[x] == 0) continue;
                    if (ink != 0 && row[x] != ink) {
                        pure = false;
                        break;
                    }
                    ink = row[x];
                    bits |= 1;
                }
            }
            if (!pure || ink == 0) continue;
            const int character = CharacterOfGlyph(bits);
            if (character < 0 ||
                (character >= tuning.LineArtFirst && character <= tuning.LineArtLast))
                continue;
            for (int r = r0; r < r1; ++r) {
                for (int c = c0; c < c1; ++c) {
                    SymbolCell& cell = text_[static_cast<std::size_t>(r) * cells.Columns + c];
                    cell.Background = color(0);
                    if (r == r0 && c == c0) {
                        cell.Glyph = Cp437ToUnicode[static_cast<std::size_t>(character)];
                        cell.Foreground = color(ink);
                    } else {
                        cell.Glyph = ' ';
                    }
                }
            }
        }
    }
}

bool SymbolsDrawer::DotsChanged(int row, int column, int dots_across) const {
    if (everything_) return true;
    for (int dy = 0; dy < SymbolDotsDown; ++dy) {
        const std::size_t at = static_cast<std::size_t>(row * SymbolDotsDown + dy) * dots_across +
                               static_cast<std::size_t>(column) * SymbolDotsAcross;
        for (int dx = 0; dx < SymbolDotsAcross; ++dx) {
            const uint8_t dot = scaled_[at + dx];
            if (dot != last_scaled_[at + dx] || color_changed_[dot]) return true;
        }
    }
    return false;
}

void SymbolsDrawer::Draw(const PictureFrame& frame, std::string& out) {
    const TerminalSurface& surface = frame.Surface;
    const std::array<uint32_t, 256>& palette = *frame.Palette;
    const PictureCells cells =
        PictureCellsFor(TerminalGraphicsMode::Symbols, surface.Columns, surface.Rows);
    if (cells.Columns < 1 || cells.Rows < 1) return;
    writer_.ForgetCursor();
    const int dots_across = cells.Columns * SymbolDotsAcross;
    const int dots_down = cells.Rows * SymbolDotsDown;
    const std::size_t cell_count = static_cast<std::size_t>(cells.Columns) * cells.Rows;
    if (across_.From.size() != static_cast<std::size_t>(dots_across) ||
        down_.From.size() != static_cast<std::size_t>(dots_down) ||
        canvas_true_color_ != surface.TrueColor() || canvas_sextants_ != surface.Sextants) {
        across_ = MakeAxisBoxes(GraphicsWidth, dots_across);
        down_ = MakeAxisBoxes(GraphicsHeight, dots_down);
        DropCanvases();
        canvas_true_color_ = surface.TrueColor();
        canvas_sextants_ = surface.Sextants;
        shown_.clear();
    }
    last_scaled_.swap(scaled_);
    ScaleBrightest(frame.Pixels, palette, across_, down_, scaled_);
    everything_ = shown_.size() != cell_count || last_scaled_.size() != scaled_.size();
    for (std::size_t i = 0; i < 256; ++i) color_changed_[i] = palette[i] != last_palette_[i];
    last_palette_ = palette;
    if (shown_.size() != cell_count) shown_.assign(cell_count, {});
    if (shown_as_text_.size() != cell_count) shown_as_text_.assign(cell_count, 0);
    ToRgba(scaled_, dots_across, dots_down, palette, ChafaCellPx / SymbolDotsAcross,
           ChafaCellPx / SymbolDotsDown, rgba_);
    if (frame.Tuning.ReadText && cells.Rows < 2 * CharRows)
        RecogniseText(frame, cells);
    else
        text_.assign(cell_count, {});
    const std::size_t rgba_stride = static_cast<std::size_t>(cells.Columns) * ChafaCellPx * 4;
    changes_.clear();
    for (int row = 0; row < cells.Rows; ++row) {
        const std::size_t row_at = static_cast<std::size_t>(row) * cells.Columns;
        // The span of cells chafa has to look at again: those whose dots changed, or
        // that showed a character and no longer do.
        int first = cells.Columns;
        int last = -1;
        for (int column = 0; column < cells.Columns; ++column) {
            if (text_[row_at + column].Glyph != 0) continue;
            if (shown_as_text_[row_at + column] || DotsChanged(row, column, dots_across)) {
                first = std::min(first, column);
                last = column;
            }
        }
        ChafaCanvas* canvas = nullptr;
        if (last >= first) {
            canvas = Canvas(last - first + 1, surface.TrueColor(), surface.Sextants);
            chafa_.CanvasDrawAllPixels(
                canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                &rgba_[static_cast<std::size_t>(row) * ChafaCellPx * rgba_stride +
                       static_cast<std::size_t>(first) * ChafaCellPx * 4],
                (last - first + 1) * ChafaCellPx, ChafaCellPx, static_cast<gint>(rgba_stride));
        }
        for (int column = 0; column < cells.Columns; ++column) {
            SymbolCell cell;
            const bool is_text = text_[row_at + column].Glyph != 0;
            if (is_text) {
                cell = text_[row_at + column];
            } else if (canvas && column >= first && column <= last) {
                cell.Glyph =
                    static_cast<char32_t>(chafa_.CanvasGetCharAt(canvas, column - first, 0));
                gint fg = 0, bg = 0;
                chafa_.CanvasGetRawColorsAt(canvas, column - first, 0, &fg, &bg);
                cell.Foreground = fg;
                cell.Background = bg;
                cell = CanonicalCell(cell, surface.TrueColor());
            } else {
                continue;  // unchanged since chafa last looked at it
            }
            shown_as_text_[row_at + column] = is_text ? 1 : 0;
            const SymbolCell& shown = shown_[row_at + column];
            if (shown == cell || (cell.Glyph == shown.Glyph && surface.TrueColor() &&
                                  LooksAlike(cell.Foreground, shown.Foreground) &&
                                  LooksAlike(cell.Background, shown.Background)))
                continue;
            changes_.push_back({row, column, cell});
        }
    }
    writer_.Write(changes_, shown_, cells.Left, cells.Top, cells.Columns, surface.Columns,
                  surface.TrueColor(), out);
    for (const CellChange& change : changes_)
        shown_[static_cast<std::size_t>(change.Row) * cells.Columns + change.Column] = change.Cell;
}

}  // namespace

std::unique_ptr<PictureDrawer> MakeSymbolsDrawer(const ChafaLibrary& chafa) {
    return std::make_unique<SymbolsDrawer>(chafa);
}

}  // namespace vyx
