// Writing symbol cells: glyphs and their complements, the one form of cells that look
// alike, and what a terminal shows after the writer's bytes (read back by the small
// terminal of tests/platform/ansi_screen.h, which fails on anything it does not know).
#include "platform/host_video/terminal_cells.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/ansi_screen.h"

namespace vyx {
namespace {

using test::AnsiColor;
using test::AnsiScreen;

constexpr char32_t Space = U' ';
constexpr char32_t Full = U'\u2588';

// Which of a cell's twelve parts (two across, six down) a block glyph covers, from the
// Unicode names: the quadrants, the halves and the sextants (U+1FB00 on, in the order
// of the sixths they cover read as a binary number, top left lowest, without the two
// halves). -1 for a glyph that is not a division of the cell.
int Coverage(char32_t glyph) {
    struct Quadrant {
        char32_t glyph;
        int quarters;  // 1 upper left, 2 upper right, 4 lower left, 8 lower right
    };
    static constexpr Quadrant quadrants[] = {
        {Space, 0},      {U'\u2598', 1},  {U'\u259D', 2},  {U'\u2580', 3},
        {U'\u2596', 4},  {U'\u258C', 5},  {U'\u259E', 6},  {U'\u259B', 7},
        {U'\u2597', 8},  {U'\u259A', 9},  {U'\u2590', 10}, {U'\u259C', 11},
        {U'\u2584', 12}, {U'\u2599', 13}, {U'\u259F', 14}, {Full, 15}};
    for (const Quadrant& q : quadrants) {
        if (q.glyph != glyph) continue;
        int parts = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 2; ++x)
                if (q.quarters >> ((y < 3 ? 0 : 2) + x) & 1) parts |= 1 << (y * 2 + x);
        return parts;
    }
    if (glyph < 0x1FB00 || glyph > 0x1FB3B) return -1;
    int sixths = static_cast<int>(glyph - 0x1FB00) + 1;
    if (sixths >= 21) ++sixths;
    if (sixths >= 42) ++sixths;
    int parts = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x)
            if (sixths >> ((y / 2) * 2 + x) & 1) parts |= 1 << (y * 2 + x);
    return parts;
}

// What a cell looks like: for a block glyph the colour of each of its parts, else
// the glyph and the colours it shows.
struct Look {
    char32_t Glyph = 0;
    std::array<AnsiColor, 12> Parts{};
    AnsiColor Fg, Bg;
    bool operator==(const Look&) const = default;
};

Look LookOf(char32_t glyph, AnsiColor fg, AnsiColor bg) {
    Look look;
    const int parts = Coverage(glyph);
    if (parts < 0) {
        look.Glyph = glyph;
        look.Fg = fg;
        look.Bg = bg;
        return look;
    }
    for (int k = 0; k < 12; ++k)
        look.Parts[static_cast<std::size_t>(k)] = (parts >> k & 1) ? fg : bg;
    return look;
}

AnsiColor ColorOf(int64_t color, bool true_color) {
    return {true_color ? AnsiColor::Form::Rgb : AnsiColor::Form::Indexed,
            static_cast<uint32_t>(color)};
}

Look LookOf(const SymbolCell& cell, bool true_color) {
    return LookOf(cell.Glyph,
                  cell.Foreground < 0 ? AnsiColor{} : ColorOf(cell.Foreground, true_color),
                  cell.Background < 0 ? AnsiColor{} : ColorOf(cell.Background, true_color));
}

TEST(TerminalCells, ComplementsCoverWhatTheGlyphLeavesFree) {
    struct Case {
        char32_t glyph, complement;
    };
    const Case cases[] = {
        {Space, Full},          {U'\u2580', U'\u2584'},  // upper and lower half
        {U'\u258C', U'\u2590'}, {U'\u2598', U'\u259F'},  // left half, upper left quadrant
        {U'\u259A', U'\u259E'}, {0x1FB00, 0x1FB3B},      // sextant-1, sextant-23456
        {0x1FB13, 0x1FB28},     {U'\u2800', 0},          // sextant-35, -1246; braille
        {U'\u28FF', 0},         {U'A', 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComplementGlyph(c.glyph), c.complement)
            << std::hex << static_cast<uint32_t>(c.glyph);
        if (c.complement != 0) {
            EXPECT_EQ(ComplementGlyph(c.complement), c.glyph)
                << std::hex << static_cast<uint32_t>(c.glyph);
        }
    }
    // Every quadrant and sextant: the complement covers exactly the other parts.
    std::vector<char32_t> blocks = {Space, Full, U'\u2580', U'\u2584', U'\u258C', U'\u2590'};
    for (char32_t g = 0x2596; g <= 0x259F; ++g) blocks.push_back(g);
    for (char32_t g = 0x1FB00; g <= 0x1FB3B; ++g) blocks.push_back(g);
    for (char32_t glyph : blocks) {
        const char32_t complement = ComplementGlyph(glyph);
        ASSERT_GE(Coverage(complement), 0) << std::hex << static_cast<uint32_t>(glyph);
        EXPECT_EQ(Coverage(glyph) ^ Coverage(complement), 0xFFF)
            << std::hex << static_cast<uint32_t>(glyph);
    }
}

TEST(TerminalCells, CellsThatLookAlikeHaveOneForm) {
    const int64_t black = 0x000000, red = 0xFF0000, blue = 0x5555FF;
    struct Case {
        SymbolCell cell, canonical;
        bool true_color = true;
    };
    const Case cases[] = {
        {{Full, red, black}, {Space, -1, red}},                // one colour: a space on it
        {{Space, red, blue}, {Space, -1, blue}},               // a space shows no ink
        {{U'\u2800' + 0x12, blue, blue}, {Space, -1, blue}},   // ink like its ground
        {{U'\u258C', black, blue}, {U'\u2590', blue, black}},  // the darker one behind
        {{U'\u2590', blue, black}, {U'\u2590', blue, black}},
        {{U'\u2580', red, blue}, {U'\u2584', blue, red}},                  // blue is the brighter
        {{U'\u2800' + 0x12, black, red}, {U'\u2800' + 0x12, black, red}},  // braille stays
        {{U'A', black, red}, {U'A', black, red}},
        {{U'\u258C', 16, 196}, {U'\u2590', 196, 16}, false},  // xterm indexes
        {{U'\u258C', 231, 16}, {U'\u258C', 231, 16}, false},
    };
    for (const Case& c : cases) {
        const SymbolCell got = CanonicalCell(c.cell, c.true_color);
        EXPECT_EQ(got, c.canonical) << std::hex << static_cast<uint32_t>(c.cell.Glyph) << " "
                                    << c.cell.Foreground << " " << c.cell.Background;
        // Block glyphs look as they did (a space's foreground never shows).
        SymbolCell before = c.cell;
        if (before.Glyph == Space) before.Foreground = -1;
        if (Coverage(before.Glyph) >= 0) {
            EXPECT_EQ(LookOf(got, c.true_color), LookOf(before, c.true_color));
        }
    }
}

// A picture of columns x rows cells placed at (left, top) of a terminal, written frame
// after frame by one writer, as the symbols picture does.
struct Rig {
    int Left, Top, Columns, Rows, TerminalColumns, TerminalRows;
    bool TrueColor;
    CellWriter Writer;
    std::vector<SymbolCell> Shown;
    AnsiScreen Screen;
    Rig(int left, int top, int columns, int rows, int terminal_columns, int terminal_rows,
        bool true_color)
        : Left(left),
          Top(top),
          Columns(columns),
          Rows(rows),
          TerminalColumns(terminal_columns),
          TerminalRows(terminal_rows),
          TrueColor(true_color),
          Shown(static_cast<std::size_t>(columns) * rows),
          Screen(terminal_columns, terminal_rows) {}

    std::string Write(const std::vector<CellChange>& changes) {
        std::string out;
        Writer.Write(changes, Shown, Left, Top, Columns, TerminalColumns, TrueColor, out);
        for (const CellChange& change : changes)
            Shown[static_cast<std::size_t>(change.Row) * Columns + change.Column] = change.Cell;
        Screen.Feed(out);
        return out;
    }

    // The first cell the terminal does not show as the picture says, or "".
    std::string Mismatch() {
        for (const std::string& problem : Screen.Problems) return problem;
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < Columns; ++column) {
                const SymbolCell& want = Shown[static_cast<std::size_t>(row) * Columns + column];
                if (want.Glyph == 0) continue;
                const test::AnsiCell& got = Screen.At(Left + column, Top + row);
                Look shown = LookOf(got.Glyph, got.Fg, got.Bg);
                Look wanted = LookOf(want, TrueColor);
                // A colour the glyph does not show does not count.
                if (got.Glyph == Space) shown.Fg = wanted.Fg;
                if (want.Glyph == Space && Coverage(got.Glyph) < 0) wanted.Fg = shown.Fg;
                if (!(shown == wanted))
                    return "cell " + std::to_string(column) + "," + std::to_string(row);
            }
        }
        return "";
    }
};

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Frames of random changes drawn from a few glyphs and colours, in pictures placed
// anywhere in the terminal (up to its last column), in both colour forms: after each
// frame the terminal shows exactly the picture.
TEST(TerminalCells, TheTerminalShowsThePictureAfterEveryFrame) {
    const char32_t glyphs[] = {Space,     Full,    U'\u2580', U'\u2584', U'\u258C', U'\u2598',
                               U'\u259F', 0x1FB13, U'\u2812', U'\u28C0', U'x',      U'\u2800'};
    struct Case {
        int left, top, columns, rows, terminal_columns, terminal_rows;
        bool true_color;
    };
    const Case cases[] = {
        {0, 0, 80, 25, 80, 25, true},
        {0, 0, 80, 25, 80, 25, false},
        {10, 3, 60, 19, 80, 25, true},   // inside a larger terminal
        {20, 0, 40, 12, 60, 12, false},  // against the right edge
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        Rig rig(c.left, c.top, c.columns, c.rows, c.terminal_columns, c.terminal_rows,
                c.true_color);
        const std::vector<int64_t> colors =
            c.true_color ? std::vector<int64_t>{0x000000, 0xFF0000, 0x5555FF, 0xFF4100, 0x2C2C2C}
                         : std::vector<int64_t>{16, 196, 63, 202, 236};
        for (int frame = 0; frame < 40; ++frame) {
            std::vector<CellChange> changes;
            // The first frame draws everything; later ones a few cells or whole runs.
            const int per_cell = frame == 0 ? 1 : (frame % 3 == 0 ? 3 : 20);
            for (int row = 0; row < c.rows; ++row) {
                for (int column = 0; column < c.columns; ++column) {
                    if (random() % per_cell != 0) continue;
                    SymbolCell cell{glyphs[random() % std::size(glyphs)],
                                    colors[random() % colors.size()],
                                    colors[random() % colors.size()]};
                    cell = CanonicalCell(cell, c.true_color);
                    if (cell == rig.Shown[static_cast<std::size_t>(row) * c.columns + column])
                        continue;
                    changes.push_back({row, column, cell});
                }
            }
            rig.Write(changes);
            ASSERT_EQ(rig.Mismatch(), "") << "frame " << frame << " of " << c.columns << "x"
                                          << c.rows << " at " << c.left << "," << c.top;
        }
    }
}

// Cells of two colour pairs taking turns along a row go colour by colour: two colour
// changes, not one per cell.
TEST(TerminalCells, CellsOfOneColourGoTogether) {
    Rig rig(0, 0, 40, 1, 40, 1, true);
    std::vector<CellChange> changes;
    for (int column = 0; column < 40; ++column)
        changes.push_back(
            {0, column, CanonicalCell({U'\u2812', column % 2 ? 0xFF0000 : 0x0000FF, 0}, true)});
    const std::string out = rig.Write(changes);
    EXPECT_EQ(rig.Mismatch(), "");
    EXPECT_EQ(CountOf(out, "m"), 2) << out;
}

// Between two changed cells, the cells that are right already are written again when
// that is shorter than moving past them (two spaces: 2 bytes against 4), and moved
// past when not (two braille glyphs: 6 bytes).
TEST(TerminalCells, CellsOnTheWayAreWrittenAgainWhenThatIsShorter) {
    Rig rig(0, 0, 20, 1, 20, 1, true);
    const int64_t blue = 0x0000FF;
    std::vector<CellChange> first;
    for (int column = 0; column < 20; ++column)
        first.push_back(
            {0, column, column < 10 ? SymbolCell{U'\u2812', blue, 0} : SymbolCell{Space, -1, 0}});
    rig.Write(first);
    const SymbolCell dots{U'\u28C0', blue, 0};
    const std::string out = rig.Write({{0, 2, dots}, {0, 5, dots}, {0, 12, dots}, {0, 15, dots}});
    EXPECT_EQ(rig.Mismatch(), "");
    EXPECT_EQ(rig.Screen.At(3, 0).Writes, 1) << out;
    EXPECT_EQ(rig.Screen.At(13, 0).Writes, 2) << out;
    EXPECT_EQ(CountOf(out, "m"), 0) << out;
}

// A cell of one colour is always a space on it, never a full block in it, even where
// the block would save a colour change: the font's block may fall short of the cell
// and leave the background showing (xterm with DejaVu Sans Mono leaves its bottom
// line), and that may be a colour of the screen before.
TEST(TerminalCells, OneColourIsASpaceNeverAFullBlock) {
    Rig rig(0, 0, 4, 1, 4, 1, true);
    const std::string out = rig.Write({{0, 0, {U'\u2590', 0x0000FF, 0}},
                                       {0, 1, {Space, -1, 0x0000FF}},
                                       {0, 2, {U'\u2590', 0x0000FF, 0}},
                                       {0, 3, {Space, -1, 0}}});
    EXPECT_EQ(rig.Mismatch(), "");
    EXPECT_EQ(CountOf(out, "m"), 3) << out;
    for (int column = 0; column < 4; ++column) EXPECT_NE(rig.Screen.At(column, 0).Glyph, Full);
}

}  // namespace
}  // namespace vyx
