// Drawing the mode 13h picture in a terminal.
//
// Every mode first scales the 320x200 picture to what the terminal resolves: for
// symbols, the dot grid of the cells (two dots across and four down per cell, the
// braille grid, which the quadrants and half blocks share); for sixel and kitty, the
// pixels of the cells. Scaling down takes the brightest pixel of each box rather
// than the average or the nearest one, so a one-pixel trace or frame line lights
// every dot it passes through, in its full colour, and stays continuous.
//
// Symbols: characters of the 8x8 font are shown as characters; elsewhere chafa picks per cell the
// symbol and the two colours that fit its pixels best; only cells whose symbol or colours changed
// are sent, written by the cell writer (terminal_cells.h) with few cursor moves and colour changes. Sixel and kitty: the picture is cut
// into tiles of whole cells, and only tiles whose pixels changed are encoded (by chafa) and sent.
// Kitty tiles keep one image id each, so a tile sent again replaces its image in the terminal
// instead of piling up. Blocks: two pixels per cell as upper half blocks, the box average of each,
// as the terminal back end always drew them.
#include "platform/host_video/terminal_graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console/fonts.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/chafa_library.h"
#include "platform/host_video/terminal_caps.h"
#include "platform/host_video/terminal_cells.h"

namespace vyx {

namespace {

// libchafa's functions, once a picture that needs them has been made.
const ChafaLibrary* chafa = nullptr;

constexpr int SymbolDotsAcross = 2;
constexpr int SymbolDotsDown = 4;
// chafa works on 8x8 pixels per cell in symbol mode.
constexpr int ChafaCellPx = 8;
constexpr int DefaultCellWidthPx = 10;
constexpr int DefaultCellHeightPx = 20;
// Sixel and kitty tiles are this many cells wide; sixels are drawn in bands of six
// pixels, so a tile is as many cell rows high as makes its height a multiple of six.
constexpr int TileColumns = 8;
// Kitty image ids of the tiles start here, clear of the query's id 31.
constexpr int FirstKittyImageId = 1000;

// For each destination pixel along one axis, the source pixels [From[d], To[d]) it
// covers: one when scaling up, a box when scaling down.
struct AxisBoxes {
    std::vector<int> From;
    std::vector<int> To;
};

AxisBoxes MakeAxisBoxes(int source, int dest) {
    AxisBoxes boxes;
    boxes.From.resize(static_cast<std::size_t>(dest));
    boxes.To.resize(static_cast<std::size_t>(dest));
    for (int d = 0; d < dest; ++d) {
        int from = static_cast<int>(static_cast<long long>(d) * source / dest);
        int to = static_cast<int>(static_cast<long long>(d + 1) * source / dest);
        boxes.From[static_cast<std::size_t>(d)] = from;
        boxes.To[static_cast<std::size_t>(d)] = std::max(to, from + 1);
    }
    return boxes;
}

// The picture scaled to width x height palette indexes, each the brightest of its box.
void ScaleBrightest(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
                    const AxisBoxes& across, const AxisBoxes& down, std::vector<uint8_t>& out) {
    std::array<int, 256> brightness{};
    for (int i = 0; i < 256; ++i) {
        uint32_t c = palette[static_cast<std::size_t>(i)];
        brightness[static_cast<std::size_t>(i)] = 2 * static_cast<int>(c >> 16 & 255) +
                                                  5 * static_cast<int>(c >> 8 & 255) +
                                                  static_cast<int>(c & 255);
    }
    const std::size_t width = across.From.size();
    const std::size_t height = down.From.size();
    out.resize(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            uint8_t best =
                pixels[static_cast<std::size_t>(down.From[y]) * GraphicsWidth + across.From[x]];
            for (int sy = down.From[y]; sy < down.To[y]; ++sy) {
                const uint8_t* row = pixels + static_cast<std::size_t>(sy) * GraphicsWidth;
                for (int sx = across.From[x]; sx < across.To[x]; ++sx) {
                    if (brightness[row[sx]] > brightness[best]) best = row[sx];
                }
            }
            out[y * width + x] = best;
        }
    }
}

// Palette indexes to RGBA, each index repeated into a block of
// repeat_across x repeat_down pixels.
void ToRgba(const std::vector<uint8_t>& indexes, int width, int height,
            const std::array<uint32_t, 256>& palette, int repeat_across, int repeat_down,
            std::vector<uint8_t>& rgba) {
    const std::size_t out_width = static_cast<std::size_t>(width) * repeat_across;
    rgba.resize(out_width * static_cast<std::size_t>(height) * repeat_down * 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = &rgba[static_cast<std::size_t>(y) * repeat_down * out_width * 4];
        uint8_t* p = line;
        for (int x = 0; x < width; ++x) {
            uint32_t c = palette[indexes[static_cast<std::size_t>(y) * width + x]];
            for (int k = 0; k < repeat_across; ++k) {
                *p++ = static_cast<uint8_t>(c >> 16);
                *p++ = static_cast<uint8_t>(c >> 8);
                *p++ = static_cast<uint8_t>(c);
                *p++ = 255;
            }
        }
        for (int k = 1; k < repeat_down; ++k)
            std::memcpy(line + k * out_width * 4, line, out_width * 4);
    }
}

}  // namespace

int Nearest256Color(uint32_t rgb) {
    static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
    int c[3] = {static_cast<int>(rgb >> 16 & 255), static_cast<int>(rgb >> 8 & 255),
                static_cast<int>(rgb & 255)};
    int idx[3];
    int cube_error = 0;
    for (int k = 0; k < 3; ++k) {
        int best = 0;
        for (int l = 1; l < 6; ++l) {
            if (std::abs(Levels[l] - c[k]) < std::abs(Levels[best] - c[k])) best = l;
        }
        idx[k] = best;
        cube_error += (Levels[best] - c[k]) * (Levels[best] - c[k]);
    }
    int grey = (c[0] + c[1] + c[2]) / 3;
    int grey_step = grey < 8 ? 0 : (grey > 238 ? 23 : (grey - 8) / 10);
    int grey_value = 8 + grey_step * 10;
    int grey_error = 0;
    for (int k = 0; k < 3; ++k) grey_error += (grey_value - c[k]) * (grey_value - c[k]);
    if (grey_error < cube_error) return 232 + grey_step;
    return 16 + 36 * idx[0] + 6 * idx[1] + idx[2];
}

uint32_t Xterm256Rgb(int index) {
    static constexpr std::array<uint32_t, 16> Base = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    static constexpr std::array<uint32_t, 6> Levels = {0, 95, 135, 175, 215, 255};
    if (index < 0 || index > 255) return 0;
    if (index < 16) return Base[static_cast<std::size_t>(index)];
    if (index < 232) {
        const int i = index - 16;
        return Levels[static_cast<std::size_t>(i / 36)] << 16 |
               Levels[static_cast<std::size_t>(i / 6 % 6)] << 8 |
               Levels[static_cast<std::size_t>(i % 6)];
    }
    const uint32_t grey = 8 + 10 * static_cast<uint32_t>(index - 232);
    return grey << 16 | grey << 8 | grey;
}

TerminalGraphicsMode ResolveTerminalGraphics(TerminalGraphicsChoice choice,
                                             const TerminalAbilities& abilities,
                                             TerminalColors colors) {
    const bool few_colors = colors == TerminalColors::None || colors == TerminalColors::Ansi16;
    switch (choice) {
        case TerminalGraphicsChoice::Kitty:
            return TerminalGraphicsMode::Kitty;
        case TerminalGraphicsChoice::Sixel:
            return TerminalGraphicsMode::Sixel;
        case TerminalGraphicsChoice::Symbols:
            return few_colors ? TerminalGraphicsMode::Blocks : TerminalGraphicsMode::Symbols;
        case TerminalGraphicsChoice::Blocks:
            return TerminalGraphicsMode::Blocks;
        case TerminalGraphicsChoice::Auto:
            break;
    }
    if (abilities.Kitty) return TerminalGraphicsMode::Kitty;
    if (abilities.Sixel) return TerminalGraphicsMode::Sixel;
    return few_colors ? TerminalGraphicsMode::Blocks : TerminalGraphicsMode::Symbols;
}

bool TerminalDrawsSextants(const char* term, const char* term_program) {
    const std::string_view name = term ? term : "";
    const std::string_view program = term_program ? term_program : "";
    return name == "xterm-kitty" || name.starts_with("foot") || name == "wezterm" ||
           program == "WezTerm";
}

int TerminalFrameIntervalMs(TerminalGraphicsMode mode, std::size_t last_picture_bytes) {
    switch (mode) {
        case TerminalGraphicsMode::Symbols:
            return static_cast<int>(
                std::max<std::size_t>(60, last_picture_bytes * 1000 / SymbolsBytesPerSecond));
        case TerminalGraphicsMode::Sixel:
        case TerminalGraphicsMode::Kitty:
            return 100;
        case TerminalGraphicsMode::Blocks:
            break;
    }
    return 0;
}

const char* TerminalGraphicsName(TerminalGraphicsMode mode) {
    switch (mode) {
        case TerminalGraphicsMode::Kitty:
            return "kitty";
        case TerminalGraphicsMode::Sixel:
            return "sixel";
        case TerminalGraphicsMode::Symbols:
            return "symbols";
        case TerminalGraphicsMode::Blocks:
            return "blocks";
    }
    return "?";
}

PictureCells PictureCellsFor(TerminalGraphicsMode mode, int columns, int rows) {
    PictureCells cells;
    // A sixel image that reaches the last row makes the terminal scroll when the
    // cursor moves below it, so sixels keep off the last row.
    if (mode == TerminalGraphicsMode::Sixel && rows > 1) --rows;
    if (columns < 1 || rows < 1) return cells;
    if (mode == TerminalGraphicsMode::Blocks) {
        // 4:3 in half-cell pixels, a whole number of cells high.
        int width = columns;
        int height = rows * 2;
        if (width * 3 > height * 4)
            width = height * 4 / 3;
        else
            height = (width * 3 / 4) & ~1;
        cells.Columns = width;
        cells.Rows = height / 2;
    } else if (columns * TextRows > rows * TextColumns) {
        cells.Rows = rows;
        cells.Columns = std::max(1, rows * TextColumns / TextRows);
    } else {
        cells.Columns = columns;
        cells.Rows = std::max(1, columns * TextRows / TextColumns);
    }
    cells.Left = (columns - cells.Columns) / 2;
    cells.Top = mode == TerminalGraphicsMode::Blocks ? 0 : (rows - cells.Rows) / 2;
    return cells;
}

struct TerminalPicture::State {
    // What was drawn last, to skip a frame that changed nothing.
    std::vector<uint8_t> LastPixels;
    std::array<uint32_t, 256> LastPalette{};
    TerminalSurface LastSurface;
    bool Valid = false;

    PictureCells Cells;
    AxisBoxes Across;
    AxisBoxes Down;
    std::vector<uint8_t> Scaled;
    std::vector<uint8_t> Rgba;
    std::vector<uint8_t> SentRgba;  // the pixel modes: what the tiles show

    // Per cell of the picture: what the terminal shows there.
    std::vector<SymbolCell> Shown;
    std::vector<SymbolCell> Text;  // characters read from the picture, Glyph 0 elsewhere
    std::vector<CellChange> Changes;
    CellWriter Writer;
    std::vector<uint64_t> ShownBlocks;

    // The terminal's cursor while a frame is written (-1: unknown).
    int AtRow = -1;
    int AtColumn = -1;
    uint64_t BlocksColors = 0;
    bool BlocksColorsKnown = false;

    // Symbol canvases, one per width in cells (a row's changed span), made on demand.
    std::vector<ChafaCanvas*> Canvases;
    bool CanvasTrueColor = true;
    bool CanvasSextants = false;
    ChafaTermInfo* TermInfo = nullptr;
    std::vector<uint8_t> LastScaled;   // the dot grid of the last frame
    std::vector<uint8_t> ShownAsText;  // 1 where a cell shows a character read from the picture

    ~State() {
        DropCanvases();
        if (TermInfo) chafa->TermInfoUnref(TermInfo);
    }

    void DropCanvases() {
        for (ChafaCanvas* canvas : Canvases) {
            if (canvas) chafa->CanvasUnref(canvas);
        }
        Canvases.clear();
    }

    ChafaCanvas* SymbolCanvas(int columns, bool true_color, bool sextants);

    void MoveTo(int row, int column, std::string& out) {
        if (row == AtRow && column == AtColumn) return;
        if (row == AtRow && column > AtColumn) {
            out += "\x1b[";
            if (column - AtColumn > 1) AppendNumber(out, column - AtColumn);
            out += 'C';
        } else {
            out += "\x1b[";
            AppendNumber(out, row + 1);
            out += ';';
            AppendNumber(out, column + 1);
            out += 'H';
        }
        AtRow = row;
        AtColumn = column;
    }
};

TerminalPicture::TerminalPicture(TerminalGraphicsMode mode)
    : mode_(mode), state_(std::make_unique<State>()) {
    if (mode_ == TerminalGraphicsMode::Blocks) return;
    if (chafa == nullptr) chafa = LoadChafa(load_error_);
    if (chafa == nullptr) mode_ = TerminalGraphicsMode::Blocks;
}

TerminalPicture::~TerminalPicture() = default;

void TerminalPicture::Clear(std::string& out) {
    // Deletes every image and placement; the tiles' ids are free again.
    if (mode_ == TerminalGraphicsMode::Kitty && state_->Valid) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
    Forget();
}

void TerminalPicture::Forget() {
    state_->Valid = false;
    state_->Shown.clear();
    state_->ShownBlocks.clear();
    state_->SentRgba.clear();
    state_->Writer.ForgetColors();
    state_->BlocksColorsKnown = false;
}

namespace {

void DrawBlocks(TerminalPicture::State& s, const uint8_t* pixels,
                const std::array<uint32_t, 256>& palette, const TerminalSurface& surface,
                std::string& out);
void DrawSymbols(TerminalPicture::State& s, const uint8_t* pixels,
                 const std::array<uint32_t, 256>& palette, const TerminalSurface& surface,
                 std::string& out);
void DrawPixels(TerminalGraphicsMode mode, TerminalPicture::State& s, const uint8_t* pixels,
                const std::array<uint32_t, 256>& palette, const TerminalSurface& surface,
                std::string& out);

}  // namespace

void TerminalPicture::Draw(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
                           const TerminalSurface& surface, std::string& out) {
    State& s = *state_;
    const bool same_surface =
        s.LastSurface.Columns == surface.Columns && s.LastSurface.Rows == surface.Rows &&
        s.LastSurface.CellWidthPx == surface.CellWidthPx &&
        s.LastSurface.CellHeightPx == surface.CellHeightPx &&
        s.LastSurface.Colors == surface.Colors && s.LastSurface.Sextants == surface.Sextants;
    if (!same_surface) Forget();
    if (s.Valid && s.LastPalette == palette &&
        std::memcmp(s.LastPixels.data(), pixels, GraphicsWidth * GraphicsHeight) == 0)
        return;
    s.LastPixels.assign(pixels, pixels + GraphicsWidth * GraphicsHeight);
    s.LastPalette = palette;
    s.LastSurface = surface;
    s.AtRow = s.AtColumn = -1;
    s.Writer.ForgetCursor();
    switch (mode_) {
        case TerminalGraphicsMode::Blocks:
            DrawBlocks(s, pixels, palette, surface, out);
            break;
        case TerminalGraphicsMode::Symbols:
            DrawSymbols(s, pixels, palette, surface, out);
            break;
        case TerminalGraphicsMode::Sixel:
        case TerminalGraphicsMode::Kitty:
            DrawPixels(mode_, s, pixels, palette, surface, out);
            break;
    }
    s.Valid = true;
}

namespace {

void DrawBlocks(TerminalPicture::State& s, const uint8_t* pixels,
                const std::array<uint32_t, 256>& palette, const TerminalSurface& surface,
                std::string& out) {
    PictureCells cells =
        PictureCellsFor(TerminalGraphicsMode::Blocks, surface.Columns, surface.Rows);
    const int width = cells.Columns;
    const int height = cells.Rows * 2;
    if (width < 1 || height < 2) return;
    if (s.ShownBlocks.size() != static_cast<std::size_t>(width) * cells.Rows)
        s.ShownBlocks.assign(static_cast<std::size_t>(width) * cells.Rows, ~0ull);
    std::vector<uint32_t> line(static_cast<std::size_t>(width) * height);
    for (int ty = 0; ty < height; ++ty) {
        int y0 = ty * GraphicsHeight / height;
        int y1 = std::max(y0 + 1, (ty + 1) * GraphicsHeight / height);
        for (int tx = 0; tx < width; ++tx) {
            int x0 = tx * GraphicsWidth / width;
            int x1 = std::max(x0 + 1, (tx + 1) * GraphicsWidth / width);
            // The box average: the look this mode has always had.
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* src = &pixels[static_cast<std::size_t>(y) * GraphicsWidth];
                for (int x = x0; x < x1; ++x) {
                    uint32_t p = palette[src[x]];
                    r += p >> 16 & 255;
                    g += p >> 8 & 255;
                    b += p & 255;
                    ++n;
                }
            }
            line[static_cast<std::size_t>(ty) * width + tx] =
                (r / n) << 16 | (g / n) << 8 | (b / n);
        }
    }
    for (int row = 0; row < cells.Rows; ++row) {
        for (int tx = 0; tx < width; ++tx) {
            uint32_t top = line[static_cast<std::size_t>(row * 2) * width + tx];
            uint32_t bottom = line[static_cast<std::size_t>(row * 2 + 1) * width + tx];
            uint64_t cell = static_cast<uint64_t>(top) << 24 | bottom;
            uint64_t& seen = s.ShownBlocks[static_cast<std::size_t>(row) * width + tx];
            if (seen == cell) continue;
            seen = cell;
            if (s.AtRow != row || s.AtColumn != cells.Left + tx) {
                out += "\x1b[";
                AppendNumber(out, row + 1);
                out += ';';
                AppendNumber(out, cells.Left + tx + 1);
                out += 'H';
                s.AtRow = row;
                s.AtColumn = cells.Left + tx;
            }
            uint64_t colors =
                (static_cast<uint64_t>(top) << 25) | (static_cast<uint64_t>(bottom) << 1);
            if (!s.BlocksColorsKnown || colors != s.BlocksColors) {
                if (surface.Colors == TerminalColors::None ||
                    surface.Colors == TerminalColors::Ansi16) {
                    // The nearest text colours, or without colours bright as bold and
                    // a coloured bottom as reverse video.
                    const int fore = NearestTextColor(top), back = NearestTextColor(bottom);
                    out += "\x1b[0";
                    if (surface.Colors == TerminalColors::Ansi16) {
                        out += ';';
                        AppendNumber(out, AnsiColorCode(fore, true));
                        out += ';';
                        AppendNumber(out, AnsiColorCode(back & 7, false));
                    } else {
                        if (fore >= 8) out += ";1";
                        if (back != 0) out += ";7";
                    }
                } else {
                    out += "\x1b[0;";
                    AppendColor(out, surface.TrueColor() ? top : Nearest256Color(top), true,
                                surface.TrueColor());
                    out += ';';
                    AppendColor(out, surface.TrueColor() ? bottom : Nearest256Color(bottom), false,
                                surface.TrueColor());
                }
                out += 'm';
                s.BlocksColors = colors;
                s.BlocksColorsKnown = true;
            }
            out += "\xe2\x96\x80";  // U+2580 upper half block
            ++s.AtColumn;
        }
    }
}

// Whether two true colours (or two unused ones, -1) differ too little to be worth
// sending: the trace colour and the waveform's history drift a palette step per
// block, which would otherwise resend every cell of the trace each time.
bool LooksAlike(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return a == b;
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) >
            12)
            return false;
    }
    return true;
}

ChafaSymbolMap* LineArtSymbols(bool sextants) {
    ChafaSymbolMap* map = chafa->SymbolMapNew();
    int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_QUAD |
               CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_BRAILLE;
    if (sextants) tags |= CHAFA_SYMBOL_TAG_SEXTANT;
    chafa->SymbolMapAddByTags(map, static_cast<ChafaSymbolTags>(tags));
    return map;
}

}  // namespace

ChafaCanvas* TerminalPicture::State::SymbolCanvas(int columns, bool true_color, bool sextants) {
    if (Canvases.size() <= static_cast<std::size_t>(columns))
        Canvases.resize(static_cast<std::size_t>(columns) + 1);
    ChafaCanvas*& canvas = Canvases[static_cast<std::size_t>(columns)];
    if (canvas) return canvas;
    ChafaCanvasConfig* config = chafa->CanvasConfigNew();
    chafa->CanvasConfigSetGeometry(config, columns, 1);
    chafa->CanvasConfigSetPixelMode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa->CanvasConfigSetCanvasMode(
        config, true_color ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_INDEXED_256);
    chafa->CanvasConfigSetColorExtractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
    chafa->CanvasConfigSetDitherMode(config, CHAFA_DITHER_MODE_NONE);
    chafa->CanvasConfigSetPreprocessingEnabled(config, FALSE);
    // The pictures are line art of a few colours on black: the quick search finds
    // the same symbols as the thorough one here, at a fraction of the time.
    chafa->CanvasConfigSetWorkFactor(config, 0.0f);
    ChafaSymbolMap* symbols = LineArtSymbols(sextants);
    chafa->CanvasConfigSetSymbolMap(config, symbols);
    chafa->SymbolMapUnref(symbols);
    canvas = chafa->CanvasNew(config);
    chafa->CanvasConfigUnref(config);
    return canvas;
}

namespace {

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

// Text written with the 8x8 font (titles, the fireworks' glyphs) cannot be read
// as dots once a character has fewer than 8 dots each way, so a character cell of
// the picture that holds exactly one glyph in one colour on black is shown as that
// character, in the first terminal cell its area covers, with blanks in the rest.
void RecogniseText(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
                   const PictureCells& cells, bool true_color, std::vector<SymbolCell>& text) {
    constexpr int CharColumns = GraphicsWidth / 8;
    constexpr int CharRows = GraphicsHeight / 8;
    text.assign(static_cast<std::size_t>(cells.Columns) * cells.Rows, {});
    auto color = [&](uint8_t index) -> int64_t {
        uint32_t rgb = palette[index];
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
                    pixels + static_cast<std::size_t>(cy * 8 + y) * GraphicsWidth + cx * 8;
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
            // Box drawing, shades and blocks are line art, not text: the scope's
            // frame is exactly the glyph of a horizontal line where it crosses a cell.
            if (character < 0 || (character >= 0xB0 && character <= 0xDF)) continue;
            for (int r = r0; r < r1; ++r) {
                for (int c = c0; c < c1; ++c) {
                    SymbolCell& cell = text[static_cast<std::size_t>(r) * cells.Columns + c];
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

void DrawSymbols(TerminalPicture::State& s, const uint8_t* pixels,
                 const std::array<uint32_t, 256>& palette, const TerminalSurface& surface,
                 std::string& out) {
    PictureCells cells =
        PictureCellsFor(TerminalGraphicsMode::Symbols, surface.Columns, surface.Rows);
    if (cells.Columns < 1 || cells.Rows < 1) return;
    const int dots_across = cells.Columns * SymbolDotsAcross;
    const int dots_down = cells.Rows * SymbolDotsDown;
    const std::size_t cell_count = static_cast<std::size_t>(cells.Columns) * cells.Rows;
    if (s.Across.From.size() != static_cast<std::size_t>(dots_across) ||
        s.Down.From.size() != static_cast<std::size_t>(dots_down) ||
        s.CanvasTrueColor != surface.TrueColor()) {
        s.Across = MakeAxisBoxes(GraphicsWidth, dots_across);
        s.Down = MakeAxisBoxes(GraphicsHeight, dots_down);
        s.DropCanvases();
        s.CanvasTrueColor = surface.TrueColor();
        s.CanvasSextants = surface.Sextants;
        s.Shown.clear();
    }
    const bool everything = s.Shown.size() != cell_count || s.LastPalette != palette;
    if (s.Shown.size() != cell_count) s.Shown.assign(cell_count, {});
    if (s.ShownAsText.size() != cell_count) s.ShownAsText.assign(cell_count, 0);
    s.LastScaled.swap(s.Scaled);
    ScaleBrightest(pixels, palette, s.Across, s.Down, s.Scaled);
    ToRgba(s.Scaled, dots_across, dots_down, palette, ChafaCellPx / SymbolDotsAcross,
           ChafaCellPx / SymbolDotsDown, s.Rgba);
    const bool read_text = cells.Rows < 2 * (GraphicsHeight / 8);
    if (read_text)
        RecogniseText(pixels, palette, cells, surface.TrueColor(), s.Text);
    else
        s.Text.assign(cell_count, {});
    const std::size_t rgba_stride = static_cast<std::size_t>(cells.Columns) * ChafaCellPx * 4;
    auto dots_changed = [&](int row, int column) {
        if (everything || s.LastScaled.size() != s.Scaled.size()) return true;
        for (int dy = 0; dy < SymbolDotsDown; ++dy) {
            std::size_t at = static_cast<std::size_t>(row * SymbolDotsDown + dy) * dots_across +
                             static_cast<std::size_t>(column) * SymbolDotsAcross;
            for (int dx = 0; dx < SymbolDotsAcross; ++dx) {
                if (s.Scaled[at + dx] != s.LastScaled[at + dx]) return true;
            }
        }
        return false;
    };
    s.Changes.clear();
    for (int row = 0; row < cells.Rows; ++row) {
        const std::size_t row_at = static_cast<std::size_t>(row) * cells.Columns;
        // The span of cells chafa has to look at again: those whose dots changed, or
        // that showed a character and no longer do.
        int first = cells.Columns;
        int last = -1;
        for (int column = 0; column < cells.Columns; ++column) {
            if (s.Text[row_at + column].Glyph != 0) continue;
            if (s.ShownAsText[row_at + column] || dots_changed(row, column)) {
                first = std::min(first, column);
                last = column;
            }
        }
        ChafaCanvas* canvas = nullptr;
        if (last >= first) {
            canvas = s.SymbolCanvas(last - first + 1, surface.TrueColor(), surface.Sextants);
            chafa->CanvasDrawAllPixels(
                canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                &s.Rgba[static_cast<std::size_t>(row) * ChafaCellPx * rgba_stride +
                        static_cast<std::size_t>(first) * ChafaCellPx * 4],
                (last - first + 1) * ChafaCellPx, ChafaCellPx, static_cast<gint>(rgba_stride));
        }
        for (int column = 0; column < cells.Columns; ++column) {
            SymbolCell cell;
            const bool is_text = s.Text[row_at + column].Glyph != 0;
            if (is_text) {
                cell = s.Text[row_at + column];
            } else if (canvas && column >= first && column <= last) {
                cell.Glyph =
                    static_cast<char32_t>(chafa->CanvasGetCharAt(canvas, column - first, 0));
                gint fg = 0, bg = 0;
                chafa->CanvasGetRawColorsAt(canvas, column - first, 0, &fg, &bg);
                cell.Foreground = fg;
                cell.Background = bg;
                cell = CanonicalCell(cell, surface.TrueColor());
            } else {
                continue;  // unchanged since chafa last looked at it
            }
            s.ShownAsText[row_at + column] = is_text ? 1 : 0;
            SymbolCell& shown = s.Shown[row_at + column];
            if (shown == cell || (cell.Glyph == shown.Glyph && surface.TrueColor() &&
                                  LooksAlike(cell.Foreground, shown.Foreground) &&
                                  LooksAlike(cell.Background, shown.Background)))
                continue;
            s.Changes.push_back({row, column, cell});
        }
    }
    s.Writer.Write(s.Changes, s.Shown, cells.Left, cells.Top, cells.Columns, surface.Columns,
                   surface.TrueColor(), out);
    for (const CellChange& change : s.Changes)
        s.Shown[static_cast<std::size_t>(change.Row) * cells.Columns + change.Column] = change.Cell;
}

void DrawPixels(TerminalGraphicsMode mode, TerminalPicture::State& s, const uint8_t* pixels,
                const std::array<uint32_t, 256>& palette, const TerminalSurface& surface,
                std::string& out) {
    PictureCells cells = PictureCellsFor(mode, surface.Columns, surface.Rows);
    if (cells.Columns < 1 || cells.Rows < 1) return;
    // Sixels are drawn pixel for pixel, so they are scaled to the cells' pixels. A
    // kitty image is scaled by the terminal to the cells it is placed on, so its
    // tiles carry no more pixels than the picture has there: a fraction of the bytes.
    const bool kitty = mode == TerminalGraphicsMode::Kitty;
    const int cell_w = kitty ? (GraphicsWidth + cells.Columns - 1) / cells.Columns
                             : (surface.CellWidthPx > 0 ? surface.CellWidthPx : DefaultCellWidthPx);
    const int cell_h =
        kitty ? (GraphicsHeight + cells.Rows - 1) / cells.Rows
              : (surface.CellHeightPx > 0 ? surface.CellHeightPx : DefaultCellHeightPx);
    const int width_px = cells.Columns * cell_w;
    const int height_px = cells.Rows * cell_h;
    if (s.Across.From.size() != static_cast<std::size_t>(width_px) ||
        s.Down.From.size() != static_cast<std::size_t>(height_px)) {
        s.Across = MakeAxisBoxes(GraphicsWidth, width_px);
        s.Down = MakeAxisBoxes(GraphicsHeight, height_px);
        s.SentRgba.clear();
    }
    if (!s.TermInfo) {
        s.TermInfo = chafa->TermInfoNew();
        chafa->TermInfoSetSeq(s.TermInfo, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\x1bP%1;%2;%3q", nullptr);
        chafa->TermInfoSetSeq(s.TermInfo, CHAFA_TERM_SEQ_END_SIXELS, "\x1b\\", nullptr);
        chafa->TermInfoSetSeq(s.TermInfo, CHAFA_TERM_SEQ_END_KITTY_IMAGE, "\x1b_Gm=0\x1b\\",
                                nullptr);
        chafa->TermInfoSetSeq(s.TermInfo, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, "\x1b_Gm=1;",
                                nullptr);
        chafa->TermInfoSetSeq(s.TermInfo, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, "\x1b\\",
                                nullptr);
    }
    ScaleBrightest(pixels, palette, s.Across, s.Down, s.Scaled);
    ToRgba(s.Scaled, width_px, height_px, palette, 1, 1, s.Rgba);
    const bool all = s.SentRgba.size() != s.Rgba.size();
    // Sixels come in bands of six pixels; a tile shorter than a whole band would
    // leave a gap, so tiles span enough cell rows to make their height a multiple of 6.
    int tile_rows = kitty ? 2 : 1;
    while (!kitty && (tile_rows * cell_h) % 6 != 0) ++tile_rows;
    const std::size_t stride = static_cast<std::size_t>(width_px) * 4;
    int tile_index = 0;
    for (int row = 0; row < cells.Rows; row += tile_rows) {
        const int rows_here = std::min(tile_rows, cells.Rows - row);
        const int y0 = row * cell_h;
        const int y1 = (row + rows_here) * cell_h;
        auto tile_changed = [&](int column) {
            if (all) return true;
            const int columns_here = std::min(TileColumns, cells.Columns - column);
            const std::size_t x_offset = static_cast<std::size_t>(column) * cell_w * 4;
            const std::size_t span = static_cast<std::size_t>(columns_here) * cell_w * 4;
            for (int y = y0; y < y1; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * stride + x_offset;
                if (std::memcmp(&s.Rgba[at], &s.SentRgba[at], span) != 0) return true;
            }
            return false;
        };
        for (int column = 0; column < cells.Columns;) {
            const int first_index = tile_index++;
            int next = column + TileColumns;
            if (!tile_changed(column)) {
                column = next;
                continue;
            }
            // Sixel tiles that changed side by side go out as one image: each image
            // costs a colour table and a search for it.
            while (!kitty && next < cells.Columns && tile_changed(next)) {
                next += TileColumns;
                ++tile_index;
            }
            const int columns_here = std::min(next, cells.Columns) - column;
            const std::size_t x_offset = static_cast<std::size_t>(column) * cell_w * 4;
            ChafaCanvasConfig* config = chafa->CanvasConfigNew();
            chafa->CanvasConfigSetGeometry(config, columns_here, rows_here);
            chafa->CanvasConfigSetCellGeometry(config, cell_w, cell_h);
            chafa->CanvasConfigSetPixelMode(config, mode == TerminalGraphicsMode::Sixel
                                                           ? CHAFA_PIXEL_MODE_SIXELS
                                                           : CHAFA_PIXEL_MODE_KITTY);
            chafa->CanvasConfigSetDitherMode(config, CHAFA_DITHER_MODE_NONE);
            chafa->CanvasConfigSetPreprocessingEnabled(config, FALSE);
            chafa->CanvasConfigSetWorkFactor(config, 0.0f);
            ChafaCanvas* canvas = chafa->CanvasNew(config);
            chafa->CanvasDrawAllPixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED,
                                         &s.Rgba[static_cast<std::size_t>(y0) * stride + x_offset],
                                         columns_here * cell_w, rows_here * cell_h,
                                         static_cast<gint>(stride));
            if (mode == TerminalGraphicsMode::Kitty) {
                // One image per tile, replaced when the tile is sent again; no answers
                // (q=2) and the cursor left where it is (C=1).
                std::string begin = "\x1b_Ga=T,i=";
                AppendNumber(begin, FirstKittyImageId + first_index);
                begin += ",q=2,C=1,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
                chafa->TermInfoSetSeq(s.TermInfo, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1,
                                        begin.c_str(), nullptr);
            }
            GString* printed = chafa->CanvasPrint(canvas, s.TermInfo);
            s.MoveTo(cells.Top + row, cells.Left + column, out);
            out.append(printed->str, printed->len);
            chafa->StringFree(printed, TRUE);
            chafa->CanvasUnref(canvas);
            chafa->CanvasConfigUnref(config);
            // Where a sixel leaves the cursor differs between terminals.
            s.AtRow = s.AtColumn = -1;
            column = next;
        }
    }
    s.SentRgba = s.Rgba;
}

}  // namespace

}  // namespace vyx
