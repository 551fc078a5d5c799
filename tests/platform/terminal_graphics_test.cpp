// The terminal pictures: which mode a terminal gets, where the picture goes, and what
// a terminal shows after the bytes of a frame (read back through a small model of a
// terminal that knows cursor moves, colours and glyphs).
#include "platform/host_video/terminal_graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/console/text_screen.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/picture_drawer.h"
#include "platform/host_video/render.h"

namespace vyx {
namespace {

TEST(TerminalGraphics, ChoiceAndAnswersGiveTheMode) {
    struct Case {
        TerminalGraphicsChoice choice;
        TerminalAbilities abilities;
        TerminalGraphicsMode mode;
        TerminalColors colors = TerminalColors::TrueColor;
    };
    const TerminalAbilities none{true, false, false};
    const TerminalAbilities sixel{true, true, false};
    const TerminalAbilities both{true, true, true};
    const Case cases[] = {
        {TerminalGraphicsChoice::Auto, {}, TerminalGraphicsMode::Symbols},  // no answer (yet)
        {TerminalGraphicsChoice::Auto,
         {},
         TerminalGraphicsMode::Symbols,
         TerminalColors::Palette256},
        {TerminalGraphicsChoice::Auto, {}, TerminalGraphicsMode::Blocks, TerminalColors::Ansi16},
        {TerminalGraphicsChoice::Symbols, none, TerminalGraphicsMode::Blocks, TerminalColors::None},
        {TerminalGraphicsChoice::Auto, sixel, TerminalGraphicsMode::Sixel, TerminalColors::None},
        {TerminalGraphicsChoice::Auto, none, TerminalGraphicsMode::Symbols},
        {TerminalGraphicsChoice::Auto, sixel, TerminalGraphicsMode::Sixel},
        {TerminalGraphicsChoice::Auto, both, TerminalGraphicsMode::Kitty},
        {TerminalGraphicsChoice::Blocks, both, TerminalGraphicsMode::Blocks},
        {TerminalGraphicsChoice::Symbols, both, TerminalGraphicsMode::Symbols},
        {TerminalGraphicsChoice::Sixel, none, TerminalGraphicsMode::Sixel},
        {TerminalGraphicsChoice::Kitty, none, TerminalGraphicsMode::Kitty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveTerminalGraphics(c.choice, c.abilities, c.colors), c.mode)
            << static_cast<int>(c.choice) << " " << c.abilities.Sixel << c.abilities.Kitty;
    }
}

// Symbols go every 60 ms, or after a heavy picture as long as its bytes take at
// SymbolsBytesPerSecond; the other modes keep their pace whatever they sent.
// A forced mode the terminal does not have is given up with a reason, once the
// terminal has answered without it or has not answered in time.
TEST(TerminalGraphics, AForcedModeTheTerminalLacksIsExplained) {
    TerminalAbilities waiting, gave_up, plain, sixel, kitty;
    gave_up.GaveUp = true;
    plain.Answered = sixel.Answered = kitty.Answered = true;
    sixel.Sixel = true;
    kitty.Kitty = true;
    struct Case {
        TerminalGraphicsChoice choice;
        TerminalAbilities abilities;
        const char* reason;  // what the line says, or "" for none
    };
    const Case cases[] = {
        {TerminalGraphicsChoice::Kitty, waiting, ""},
        {TerminalGraphicsChoice::Kitty, kitty, ""},
        {TerminalGraphicsChoice::Kitty, sixel, "does not answer the kitty graphics query"},
        {TerminalGraphicsChoice::Kitty, gave_up, "does not answer its queries"},
        {TerminalGraphicsChoice::Sixel, sixel, ""},
        {TerminalGraphicsChoice::Sixel, plain, "does not offer sixels"},
        {TerminalGraphicsChoice::Auto, plain, ""},
        {TerminalGraphicsChoice::Symbols, gave_up, ""},
    };
    for (const Case& c : cases) {
        const std::string line = MissingGraphics(c.choice, c.abilities);
        if (*c.reason == '\0') {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_NE(line.find(c.reason), std::string::npos) << line;
            EXPECT_EQ(line.find("--terminal-graphics="), 0u) << line;
        }
    }
}

TEST(TerminalGraphics, PicturesArePacedByModeAndBytes) {
    struct Case {
        TerminalGraphicsMode mode;
        std::size_t bytes;
        int interval_ms;
    };
    const Case cases[] = {
        {TerminalGraphicsMode::Symbols, 0, 60},
        {TerminalGraphicsMode::Symbols, SymbolsBytesPerSecond * 60 / 1000, 60},
        {TerminalGraphicsMode::Symbols, SymbolsBytesPerSecond / 10, 100},
        {TerminalGraphicsMode::Symbols, SymbolsBytesPerSecond, 1000},
        {TerminalGraphicsMode::Sixel, 100000, 100},
        {TerminalGraphicsMode::Kitty, 0, 100},
        {TerminalGraphicsMode::Blocks, 100000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalFrameIntervalMs(c.mode, c.bytes), c.interval_ms)
            << TerminalGraphicsName(c.mode) << " after " << c.bytes << " bytes";
    }
}

TEST(TerminalGraphics, PictureCoversTheTextScreensAreaOrFourThreeInBlocks) {
    struct Case {
        TerminalGraphicsMode mode;
        int columns, rows;
        PictureCells cells;
    };
    const Case cases[] = {
        {TerminalGraphicsMode::Symbols, 80, 25, {0, 0, 80, 25}},
        {TerminalGraphicsMode::Symbols, 100, 25, {10, 0, 80, 25}},
        {TerminalGraphicsMode::Symbols, 80, 40, {0, 7, 80, 25}},
        {TerminalGraphicsMode::Kitty, 160, 50, {0, 0, 160, 50}},
        {TerminalGraphicsMode::Sixel, 160, 50, {2, 0, 156, 49}},  // off the last row
        {TerminalGraphicsMode::Kitty, 40, 24, {0, 6, 40, 12}},
        {TerminalGraphicsMode::Blocks, 80, 25, {7, 0, 66, 25}},
        {TerminalGraphicsMode::Blocks, 40, 40, {0, 0, 40, 15}},
        {TerminalGraphicsMode::Symbols, 0, 25, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureCells got = PictureCellsFor(c.mode, c.columns, c.rows);
        EXPECT_EQ(got.Left, c.cells.Left) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.Top, c.cells.Top) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.Columns, c.cells.Columns) << c.columns << "x" << c.rows;
        EXPECT_EQ(got.Rows, c.cells.Rows) << c.columns << "x" << c.rows;
    }
}

// What a terminal shows: per cell the glyph and its colours (foreground only counts
// where the glyph has ink). Knows CUP, CUU, CUD, CUF, CUB, SGR with 38/48 colours and
// 0, and UTF-8.
struct Terminal {
    struct Cell {
        char32_t Glyph = ' ';
        long Foreground = -1;
        long Background = -1;
    };
    int Columns, Rows;
    std::vector<Cell> Cells;
    int Glyphs = 0;  // glyphs written by the last Feed
    explicit Terminal(int columns = 80, int rows = 25)
        : Columns(columns), Rows(rows), Cells(static_cast<std::size_t>(columns) * rows) {}

    Cell& At(int column, int row) {
        return Cells[static_cast<std::size_t>(row) * Columns + column];
    }

    void Feed(const std::string& bytes) {
        Glyphs = 0;
        std::size_t i = 0;
        while (i < bytes.size()) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                std::vector<long> params(1, 0);
                while (j < bytes.size() &&
                       (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
                    if (bytes[j] == ';')
                        params.push_back(0);
                    else
                        params.back() = params.back() * 10 + (bytes[j] - '0');
                    ++j;
                }
                ASSERT_LT(j, bytes.size());
                Control(bytes[j], params);
                i = j + 1;
                continue;
            }
            ASSERT_NE(b, 0x1b) << "unexpected escape at " << i;
            char32_t c = b;
            int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            c = extra == 0 ? b : (b & (0x3F >> extra));
            for (int k = 1; k <= extra; ++k)
                c = c << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            i += static_cast<std::size_t>(extra) + 1;
            ASSERT_TRUE(column_ < Columns && row_ < Rows) << "glyph outside the screen";
            // A colour only counts where the glyph shows it.
            At(column_, row_) = {c, c == ' ' ? -1 : foreground_, c == 0x2588 ? -1 : background_};
            ++column_;
            ++Glyphs;
        }
    }

    std::string RowText(int row) {
        std::string text;
        for (int column = 0; column < Columns; ++column) {
            char32_t c = At(column, row).Glyph;
            text += c < 0x80 ? static_cast<char>(c) : '#';
        }
        return text;
    }

  private:
    void Control(char final_byte, const std::vector<long>& p) {
        const int n = p[0] == 0 ? 1 : static_cast<int>(p[0]);
        if (final_byte == 'H') {
            row_ = n - 1;
            column_ = static_cast<int>(p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
        } else if (final_byte >= 'A' && final_byte <= 'D') {
            column_ = std::min(column_, Columns - 1);  // from a glyph in the last column
            if (final_byte == 'A') row_ -= n;
            if (final_byte == 'B') row_ += n;
            if (final_byte == 'C') column_ += n;
            if (final_byte == 'D') column_ -= n;
        } else if (final_byte == 'm') {
            for (std::size_t k = 0; k < p.size(); ++k) {
                if (p[k] == 0) {
                    foreground_ = background_ = -1;
                    continue;
                }
                if (p[k] != 38 && p[k] != 48) continue;
                long& target = p[k] == 38 ? foreground_ : background_;
                if (k + 4 < p.size() && p[k + 1] == 2) {
                    target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                    k += 4;
                } else if (k + 2 < p.size() && p[k + 1] == 5) {
                    target = p[k + 2];
                    k += 2;
                }
            }
        }
    }
    int row_ = 0;
    int column_ = 0;
    long foreground_ = -1;
    long background_ = -1;
};

// A mode 13h screen with the default palette, and the picture drawn from it.
struct Rig {
    TextScreen Text;
    VgaScreen Vga{Text};
    TerminalSurface Surface;
    Rig() { Vga.SetMode(GraphicsMode); }

    std::string Draw(TerminalPicture& picture) {
        std::string out;
        picture.Draw(Vga.Pixels.data(), PaletteRgb(Vga), Surface, out);
        return out;
    }
    void Line(int x0, int y0, int x1, int y1, uint8_t color) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Vga.Pixels[static_cast<std::size_t>(y) * GraphicsWidth + x] = color;
    }
    long Rgb(uint8_t color) { return static_cast<long>(PaletteRgb(Vga)[color]); }
};

// One-pixel lines, as the scope's trace and frame are, must light every cell they
// cross, in their own colour rather than a blend with the black around them.
TEST(TerminalGraphics, SymbolsKeepOnePixelLinesContinuousAndBright) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"horizontal, top pixel of a cell row", 0, 96, 319, 96},
        {"horizontal, odd row", 0, 35, 319, 35},
        {"vertical, last pixel of a cell column", 31, 0, 31, 199},
        {"vertical, odd column", 288, 0, 288, 199},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Line(c.x0, c.y0, c.x1, c.y1, 14);
        TerminalPicture picture(TerminalGraphicsMode::Symbols);
        Terminal terminal;
        terminal.Feed(rig.Draw(picture));
        int lit = 0;
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                const Terminal::Cell& cell = terminal.At(column, row);
                bool on_line = (c.y0 == c.y1) ? row == c.y0 / 8 : column == c.x0 / 4;
                bool shows_yellow = (cell.Glyph != ' ' && cell.Foreground == rig.Rgb(14)) ||
                                    cell.Background == rig.Rgb(14);
                EXPECT_EQ(shows_yellow, on_line) << c.name << " at " << column << "," << row;
                lit += shows_yellow;
            }
        }
        EXPECT_EQ(lit, c.y0 == c.y1 ? 80 : 25) << c.name;
    }
}

// Text is read as characters, but the codes the program says it draws lines with stay
// dots; a program may also say it has no text to read.
TEST(TerminalGraphics, SymbolsShowTextAsCharactersButLinesAsLines) {
    Rig rig;
    rig.Vga.WriteString(3, 14, 12, "-=VYXPLAY=-");
    rig.Vga.WriteString(21, 15, 3, "scope mode");
    rig.Line(32, 164, 287, 164, 1);  // the glyph of a box-drawing line where it crosses a cell
    struct Case {
        const char* name;
        PictureTuning tuning;
        bool text_read;
        bool line_read;
    };
    PictureTuning line_art;
    line_art.LineArtFirst = 0xB0;
    line_art.LineArtLast = 0xDF;
    PictureTuning no_text;
    no_text.ReadText = false;
    const Case cases[] = {{"line art told", line_art, true, false},
                          {"nothing told", PictureTuning{}, true, true},
                          {"no text", no_text, false, false}};
    for (const Case& c : cases) {
        TerminalPicture picture(TerminalGraphicsMode::Symbols);
        picture.SetTuning(c.tuning);
        Terminal terminal;
        terminal.Feed(rig.Draw(picture));
        EXPECT_EQ(terminal.RowText(3).substr(28, 22) == "- = V Y X P L A Y = - ", c.text_read)
            << c.name << ": " << terminal.RowText(3);
        EXPECT_EQ(terminal.RowText(21).substr(30, 20) == "s c o p e   m o d e ", c.text_read)
            << c.name;
        if (c.text_read) EXPECT_EQ(terminal.At(32, 3).Foreground, rig.Rgb(12)) << c.name;
        EXPECT_EQ(terminal.RowText(20).find_first_not_of('#', 8) == 72u, !c.line_read)
            << c.name << ": " << terminal.RowText(20);
    }
}

TEST(TerminalGraphics, OnlyWhatChangedIsSentAgain) {
    for (TerminalGraphicsMode mode :
         {TerminalGraphicsMode::Symbols, TerminalGraphicsMode::Blocks}) {
        Rig rig;
        rig.Line(0, 100, 319, 100, 15);
        TerminalPicture picture(mode);
        Terminal terminal;
        terminal.Feed(rig.Draw(picture));
        EXPECT_GT(terminal.Glyphs, 1000)
            << TerminalGraphicsName(mode);  // the whole picture, black included
        EXPECT_EQ(rig.Draw(picture), "") << TerminalGraphicsName(mode);
        rig.Line(200, 50, 200, 50, 15);
        terminal.Feed(rig.Draw(picture));
        EXPECT_EQ(terminal.Glyphs, 1) << TerminalGraphicsName(mode);
        rig.Line(200, 50, 200, 50, 0);
        terminal.Feed(rig.Draw(picture));
        EXPECT_EQ(terminal.Glyphs, 1) << TerminalGraphicsName(mode);
        // After the terminal was cleared, everything again.
        std::string clear;
        picture.Clear(clear);
        EXPECT_EQ(clear, "");
        terminal.Feed(rig.Draw(picture));
        EXPECT_GT(terminal.Glyphs, 1000) << TerminalGraphicsName(mode);
    }
}

// One screen after another leaves nothing of the first, also when the second one
// loads another palette (as the fireworks do) and shows black where the first had
// its lines.
TEST(TerminalGraphics, SymbolsLeaveNothingOfThePreviousScreen) {
    for (int columns : {80, 132, 160}) {
        Rig rig;
        rig.Surface.Columns = columns;
        rig.Surface.Rows = columns * 25 / 80;
        rig.Line(31, 35, 288, 35, 1);
        rig.Line(31, 35, 31, 164, 9);
        rig.Line(40, 100, 280, 100, 40);
        rig.Vga.WriteString(3, 14, 12, "-=VYXPLAY=-");
        TerminalPicture picture(TerminalGraphicsMode::Symbols);
        Terminal terminal(rig.Surface.Columns, rig.Surface.Rows);
        terminal.Feed(rig.Draw(picture));
        std::fill(rig.Vga.Pixels.begin(), rig.Vga.Pixels.end(), 0);
        for (int entry = 0; entry < 256; ++entry) {
            rig.Vga.OutPort(vga_port::WriteIndex, static_cast<uint8_t>(entry));
            for (int k = 0; k < 3; ++k)
                rig.Vga.OutPort(vga_port::Data, static_cast<uint8_t>(entry % 32 * 2));
        }
        terminal.Feed(rig.Draw(picture));
        int left = 0;
        for (const Terminal::Cell& cell : terminal.Cells)
            left += (cell.Glyph != ' ' && cell.Foreground > 0) || cell.Background > 0;
        EXPECT_EQ(left, 0) << columns << " columns";
    }
}

TEST(TerminalGraphics, ColoursFollowTheTerminalsDepth) {
    for (bool true_color : {true, false}) {
        for (TerminalGraphicsMode mode :
             {TerminalGraphicsMode::Symbols, TerminalGraphicsMode::Blocks}) {
            Rig rig;
            rig.Surface.Colors =
                true_color ? TerminalColors::TrueColor : TerminalColors::Palette256;
            rig.Line(0, 0, 319, 199, 40);
            TerminalPicture picture(mode);
            std::string out = rig.Draw(picture);
            EXPECT_EQ(out.find("8;2;") != std::string::npos, true_color)
                << TerminalGraphicsName(mode);
            EXPECT_EQ(out.find("8;5;") != std::string::npos, !true_color)
                << TerminalGraphicsName(mode);
        }
    }
}

// With 16 colours, or none (NO_COLOR), blocks use the nearest text colours, or
// bold and reverse video, as the text screen does there.
TEST(TerminalGraphics, BlocksWithFewColours) {
    struct Case {
        TerminalColors colors;
        std::string start;
    };
    const Case cases[] = {
        {TerminalColors::Ansi16, "\x1b[1;8H\x1b[0;31;40m\xe2\x96\x80"},  // red on black
        {TerminalColors::None, "\x1b[1;8H\x1b[0m\xe2\x96\x80"},          // dark on black: plain
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Surface.Colors = c.colors;
        rig.Line(0, 0, 319, 3, 40);  // full red over the top half of the first cell row
        TerminalPicture picture(TerminalGraphicsMode::Blocks);
        std::string out = rig.Draw(picture);
        EXPECT_EQ(out.substr(0, c.start.size()), c.start);
        EXPECT_EQ(out.find("38;"), std::string::npos);
        EXPECT_EQ(out.find("48;"), std::string::npos);
    }
    EXPECT_TRUE(TerminalDrawsSextants("xterm-kitty", nullptr));
    EXPECT_TRUE(TerminalDrawsSextants("xterm-256color", "WezTerm"));
    EXPECT_FALSE(TerminalDrawsSextants("xterm-256color", nullptr));
    EXPECT_FALSE(TerminalDrawsSextants(nullptr, nullptr));
}

// Blocks are the half-block picture the terminal back end has always drawn: the
// 4:3 area, the upper half block with the top pixel as foreground.
TEST(TerminalGraphics, BlocksAreTheHalfBlockPicture) {
    Rig rig;
    rig.Line(0, 0, 319, 3, 15);  // the top cell row's upper pixels white
    TerminalPicture picture(TerminalGraphicsMode::Blocks);
    std::string out = rig.Draw(picture);
    const std::string start =
        "\x1b[1;8H\x1b[0;38;2;255;255;255;48;2;0;0;0m\xe2\x96\x80\xe2\x96\x80";
    EXPECT_EQ(out.substr(0, start.size()), start);
    Terminal terminal;
    terminal.Feed(out);
    EXPECT_EQ(terminal.Glyphs, 66 * 25);
}

// Pixel modes send tiles of whole cells, and only the tiles that changed; kitty
// tiles keep their image ids, so a tile sent again replaces its image.
TEST(TerminalGraphics, PixelModesSendChangedTilesOnly) {
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // 40x12 cells of 8x16 pixels (and the last row that sixels leave free): the
    // picture takes 38x12 cells from column 1. Sixel tiles are 8 cells across and
    // three cell rows down (48 pixels, a multiple of six): 5 x 4 tiles, and tiles that
    // changed side by side go as one image, so a whole picture is 4. Kitty tiles
    // are 8 cells across and two down, of 9x17 picture pixels per cell: 5 x 6 tiles.
    // Pixel (100, 100) is in cell column 11 (the second tile across, from column 8)
    // and cell row 6 (sixel tile row 2, kitty tile row 3, both from cell row 6).
    struct Case {
        TerminalGraphicsMode mode;
        const char* begin;  // how one tile's image starts
        int tiles;
        const char* changed_tile;
    };
    const Case cases[] = {{TerminalGraphicsMode::Sixel, "\x1bP", 4, "\x1bP"},
                          {TerminalGraphicsMode::Kitty, "\x1b_Ga=T,", 5 * 6, "i=1016,q=2,"}};
    for (const Case& c : cases) {
        Rig rig;
        rig.Surface.Columns = 40;
        rig.Surface.Rows = c.mode == TerminalGraphicsMode::Sixel ? 13 : 12;
        rig.Surface.CellWidthPx = 8;
        rig.Surface.CellHeightPx = 16;
        TerminalPicture picture(c.mode);
        std::string first = rig.Draw(picture);
        EXPECT_EQ(count(first, c.begin), c.tiles) << TerminalGraphicsName(c.mode);
        EXPECT_EQ(rig.Draw(picture), "");
        rig.Line(100, 100, 100, 100, 15);
        std::string second = rig.Draw(picture);
        EXPECT_EQ(count(second, c.begin), 1) << TerminalGraphicsName(c.mode);
        EXPECT_EQ(second.substr(0, 7), "\x1b[7;10H") << TerminalGraphicsName(c.mode);
        EXPECT_NE(second.find(c.changed_tile), std::string::npos) << second.substr(0, 80);
        std::string clear;
        picture.Clear(clear);
        EXPECT_EQ(clear, c.mode == TerminalGraphicsMode::Kitty ? "\x1b_Ga=d,d=A,q=2\x1b\\" : "");
    }
}

}  // namespace
}  // namespace vyx

namespace vyx {
namespace {

// The pixels a sixel terminal shows after the bytes it was sent: cursor positions
// (CUP) place each image at the top left of a cell, and images are decoded as a
// terminal decodes them, bands of six rows and colours given in percent.
class SixelTerminal {
  public:
    SixelTerminal(int columns, int rows, int cell_width, int cell_height)
        : width_(columns * cell_width),
          height_(rows * cell_height),
          cell_width_(cell_width),
          cell_height_(cell_height),
          pixels_(static_cast<std::size_t>(width_) * height_, 0) {}

    void Feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes.compare(i, 2, "\x1b[") == 0) {
                std::size_t end = i + 2;
                while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end])))
                    ++end;
                if (bytes[end] == 'H') {
                    int row = 1, column = 1;
                    std::sscanf(bytes.c_str() + i + 2, "%d;%d", &row, &column);
                    row_ = row - 1;
                    column_ = column - 1;
                }
                i = end + 1;
            } else if (bytes.compare(i, 2, "\x1bP") == 0) {
                const std::size_t end = bytes.find("\x1b\\", i);
                ASSERT_NE(end, std::string::npos);
                Image(bytes.substr(i + 2, end - i - 2));
                i = end + 2;
            } else {
                ++i;
            }
        }
    }

    uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    int WidestImage = 0;
    int MostRegisters = 0;

  private:
    void Image(const std::string& body) {
        std::size_t i = body.find('q') + 1;
        std::map<int, uint32_t> colors;
        int x0 = column_ * cell_width_, y = row_ * cell_height_;
        int x = x0, color = 0, width = 0;
        auto number = [&] {
            int value = 0;
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i])))
                value = value * 10 + (body[i++] - '0');
            return value;
        };
        uint32_t ink = 0;
        auto paint = [&](int sixel, int count) {
            for (int bit = 0; bit < 6; ++bit) {
                if (!(sixel >> bit & 1) || y + bit >= height_) continue;
                uint32_t* line = &pixels_[static_cast<std::size_t>(y + bit) * width_];
                std::fill(line + std::min(x, width_), line + std::min(x + count, width_), ink);
            }
            x += count;
            width = std::max(width, x - x0);
        };
        while (i < body.size()) {
            const char c = body[i];
            if (c == '"') {  // raster attributes
                ++i;
                for (int k = 0; k < 4; ++k, ++i) number();
                --i;
            } else if (c == '#') {
                ++i;
                color = number();
                if (i < body.size() && body[i] == ';') {
                    ++i;
                    number();  // 2: RGB
                    uint32_t rgb = 0;
                    for (int k = 0; k < 3; ++k) {
                        ++i;
                        rgb = rgb << 8 | static_cast<uint32_t>((number() * 255 + 50) / 100);
                    }
                    colors[color] = rgb;
                    MostRegisters = std::max(MostRegisters, static_cast<int>(colors.size()));
                }
                ink = colors[color];
            } else if (c == '!') {
                ++i;
                const int count = number();
                paint(body[i++] - 63, count);
            } else if (c == '$') {
                x = x0;
                ++i;
            } else if (c == '-') {
                x = x0;
                y += 6;
                ++i;
            } else {
                if (c >= 63 && c <= 126) paint(c - 63, 1);
                ++i;
            }
        }
        WidestImage = std::max(WidestImage, width);
    }

    int width_, height_, cell_width_, cell_height_;
    int row_ = 0, column_ = 0;
    std::vector<uint32_t> pixels_;
};

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)) > 2)
            return false;
    }
    return true;
}

// A busy picture: a frame, a trace, text and a band of many colours.
void Scene(Rig& rig, int variant) {
    std::fill(rig.Vga.Pixels.begin(), rig.Vga.Pixels.end(), 0);
    rig.Line(31, 35, 288, 35, static_cast<uint8_t>(1 + variant));
    rig.Line(31, 164, 288, 164, static_cast<uint8_t>(1 + variant));
    rig.Line(31, 35, 31, 164, static_cast<uint8_t>(9 + variant));
    for (int x = 32; x < 288; ++x) {
        const int y = 100 + static_cast<int>(30 * std::sin((x + variant * 40) / 9.0));
        rig.Line(x, y, x, y, 14);
    }
    rig.Vga.WriteString(variant ? 20 : 3, 14, 12, variant ? "waveform" : "-=VYXPLAY=-");
    for (int x = 0; x < 320; ++x) rig.Line(x, 190, x, 199, static_cast<uint8_t>(32 + x / 10));
}

// The terminal shows the picture pixel for pixel as the scaling has it, whatever the
// terminal's size and cells, and after a second picture nothing of the first; no
// image is wider than xterm takes by default.
TEST(TerminalGraphics, SixelsShowThePictureAtEverySize) {
    struct Case {
        int columns, rows, cell_width, cell_height;
    };
    const Case cases[] = {{80, 25, 8, 16}, {132, 43, 8, 17}, {160, 50, 8, 17},
                          {300, 100, 6, 13}, {40, 13, 7, 13}, {20, 8, 6, 13}};
    for (const Case& c : cases) {
        Rig rig;
        rig.Surface.Columns = c.columns;
        rig.Surface.Rows = c.rows;
        rig.Surface.CellWidthPx = c.cell_width;
        rig.Surface.CellHeightPx = c.cell_height;
        TerminalPicture picture(TerminalGraphicsMode::Sixel);
        SixelTerminal terminal(c.columns, c.rows, c.cell_width, c.cell_height);
        const PictureCells cells = PictureCellsFor(TerminalGraphicsMode::Sixel, c.columns, c.rows);
        const int width = cells.Columns * c.cell_width;
        const int height = cells.Rows * c.cell_height / 6 * 6;
        for (int variant : {0, 1}) {
            Scene(rig, variant);
            terminal.Feed(rig.Draw(picture));
            const AxisBoxes across = MakeAxisBoxes(GraphicsWidth, width);
            const AxisBoxes down = MakeAxisBoxes(GraphicsHeight, height);
            std::vector<uint8_t> expected;
            const std::array<uint32_t, 256> palette = PaletteRgb(rig.Vga);
            ScaleBrightest(rig.Vga.Pixels.data(), palette, across, down, expected);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t want = palette[expected[static_cast<std::size_t>(y) * width + x]];
                    const uint32_t got =
                        terminal.At(cells.Left * c.cell_width + x, cells.Top * c.cell_height + y);
                    if (!Near(got, want) && wrong++ < 3)
                        ADD_FAILURE() << c.columns << "x" << c.rows << " picture " << variant
                                      << " at " << x << "," << y << ": " << std::hex << got
                                      << " for " << want;
                }
            }
            EXPECT_EQ(wrong, 0) << c.columns << "x" << c.rows << " picture " << variant;
        }
        EXPECT_LE(terminal.WidestImage, 1000) << c.columns << "x" << c.rows;
    }
}

// A terminal with few colour registers gets images of no more colours than it has.
TEST(TerminalGraphics, SixelImagesKeepToTheTerminalsRegisters) {
    Rig rig;
    rig.Surface.CellWidthPx = 8;
    rig.Surface.CellHeightPx = 16;
    rig.Surface.SixelRegisters = 16;
    for (int x = 0; x < 320; ++x) rig.Line(x, 0, x, 199, static_cast<uint8_t>(x / 4));
    TerminalPicture picture(TerminalGraphicsMode::Sixel);
    SixelTerminal terminal(80, 25, 8, 16);
    terminal.Feed(rig.Draw(picture));
    EXPECT_LE(terminal.MostRegisters, 16);
    EXPECT_GT(terminal.MostRegisters, 8);
}

}  // namespace
}  // namespace vyx
