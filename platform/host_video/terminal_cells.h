// Writing the changed cells of a symbols picture with few bytes. A picture of line art
// changes in a few hundred cells per frame, and in true colour one colour change costs
// as much as five glyphs, so the cells are not simply written in reading order: those
// of one pair of colours go together, a glyph that fills its cell with two colours
// (blocks, quadrants, sextants) may be written the other way round when that saves a
// colour change, and cells already showing the right thing are written again where
// that is shorter than moving the cursor past them. Whichever of reading order and
// colour order comes out shorter is sent.
//
// Part of the terminal pictures; runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyx {

// What one cell of the picture shows.
struct SymbolCell {
    char32_t Glyph = 0;       // 0: not known (nothing drawn there yet)
    int64_t Foreground = -1;  // -1 where the glyph shows no foreground (a space)
    int64_t Background = -1;  // -1 where it shows no background
    bool operator==(const SymbolCell&) const = default;
};

// The glyph that covers exactly what this one leaves free (a space and a full block,
// the halves, the quadrants, the sextants), or 0 when there is none: braille dots are
// dots on a ground, not a division of the cell.
char32_t ComplementGlyph(char32_t glyph);

// One form for the cells that look alike: a cell filled with one colour is a space on
// that colour, and a glyph with a complement has the darker of its colours behind it
// (colours are 0xRRGGBB, or xterm indexes when true_color is false).
SymbolCell CanonicalCell(SymbolCell cell, bool true_color);

struct CellChange {
    int Row = 0;  // in the picture
    int Column = 0;
    SymbolCell Cell;  // canonical
};

// The terminal's cursor and colours as the writer last left them, and the writing.
class CellWriter {
  public:
    // Nothing is known of the colours (after the terminal was cleared or reset).
    void ForgetColors() { foreground_ = background_ = -1; }
    // Nothing is known of where the cursor is (something else may have moved it).
    void ForgetCursor() { row_ = column_ = -1; }

    // Appends what makes the terminal show the changes (in reading order) in a
    // picture whose cells showed `shown` (columns x rows, row by row) and whose top
    // left cell is the terminal's (top, left); terminal_columns is the terminal's
    // width.
    void Write(const std::vector<CellChange>& changes, const std::vector<SymbolCell>& shown,
               int left, int top, int columns, int terminal_columns, bool true_color,
               std::string& out);

    struct Pen;  // the writer's working state

  private:
    int row_ = -1;
    int column_ = -1;
    int64_t foreground_ = -1;
    int64_t background_ = -1;
};

}  // namespace vyx
