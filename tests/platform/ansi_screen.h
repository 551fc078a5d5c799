// A small terminal for tests: it reads what a program sent to a terminal (or what
// tmux's capture-pane -e prints) and keeps the cells, the cursor and the modes the
// stream set, knowing nothing of how the program made it. Only what the terminal back
// end may send is understood; anything else is recorded in Problems, so a stray
// control byte or an unknown sequence fails the test that looks.
//
// Colours keep their form: a 256-colour index, or a true colour, or the default.
// Helpers below read the player's text snapshot into the same cells, so a test can
// compare the two cell by cell.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vyx::test {

struct AnsiColor {
    enum class Form : uint8_t { Default, Indexed, Rgb } Kind = Form::Default;
    uint32_t Value = 0;  // the index, or 0xRRGGBB
    bool operator==(const AnsiColor&) const = default;
};

struct AnsiCell {
    char32_t Glyph = U' ';
    AnsiColor Fg, Bg;
    bool Blink = false;
    int Writes = 0;  // how often the stream drew this cell
};

class AnsiScreen {
public:
    AnsiScreen(int columns, int rows)
        : Columns(columns), Rows(rows), Cells(static_cast<size_t>(columns) * rows) {}

    const AnsiCell& At(int column, int row) const { return Cells[static_cast<size_t>(row) * Columns + column]; }

    // Feeds bytes; a sequence split between two calls is kept until the rest comes.
    void Feed(std::string_view bytes) {
        pending_.append(bytes);
        size_t at = 0;
        while (at < pending_.size()) {
            const size_t used = Step(std::string_view(pending_).substr(at));
            if (used == 0) break;
            at += used;
        }
        pending_.erase(0, at);
    }

    // Feeds tmux capture-pane -e output: rows separated by line feeds.
    void FeedCapture(std::string_view text) {
        int row = 0;
        size_t start = 0;
        while (start <= text.size() && row < Rows) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            CursorRow = row;
            CursorColumn = 0;
            Feed(text.substr(start, end - start));
            start = end + 1;
            ++row;
        }
    }

    int Columns, Rows;
    std::vector<AnsiCell> Cells;
    int CursorRow = 0, CursorColumn = 0;
    bool CursorVisible = true;
    int CursorStyle = 0;  // the last DECSCUSR value
    bool AlternateScreen = false;
    std::vector<std::string> Problems;

private:
    // One character or sequence from the front of `s`; 0 when it is incomplete.
    size_t Step(std::string_view s) {
        const auto byte = static_cast<uint8_t>(s[0]);
        if (byte == 0x1B) return Escape(s);
        if (byte < 0x20 || byte == 0x7F) {
            Problems.push_back("control byte " + std::to_string(byte));
            return 1;
        }
        size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (s.size() < length) return 0;
        char32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<uint8_t>(s[i]) & 0x3F);
        Put(code);
        return length;
    }

    void Put(char32_t code) {
        if (CursorColumn >= Columns || CursorRow >= Rows) {
            Problems.push_back("glyph outside the screen");
            return;
        }
        AnsiCell& cell = Cells[static_cast<size_t>(CursorRow) * Columns + CursorColumn];
        cell.Glyph = code;
        cell.Fg = fg_;
        cell.Bg = bg_;
        cell.Blink = blink_;
        ++cell.Writes;
        ++CursorColumn;
    }

    size_t Escape(std::string_view s) {
        if (s.size() < 2) return 0;
        if (s[1] == ']' || s[1] == '_' || s[1] == 'P') {
            // A title (OSC), or a graphics or capability query (APC, DCS): up to BEL or ST.
            for (size_t i = 2; i < s.size(); ++i) {
                if (s[i] == '\a') return i + 1;
                if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
            }
            return 0;
        }
        if (s[1] != '[') {
            Problems.push_back("escape " + std::string(s.substr(0, 2)));
            return 2;
        }
        size_t i = 2;
        while (i < s.size() && static_cast<uint8_t>(s[i]) >= 0x20 && static_cast<uint8_t>(s[i]) < 0x40) ++i;
        if (i >= s.size()) return 0;
        Csi(std::string(s.substr(2, i - 2)), s[i]);
        return i + 1;
    }

    static std::vector<int> Numbers(const std::string& text) {
        std::vector<int> out;
        std::stringstream in(text);
        for (std::string part; std::getline(in, part, ';');) out.push_back(part.empty() ? 0 : std::stoi(part));
        if (out.empty()) out.push_back(0);
        return out;
    }

    void Csi(const std::string& parameters, char final) {
        const std::string whole = parameters + final;
        if (final == 'H') {
            std::vector<int> n = Numbers(parameters);
            CursorRow = std::max(n[0], 1) - 1;
            CursorColumn = (n.size() > 1 ? std::max(n[1], 1) : 1) - 1;
        } else if (final >= 'A' && final <= 'D' && parameters.find_first_not_of("0123456789") == std::string::npos) {
            // After a glyph in the last column the cursor waits there to wrap; a move
            // starts from that column.
            const int n = std::max(Numbers(parameters)[0], 1);
            CursorColumn = std::min(CursorColumn, Columns - 1);
            if (final == 'A') CursorRow = std::max(CursorRow - n, 0);
            if (final == 'B') CursorRow = std::min(CursorRow + n, Rows - 1);
            if (final == 'C') CursorColumn = std::min(CursorColumn + n, Columns - 1);
            if (final == 'D') CursorColumn = std::max(CursorColumn - n, 0);
        } else if (final == 'm' && !parameters.empty() && (parameters[0] == '>' || parameters[0] == '<')) {
            // key reporting modes: nothing to show
        } else if (final == 'm') {
            Sgr(Numbers(parameters));
        } else if (whole == "2J") {
            for (AnsiCell& cell : Cells) cell = AnsiCell{U' ', fg_, bg_, false, 0};
        } else if (whole == "?25h" || whole == "?25l") {
            CursorVisible = final == 'h';
        } else if (whole == "?1049h" || whole == "?1049l") {
            AlternateScreen = final == 'h';
        } else if (final == 'q' && parameters.size() >= 2 && parameters.back() == ' ') {
            CursorStyle = std::stoi(parameters.substr(0, parameters.size() - 1));
        } else if (final == 'u' && (parameters == "?" || parameters == "<" || parameters.starts_with(">"))) {
            // progressive key reporting: query, pop, push
        } else if (final == 't' && (parameters.starts_with("22;") || parameters.starts_with("23;"))) {
            // the window title saved and given back
        } else {
            Problems.push_back("sequence ESC[" + whole);
        }
    }

    void Sgr(const std::vector<int>& n) {
        for (size_t i = 0; i < n.size(); ++i) {
            const int p = n[i];
            if (p == 0) {
                fg_ = bg_ = AnsiColor{};
                blink_ = false;
            } else if (p == 5) {
                blink_ = true;
            } else if (p == 25) {
                blink_ = false;
            } else if ((p == 38 || p == 48) && i + 2 < n.size() && n[i + 1] == 5) {
                (p == 38 ? fg_ : bg_) = AnsiColor{AnsiColor::Form::Indexed, static_cast<uint32_t>(n[i + 2])};
                i += 2;
            } else if ((p == 38 || p == 48) && i + 4 < n.size() && n[i + 1] == 2) {
                const uint32_t rgb = static_cast<uint32_t>(n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4]);
                (p == 38 ? fg_ : bg_) = AnsiColor{AnsiColor::Form::Rgb, rgb};
                i += 4;
            } else if (p == 39) {
                fg_ = AnsiColor{};
            } else if (p == 49) {
                bg_ = AnsiColor{};
            } else {
                Problems.push_back("SGR " + std::to_string(p));
            }
        }
    }

    std::string pending_;
    AnsiColor fg_, bg_;
    bool blink_ = false;
};

// The standard 16 text colours of the VGA, as 0xRRGGBB.
inline constexpr uint32_t VgaTextRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The xterm 256-colour entry nearest to each of those: the 6x6x6 cube (levels 0, 95,
// 135, 175, 215, 255, red first) and, for the two greys, the grey ramp.
inline constexpr uint32_t VgaText256[16] = {16, 19, 34, 37, 124, 127, 130, 248,
                                            239, 63, 83, 87, 203, 207, 227, 231};

// A text snapshot (25 rows of UTF-8 glyphs, then 25 rows of hexadecimal attributes)
// as glyphs and attribute bytes; empty when it does not have that shape.
struct SnapshotCells {
    std::vector<char32_t> Glyphs;
    std::vector<uint8_t> Attributes;
};

inline SnapshotCells ReadTextSnapshot(const std::string& text, int columns = 80, int rows = 25) {
    SnapshotCells out;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (static_cast<int>(lines.size()) < 2 * rows) return {};
    AnsiScreen decoder(columns, 1);
    for (int row = 0; row < rows; ++row) {
        decoder = AnsiScreen(columns, 1);
        decoder.Feed(lines[static_cast<size_t>(row)]);
        for (int column = 0; column < columns; ++column) out.Glyphs.push_back(decoder.At(column, 0).Glyph);
        const std::string& hex = lines[static_cast<size_t>(rows + row)];
        if (static_cast<int>(hex.size()) < 2 * columns) return {};
        for (int column = 0; column < columns; ++column)
            out.Attributes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(2 * column, 2), nullptr, 16)));
    }
    return out;
}

// The first cell where `screen` does not show what `snapshot` holds, as a readable
// line; empty when every cell matches. Colours are expected in the 256-colour form
// or as true colours.
enum class ColorForm : uint8_t { Indexed, Rgb };

inline std::string FirstDifference(const AnsiScreen& screen, const SnapshotCells& snapshot, ColorForm form) {
    auto expected = [form](int color) {
        return form == ColorForm::Indexed ? AnsiColor{AnsiColor::Form::Indexed, VgaText256[color]}
                                          : AnsiColor{AnsiColor::Form::Rgb, VgaTextRgb[color]};
    };
    if (snapshot.Glyphs.size() != screen.Cells.size()) return "the snapshot has another size";
    for (int row = 0; row < screen.Rows; ++row) {
        for (int column = 0; column < screen.Columns; ++column) {
            const size_t i = static_cast<size_t>(row) * screen.Columns + column;
            const AnsiCell& cell = screen.Cells[i];
            const uint8_t attribute = snapshot.Attributes[i];
            const bool same = cell.Glyph == snapshot.Glyphs[i] && cell.Fg == expected(attribute & 15) &&
                              cell.Bg == expected(attribute >> 4 & 7) && cell.Blink == ((attribute & 0x80) != 0);
            if (!same) {
                std::ostringstream where;
                where << "cell " << column << "," << row << ": glyph U+" << std::hex
                      << static_cast<uint32_t>(cell.Glyph) << " fg " << cell.Fg.Value << " bg " << cell.Bg.Value
                      << " blink " << cell.Blink << "; snapshot glyph U+" << static_cast<uint32_t>(snapshot.Glyphs[i])
                      << " attribute " << static_cast<int>(attribute);
                return where.str();
            }
        }
    }
    return {};
}

}  // namespace vyx::test
