// Sixels: the picture drawn pixel for pixel into the cells' pixels, written here from
// the palette indexes, so every colour is exactly the palette's and nothing has to be
// searched or quantised.
//
// The picture is cut into tiles of whole cells, 8 across and as many cell rows down
// as make a multiple of six pixels (sixels come in bands of six), and only tiles
// whose pixels changed are sent; changed tiles side by side go as one image, up to
// MaxImagePx across, since xterm refuses larger images by default. All work is done on
// the picture as the scaling sees it: when scaling up, every destination column (and
// row) shows one source column, so the picture is held as runs of equal columns and
// rows, one index per source pixel, and a band is written run by run with sixel
// repeats. Its cost follows the picture, not the terminal's pixels.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/terminal_caps.h"

namespace vyx {

namespace {

constexpr int TileColumns = 8;
constexpr int BandPx = 6;
constexpr int MaxImagePx = 1000;
constexpr int NoRegister = -1;

// Destination pixels [Start, Start + Width) that all show the source box
// [From, To) along one axis.
struct Run {
    int From = 0;
    int To = 0;
    int Start = 0;
    int Width = 0;
};

std::vector<Run> MakeRuns(int source, int dest) {
    const AxisBoxes boxes = MakeAxisBoxes(source, dest);
    std::vector<Run> runs;
    for (int d = 0; d < dest; ++d) {
        const int from = boxes.From[static_cast<std::size_t>(d)];
        const int to = boxes.To[static_cast<std::size_t>(d)];
        if (!runs.empty() && runs.back().From == from && runs.back().To == to) {
            ++runs.back().Width;
        } else {
            runs.push_back({from, to, d, 1});
        }
    }
    return runs;
}

// The run each destination pixel belongs to.
std::vector<int> RunOfPixel(const std::vector<Run>& runs, int dest) {
    std::vector<int> of(static_cast<std::size_t>(dest));
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (int k = 0; k < runs[r].Width; ++k)
            of[static_cast<std::size_t>(runs[r].Start + k)] = static_cast<int>(r);
    }
    return of;
}

int Percent(uint32_t component) { return static_cast<int>((component * 100 + 127) / 255); }

int Distance(uint32_t a, uint32_t b) {
    int total = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255);
        total += d * d;
    }
    return total;
}

class SixelDrawer : public PictureDrawer {
  public:
    SixelDrawer() { register_of_.fill(NoRegister); }
    void Draw(const PictureFrame& frame, std::string& out) override;
    void Forget() override { sent_.clear(); }

  private:
    void Lay(const PictureCells& cells, int cell_width, int cell_height);
    bool Changed(int x0, int x1, int y0, int y1) const;
    void Encode(int x0, int x1, int y0, int y1, int registers, std::string& out);
    void ChooseRegisters(int c0, int c1, int r0, int r1, int registers);

    PictureCells cells_;
    int cell_width_ = 0;
    int cell_height_ = 0;
    int width_px_ = 0;
    int height_px_ = 0;
    int tile_rows_ = 1;
    std::vector<Run> columns_;
    std::vector<Run> rows_;
    std::vector<int> column_of_px_;
    std::vector<int> row_of_px_;
    // One palette index per (row run, column run): what the terminal should show.
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> sent_;  // and what it shows; empty: nothing known
    std::array<uint32_t, 256> palette_{};
    std::array<uint32_t, 256> sent_palette_{};
    std::array<bool, 256> color_changed_{};
    // Per image: the register of each palette index, and the colours of the registers.
    std::array<int, 256> register_of_{};
    std::vector<uint8_t> used_;
    std::vector<uint32_t> register_rgb_;
    std::vector<long> register_weight_;
    std::vector<uint8_t> in_band_;
    CursorTracker cursor_;
};

void SixelDrawer::Lay(const PictureCells& cells, int cell_width, int cell_height) {
    cells_ = cells;
    cell_width_ = cell_width;
    cell_height_ = cell_height;
    width_px_ = cells.Columns * cell_width;
    // Whole bands only: a last band that reached past the picture would reach into the
    // row below it, and from the last row the terminal would scroll.
    height_px_ = cells.Rows * cell_height / BandPx * BandPx;
    tile_rows_ = 1;
    while ((tile_rows_ * cell_height) % BandPx != 0) ++tile_rows_;
    columns_ = MakeRuns(GraphicsWidth, width_px_);
    rows_ = MakeRuns(GraphicsHeight, height_px_);
    column_of_px_ = RunOfPixel(columns_, width_px_);
    row_of_px_ = RunOfPixel(rows_, height_px_);
    picture_.assign(columns_.size() * rows_.size(), 0);
    sent_.clear();
}

bool SixelDrawer::Changed(int x0, int x1, int y0, int y1) const {
    if (sent_.empty()) return true;
    const std::size_t stride = columns_.size();
    const int c0 = column_of_px_[static_cast<std::size_t>(x0)];
    const int c1 = column_of_px_[static_cast<std::size_t>(x1 - 1)];
    const int r0 = row_of_px_[static_cast<std::size_t>(y0)];
    const int r1 = row_of_px_[static_cast<std::size_t>(y1 - 1)];
    for (int r = r0; r <= r1; ++r) {
        const std::size_t at = static_cast<std::size_t>(r) * stride;
        for (int c = c0; c <= c1; ++c) {
            const uint8_t index = picture_[at + c];
            if (index != sent_[at + c] || color_changed_[index]) return true;
        }
    }
    return false;
}

// Gives each colour of the image a register, the most used first; when there are more
// colours than registers, the rarest share the register of the nearest kept colour.
void SixelDrawer::ChooseRegisters(int c0, int c1, int r0, int r1, int registers) {
    for (uint8_t index : used_) register_of_[index] = NoRegister;
    used_.clear();
    register_rgb_.clear();
    register_weight_.clear();
    const std::size_t stride = columns_.size();
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const uint8_t index = picture_[static_cast<std::size_t>(r) * stride + c];
            if (register_of_[index] == NoRegister) {
                const uint32_t rgb = palette_[index];
                const auto same = std::find(register_rgb_.begin(), register_rgb_.end(), rgb);
                register_of_[index] = static_cast<int>(same - register_rgb_.begin());
                if (same == register_rgb_.end()) {
                    register_rgb_.push_back(rgb);
                    register_weight_.push_back(0);
                }
                used_.push_back(index);
            }
            register_weight_[static_cast<std::size_t>(register_of_[index])] +=
                static_cast<long>(rows_[static_cast<std::size_t>(r)].Width) *
                columns_[static_cast<std::size_t>(c)].Width;
        }
    }
    if (static_cast<int>(register_rgb_.size()) <= registers) return;
    std::vector<int> order(register_rgb_.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return register_weight_[static_cast<std::size_t>(a)] >
               register_weight_[static_cast<std::size_t>(b)];
    });
    std::vector<int> kept_as(register_rgb_.size());
    std::vector<uint32_t> kept;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const uint32_t rgb = register_rgb_[static_cast<std::size_t>(order[k])];
        if (static_cast<int>(kept.size()) < registers) {
            kept_as[static_cast<std::size_t>(order[k])] = static_cast<int>(kept.size());
            kept.push_back(rgb);
            continue;
        }
        int best = 0;
        for (std::size_t j = 1; j < kept.size(); ++j) {
            if (Distance(kept[j], rgb) < Distance(kept[static_cast<std::size_t>(best)], rgb))
                best = static_cast<int>(j);
        }
        kept_as[static_cast<std::size_t>(order[k])] = best;
    }
    for (uint8_t index : used_)
        register_of_[index] = kept_as[static_cast<std::size_t>(register_of_[index])];
    register_rgb_ = kept;
}

void AppendRepeat(std::string& out, int mask, int count) {
    const char sixel = static_cast<char>(63 + mask);
    if (count > 3) {
        out += '!';
        AppendNumber(out, count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// One image of the picture's pixels [x0, x1) x [y0, y1); y0 and y1 are whole bands.
void SixelDrawer::Encode(int x0, int x1, int y0, int y1, int registers, std::string& out) {
    const int c0 = column_of_px_[static_cast<std::size_t>(x0)];
    const int c1 = column_of_px_[static_cast<std::size_t>(x1 - 1)];
    ChooseRegisters(c0, c1, row_of_px_[static_cast<std::size_t>(y0)],
                    row_of_px_[static_cast<std::size_t>(y1 - 1)], registers);
    // Pixels left unset keep what was there (P2 = 1), but every pixel is set here.
    out += "\x1bP0;1;0q\"1;1;";
    AppendNumber(out, x1 - x0);
    out += ';';
    AppendNumber(out, y1 - y0);
    for (std::size_t k = 0; k < register_rgb_.size(); ++k) {
        const uint32_t rgb = register_rgb_[k];
        out += '#';
        AppendNumber(out, static_cast<int>(k));
        out += ";2;";
        AppendNumber(out, Percent(rgb >> 16 & 255));
        out += ';';
        AppendNumber(out, Percent(rgb >> 8 & 255));
        out += ';';
        AppendNumber(out, Percent(rgb & 255));
    }
    const std::size_t stride = columns_.size();
    in_band_.assign(register_rgb_.size(), 0);
    for (int y = y0; y < y1; y += BandPx) {
        if (y > y0) out += '-';
        std::array<const uint8_t*, BandPx> lines{};
        for (int k = 0; k < BandPx; ++k)
            lines[static_cast<std::size_t>(k)] =
                &picture_[static_cast<std::size_t>(row_of_px_[static_cast<std::size_t>(y + k)]) *
                          stride];
        std::fill(in_band_.begin(), in_band_.end(), 0);
        for (int c = c0; c <= c1; ++c) {
            for (const uint8_t* line : lines) in_band_[static_cast<std::size_t>(register_of_[line[c]])] = 1;
        }
        bool first_color = true;
        for (std::size_t reg = 0; reg < in_band_.size(); ++reg) {
            if (!in_band_[reg]) continue;
            if (!first_color) out += '$';
            first_color = false;
            out += '#';
            AppendNumber(out, static_cast<int>(reg));
            int mask = -1;
            int count = 0;
            for (int c = c0; c <= c1; ++c) {
                int here = 0;
                for (int k = 0; k < BandPx; ++k) {
                    if (register_of_[lines[static_cast<std::size_t>(k)][c]] ==
                        static_cast<int>(reg))
                        here |= 1 << k;
                }
                const Run& run = columns_[static_cast<std::size_t>(c)];
                const int width =
                    std::min(run.Start + run.Width, x1) - std::max(run.Start, x0);
                if (here == mask) {
                    count += width;
                    continue;
                }
                if (count > 0) AppendRepeat(out, mask, count);
                mask = here;
                count = width;
            }
            if (mask > 0) AppendRepeat(out, mask, count);  // a trailing blank run is left out
        }
    }
    out += "\x1b\\";
}

void SixelDrawer::Draw(const PictureFrame& frame, std::string& out) {
    const TerminalSurface& surface = frame.Surface;
    const PictureCells cells =
        PictureCellsFor(TerminalGraphicsMode::Sixel, surface.Columns, surface.Rows);
    if (cells.Columns < 1 || cells.Rows < 1) return;
    const int cell_width = PixelCellWidth(surface);
    const int cell_height = PixelCellHeight(surface);
    if (cells.Left != cells_.Left || cells.Top != cells_.Top || cells.Columns != cells_.Columns ||
        cells.Rows != cells_.Rows || cell_width != cell_width_ || cell_height != cell_height_)
        Lay(cells, cell_width, cell_height);
    if (height_px_ < BandPx) return;
    cursor_.Forget();

    palette_ = *frame.Palette;
    for (std::size_t i = 0; i < 256; ++i) color_changed_[i] = palette_[i] != sent_palette_[i];
    const std::array<int, 256> brightness = PaletteBrightness(palette_);
    const std::size_t stride = columns_.size();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        for (std::size_t c = 0; c < stride; ++c) {
            picture_[r * stride + c] = BrightestInBox(frame.Pixels, brightness, columns_[c].From,
                                                      columns_[c].To, rows_[r].From, rows_[r].To);
        }
    }

    const int registers = std::max(2, surface.SixelRegisters);
    const int tile_width = TileColumns * cell_width_;
    const int tile_height = tile_rows_ * cell_height_;
    for (int y0 = 0; y0 < height_px_; y0 += tile_height) {
        const int y1 = std::min(y0 + tile_height, height_px_);
        for (int x0 = 0; x0 < width_px_;) {
            int x1 = std::min(x0 + tile_width, width_px_);
            if (!Changed(x0, x1, y0, y1)) {
                x0 = x1;
                continue;
            }
            // Each image costs its colour table, so changed neighbours go with it.
            while (x1 < width_px_ && x1 - x0 + tile_width <= MaxImagePx &&
                   Changed(x1, std::min(x1 + tile_width, width_px_), y0, y1))
                x1 = std::min(x1 + tile_width, width_px_);
            cursor_.MoveTo(cells_.Top + y0 / cell_height_, cells_.Left + x0 / cell_width_, out);
            Encode(x0, x1, y0, y1, registers, out);
            // Where a sixel leaves the cursor differs between terminals.
            cursor_.Forget();
            x0 = x1;
        }
    }
    sent_ = picture_;
    sent_palette_ = palette_;
}

}  // namespace

std::unique_ptr<PictureDrawer> MakeSixelDrawer() { return std::make_unique<SixelDrawer>(); }

}  // namespace vyx
