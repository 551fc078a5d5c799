// Writing changed symbol cells: two plans (reading order, and colour by colour) are
// written out in full and the shorter one is sent; both leave the terminal showing the
// same cells. Cursor moves are the shortest of the VT100 moves (CUP, CUU, CUD, CUF,
// CUB), and a colour change sends only the colour that differs.
#include "platform/host_video/terminal_cells.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/console/fonts.h"
#include "platform/host_video/terminal_caps.h"
#include "platform/host_video/terminal_graphics.h"

namespace vyx {

namespace {

constexpr char32_t Space = ' ';
constexpr char32_t FullBlock = 0x2588;
constexpr char32_t FirstSextant = 0x1FB00;
constexpr char32_t LastSextant = 0x1FB3B;
// The two sextant patterns that are half blocks and have no sextant of their own.
constexpr int SextantLeftHalf = 0b010101;
constexpr int SextantRightHalf = 0b101010;
constexpr int SextantAll = 0b111111;

// The quadrant glyphs by the quarters they cover: 1 top left, 2 top right,
// 4 bottom left, 8 bottom right.
constexpr std::array<char32_t, 16> Quadrants = {Space,  0x2598, 0x259D, 0x2580,   0x2596, 0x258C,
                                                0x259E, 0x259B, 0x2597, 0x259A,   0x2590, 0x259C,
                                                0x2584, 0x2599, 0x259F, FullBlock};

// The sixths a glyph covers (1 top left, 2 top right, 4 middle left, ... 32 bottom
// right), for the sextants and the glyphs sextant pictures share with quadrants.
int SextantBits(char32_t glyph) {
    if (glyph >= FirstSextant && glyph <= LastSextant) {
        int bits = static_cast<int>(glyph - FirstSextant) + 1;
        if (bits >= SextantLeftHalf) ++bits;
        if (bits >= SextantRightHalf) ++bits;
        return bits;
    }
    return -1;
}

char32_t SextantGlyph(int bits) {
    switch (bits) {
        case 0:
            return Space;
        case SextantAll:
            return FullBlock;
        case SextantLeftHalf:
            return Quadrants[5];
        case SextantRightHalf:
            return Quadrants[10];
        default:
            break;
    }
    int index = bits - 1;
    if (bits > SextantRightHalf) --index;
    if (bits > SextantLeftHalf) --index;
    return FirstSextant + static_cast<char32_t>(index);
}

int Brightness(int64_t color, bool true_color) {
    const uint32_t rgb =
        true_color ? static_cast<uint32_t>(color) : Xterm256Rgb(static_cast<int>(color));
    return 2 * static_cast<int>(rgb >> 16 & 255) + 5 * static_cast<int>(rgb >> 8 & 255) +
           static_cast<int>(rgb & 255);
}

int Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

int Digits(int value) {
    int n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

// A relative move of n cells: CSI n final, the 1 left out.
void AppendStep(std::string& out, int n, char final_byte) {
    out += "\x1b[";
    if (n > 1) AppendNumber(out, n);
    out += final_byte;
}

int StepLength(int n) {
    return n == 0 ? 0 : 3 + (n > 1 ? Digits(n) : 0);
}

int PositionLength(int row, int column) {
    return 3 + Digits(row + 1) + (column > 0 ? 1 + Digits(column + 1) : 0);
}

void AppendPosition(std::string& out, int row, int column) {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    if (column > 0) {
        out += ';';
        AppendNumber(out, column + 1);
    }
    out += 'H';
}

int ColorLength(int64_t color, bool true_color) {
    if (!true_color) return 5 + Digits(static_cast<int>(color));  // 38;5;N
    return 8 + Digits(static_cast<int>(color >> 16 & 255)) +      // 38;2;R;G;B
           Digits(static_cast<int>(color >> 8 & 255)) + Digits(static_cast<int>(color & 255));
}

// A cell as it may be written: the glyph and the colours the terminal must have.
struct Form {
    char32_t Glyph;
    int64_t Foreground;
    int64_t Background;
};

// The ways of writing a canonical cell: as it is and, where the glyph has a
// complement, the other way round. A cell of one colour is always a space on it: a
// full block in that colour would leave the background showing wherever the font's
// block falls short of the cell (xterm's DejaVu Sans Mono leaves its bottom line).
int FormsOf(const SymbolCell& cell, std::array<Form, 2>& forms) {
    forms[0] = {cell.Glyph, cell.Foreground, cell.Background};
    if (cell.Glyph == Space) return 1;
    const char32_t complement = ComplementGlyph(cell.Glyph);
    if (complement == 0) return 1;
    forms[1] = {complement, cell.Background, cell.Foreground};
    return 2;
}

}  // namespace

char32_t ComplementGlyph(char32_t glyph) {
    for (int bits = 0; bits < 16; ++bits) {
        if (Quadrants[static_cast<std::size_t>(bits)] == glyph)
            return Quadrants[static_cast<std::size_t>(15 - bits)];
    }
    const int sextant = SextantBits(glyph);
    if (sextant >= 0) return SextantGlyph(SextantAll - sextant);
    return 0;
}

SymbolCell CanonicalCell(SymbolCell cell, bool true_color) {
    if (cell.Glyph == FullBlock) return {Space, -1, cell.Foreground};
    if (cell.Glyph == Space || (cell.Foreground >= 0 && cell.Foreground == cell.Background))
        return {Space, -1, cell.Background};
    const char32_t complement = ComplementGlyph(cell.Glyph);
    if (complement == 0 || cell.Foreground < 0 || cell.Background < 0) return cell;
    const int fore = Brightness(cell.Foreground, true_color);
    const int back = Brightness(cell.Background, true_color);
    if (fore < back || (fore == back && cell.Foreground < cell.Background))
        return {complement, cell.Background, cell.Foreground};
    return cell;
}

// One plan being written: the cursor and colours it leaves, what the picture's cells
// show as it goes, and which changes are still to come.
struct CellWriter::Pen {
    int Row;
    int Column;
    int64_t Foreground;
    int64_t Background;
    std::string Out;
    std::vector<SymbolCell> Now;
    std::vector<char> Pending;
    int Left, Top, Columns, TerminalColumns;
    bool TrueColor;

    int ColorsLength(const Form& form) const {
        const bool fore = form.Foreground >= 0 && form.Foreground != Foreground;
        const bool back = form.Background >= 0 && form.Background != Background;
        if (!fore && !back) return 0;
        return 3 + (fore ? ColorLength(form.Foreground, TrueColor) : 0) +
               (back ? ColorLength(form.Background, TrueColor) : 0) + (fore && back ? 1 : 0);
    }

    // The form of the cell that costs least from the colours the terminal has.
    Form Cheapest(const SymbolCell& cell, int* cost) const {
        std::array<Form, 2> forms;
        const int n = FormsOf(cell, forms);
        int best = 0;
        int best_cost = ColorsLength(forms[0]) + Utf8Length(forms[0].Glyph);
        for (int k = 1; k < n; ++k) {
            const int c = ColorsLength(forms[static_cast<std::size_t>(k)]) +
                          Utf8Length(forms[static_cast<std::size_t>(k)].Glyph);
            if (c < best_cost) {
                best = k;
                best_cost = c;
            }
        }
        if (cost) *cost = best_cost;
        return forms[static_cast<std::size_t>(best)];
    }

    int MoveLength(int row, int column) const {
        if (row == Row && column == Column) return 0;
        int best = PositionLength(row, column);
        if (Row < 0 || Column < 0) return best;
        return std::min(best,
                        StepLength(std::abs(row - Row)) + StepLength(std::abs(column - Column)));
    }

    void Move(int row, int column) {
        const int length = MoveLength(row, column);
        if (length == 0) return;
        if (Row >= 0 && Column >= 0 &&
            length == StepLength(std::abs(row - Row)) + StepLength(std::abs(column - Column))) {
            if (row != Row) AppendStep(Out, std::abs(row - Row), row > Row ? 'B' : 'A');
            if (column != Column)
                AppendStep(Out, std::abs(column - Column), column > Column ? 'C' : 'D');
        } else {
            AppendPosition(Out, row, column);
        }
        Row = row;
        Column = column;
    }

    void Put(const Form& form) {
        const bool fore = form.Foreground >= 0 && form.Foreground != Foreground;
        const bool back = form.Background >= 0 && form.Background != Background;
        if (fore || back) {
            Out += "\x1b[";
            if (fore) AppendColor(Out, form.Foreground, true, TrueColor);
            if (fore && back) Out += ';';
            if (back) AppendColor(Out, form.Background, false, TrueColor);
            Out += 'm';
            if (fore) Foreground = form.Foreground;
            if (back) Background = form.Background;
        }
        AppendUtf8(Out, form.Glyph);
        // A glyph in the last column leaves the cursor waiting to wrap, which
        // terminals treat differently; the next move is an absolute one.
        if (++Column >= TerminalColumns) Column = Row = -1;
    }

    // The cell's index in Now, or -1 outside the picture.
    int IndexOf(int row, int column) const {
        const int r = row - Top, c = column - Left;
        if (r < 0 || c < 0 || c >= Columns ||
            static_cast<std::size_t>(r) * Columns + c >= Now.size())
            return -1;
        return r * Columns + c;
    }

    // Goes to the cell, writing again what the cells on the way show where that is
    // shorter than a move and needs no colour change.
    void GoTo(int row, int column) {
        if (row == Row && Column >= 0 && column > Column) {
            const int move = MoveLength(row, column);
            int fill = 0;
            for (int c = Column; c < column && fill <= move; ++c) {
                const int at = IndexOf(row, c);
                if (at < 0 || Pending[static_cast<std::size_t>(at)] ||
                    Now[static_cast<std::size_t>(at)].Glyph == 0) {
                    fill = move + 1;
                    break;
                }
                int cost = 0;
                const Form form = Cheapest(Now[static_cast<std::size_t>(at)], &cost);
                if (ColorsLength(form) != 0) {
                    fill = move + 1;
                    break;
                }
                fill += cost;
            }
            if (fill <= move) {
                for (int c = Column; c < column; ++c)
                    Put(Cheapest(Now[static_cast<std::size_t>(IndexOf(row, c))], nullptr));
                return;
            }
        }
        Move(row, column);
    }

    void Write(const CellChange& change) {
        const int row = Top + change.Row, column = Left + change.Column;
        GoTo(row, column);
        Put(Cheapest(change.Cell, nullptr));
        const std::size_t at = static_cast<std::size_t>(change.Row) * Columns + change.Column;
        Now[at] = change.Cell;
        Pending[at] = 0;
    }
};

void CellWriter::Write(const std::vector<CellChange>& changes, const std::vector<SymbolCell>& shown,
                       int left, int top, int columns, int terminal_columns, bool true_color,
                       std::string& out) {
    if (changes.empty()) return;
    Pen start{row_, column_, foreground_, background_,      {},        shown, {},
              left, top,     columns,     terminal_columns, true_color};
    start.Pending.assign(shown.size(), 0);
    for (const CellChange& change : changes)
        start.Pending[static_cast<std::size_t>(change.Row) * columns + change.Column] = 1;

    Pen reading = start;
    for (const CellChange& change : changes) reading.Write(change);

    // Colour by colour: the cells of one pair of colours together, a space joining a
    // pair with its colour behind, or in front as a full block.
    std::map<std::pair<int64_t, int64_t>, std::vector<int>> pairs;
    for (int k = 0; k < static_cast<int>(changes.size()); ++k) {
        const SymbolCell& cell = changes[static_cast<std::size_t>(k)].Cell;
        if (cell.Foreground >= 0) pairs[{cell.Foreground, cell.Background}].push_back(k);
    }
    for (int k = 0; k < static_cast<int>(changes.size()); ++k) {
        const SymbolCell& cell = changes[static_cast<std::size_t>(k)].Cell;
        if (cell.Foreground >= 0) continue;
        std::vector<int>* home = nullptr;
        for (auto& [colors, members] : pairs) {
            if (colors.second == cell.Background && (!home || members.size() > home->size()))
                home = &members;
        }
        for (auto& [colors, members] : pairs) {
            if (!home && colors.first == cell.Background) home = &members;
        }
        if (!home) home = &pairs[{-1, cell.Background}];
        home->push_back(k);
    }
    std::vector<std::pair<Form, std::vector<int>>> groups;
    for (auto& [colors, members] : pairs) {
        std::sort(members.begin(), members.end());
        groups.push_back({Form{0, colors.first, colors.second}, std::move(members)});
    }
    Pen by_color = start;
    while (!groups.empty()) {
        // Next the pair that needs the shortest colour change.
        std::size_t next = 0;
        for (std::size_t g = 1; g < groups.size(); ++g) {
            if (by_color.ColorsLength(groups[g].first) < by_color.ColorsLength(groups[next].first))
                next = g;
        }
        for (int k : groups[next].second) by_color.Write(changes[static_cast<std::size_t>(k)]);
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(next));
    }

    const Pen& best = by_color.Out.size() < reading.Out.size() ? by_color : reading;
    out += best.Out;
    row_ = best.Row;
    column_ = best.Column;
    foreground_ = best.Foreground;
    background_ = best.Background;
}

}  // namespace vyx
