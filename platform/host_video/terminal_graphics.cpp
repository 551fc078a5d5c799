// Drawing the mode 13h picture in a terminal: the choice of mode, where the picture
// goes, and the picture itself, which hands each changed frame to the drawer of its
// mode (picture_drawer.h).
#include "platform/host_video/terminal_graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/fonts.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/chafa_library.h"
#include "platform/host_video/picture_drawer.h"

namespace vyx {

// Picks the nearest of six levels per channel, a tie keeping the lower one, then sets that cube
// colour against one step of the grey ramp by summed squared error. The result lies between 16 and
// 255, never in the 16 base colours. For 0x808080 the cube offers 135 (error 147) and the ramp
// exactly 128 at step 12, so the index is 244.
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
    // The upper bound keeps the index in range: a grey of 250 would otherwise give step 24 and
    // index 256.
    int grey_step = grey < 8 ? 0 : (grey > 238 ? 23 : (grey - 8) / 10);
    int grey_value = 8 + grey_step * 10;
    int grey_error = 0;
    for (int k = 0; k < 3; ++k) grey_error += (grey_value - c[k]) * (grey_value - c[k]);
    // On equal errors the cube colour wins.
    if (grey_error < cube_error) return 232 + grey_step;
    return 16 + 36 * idx[0] + 6 * idx[1] + idx[2];
}

uint32_t Xterm256Rgb(int index) {
    static constexpr std::array<uint32_t, 16> Base = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    static constexpr std::array<uint32_t, 6> Levels = {0, 95, 135, 175, 215, 255};
    // An index outside the table gives black instead of reading past the arrays.
    if (index < 0 || index > 255) return 0;
    if (index < 16) return Base[static_cast<std::size_t>(index)];
    if (index < 232) {
        // Takes the cube index apart in base 6, red first. Index 196 gives i = 180, so the levels
        // are 5, 0 and 0, which is 0xFF0000.
        const int i = index - 16;
        return Levels[static_cast<std::size_t>(i / 36)] << 16 |
               Levels[static_cast<std::size_t>(i / 6 % 6)] << 8 |
               Levels[static_cast<std::size_t>(i % 6)];
    }
    const uint32_t grey = 8 + 10 * static_cast<uint32_t>(index - 232);
    return grey << 16 | grey << 8 | grey;
}

// A forced kitty or sixel is returned without a look at abilities; ChooseGraphics passes Auto
// instead once MissingGraphics has something to report.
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
    // Until the terminal has answered both flags are false, so auto starts with symbols or blocks
    // and may change on a later call.
    if (abilities.Kitty) return TerminalGraphicsMode::Kitty;
    if (abilities.Sixel) return TerminalGraphicsMode::Sixel;
    return few_colors ? TerminalGraphicsMode::Blocks : TerminalGraphicsMode::Symbols;
}

bool TerminalDrawsSextants(const char* term, const char* term_program) {
    // A string_view must not be built from a null pointer, so an unset variable becomes an empty
    // name.
    const std::string_view name = term ? term : "";
    const std::string_view program = term_program ? term_program : "";
    return name == "xterm-kitty" || name.starts_with("foot") || name == "wezterm" ||
           program == "WezTerm";
}

int TerminalFrameIntervalMs(TerminalGraphicsMode mode, std::size_t last_picture_bytes,
                            const PictureTuning& tuning) {
    // A quarter of a change short of the whole gap, so that a picture that comes a
    // little early is not put off by a whole change.
    const auto gap_ms = [&tuning](int changes, int untold_ms) {
        // Without a known rate there is nothing to divide by, so the fixed gap is used.
        if (tuning.ChangesPerSecond <= 0) return untold_ms;
        // At 10 changes a second, two changes give 175 ms and three give 275 ms.
        return static_cast<int>((changes - 0.25) * 1000.0 / tuning.ChangesPerSecond);
    };
    switch (mode) {
        case TerminalGraphicsMode::Symbols:
            // The longer wait wins: after 9000 bytes the line needs 250 ms, which outweighs a gap
            // of 175 ms.
            return std::max(gap_ms(2, 60),
                            static_cast<int>(last_picture_bytes * 1000 / SymbolsBytesPerSecond));
        case TerminalGraphicsMode::Sixel:
        case TerminalGraphicsMode::Kitty:
            return gap_ms(3, 100);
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

std::string MissingGraphics(TerminalGraphicsChoice choice, const TerminalAbilities& abilities) {
    const bool kitty = choice == TerminalGraphicsChoice::Kitty;
    if (!kitty && choice != TerminalGraphicsChoice::Sixel) return "";
    const std::string option = kitty ? "--terminal-graphics=kitty: " : "--terminal-graphics=sixel: ";
    // Looked at before GaveUp, so an answer that comes after the wait ran out still counts.
    if (abilities.Answered) {
        if (kitty ? abilities.Kitty : abilities.Sixel) return "";
        return option + (kitty ? "the terminal does not answer the kitty graphics query"
                               : "the terminal does not offer sixels in its device attributes");
    }
    if (abilities.GaveUp) return option + "the terminal does not answer its queries";
    return "";
}

PictureCells PictureCellsFor(TerminalGraphicsMode mode, int columns, int rows) {
    PictureCells cells;
    // A sixel image that reaches the last row makes the terminal scroll when the
    // cursor moves below it, so sixels keep off the last row.
    if (mode == TerminalGraphicsMode::Sixel && rows > 1) --rows;
    // No room leaves a picture of zero cells at 0, 0.
    if (columns < 1 || rows < 1) return cells;
    if (mode == TerminalGraphicsMode::Blocks) {
        // 4:3 in half-cell pixels, a whole number of cells high.
        int width = columns;
        // Each cell holds two pixels, one above the other. A terminal of 80x25 is 80x50 pixels,
        // too wide for 4:3, so the picture becomes 66 columns by 25 rows with Left 7.
        int height = rows * 2;
        if (width * 3 > height * 4)
            width = height * 4 / 3;
        else
            height = (width * 3 / 4) & ~1;
        cells.Columns = width;
        cells.Rows = height / 2;
    } else if (columns * TextRows > rows * TextColumns) {
        // The cross product compares the two shapes without rounding. With 100x25 cells the height
        // is the limit: 80 columns, Left 10.
        cells.Rows = rows;
        cells.Columns = std::max(1, rows * TextColumns / TextRows);
    } else {
        cells.Columns = columns;
        // Division rounds down, so three columns would give no rows at all without the lower bound
        // of 1.
        cells.Rows = std::max(1, columns * TextRows / TextColumns);
    }
    cells.Left = (columns - cells.Columns) / 2;
    // Blocks start at the top row. For sixels, rows is already one less here, so centring cannot
    // reach the last row.
    cells.Top = mode == TerminalGraphicsMode::Blocks ? 0 : (rows - cells.Rows) / 2;
    return cells;
}

// mode_ may end up different from the mode asked for; ChooseGraphics compares the two to learn
// that libchafa is missing.
TerminalPicture::TerminalPicture(TerminalGraphicsMode mode) : mode_(mode) {
    if (mode_ == TerminalGraphicsMode::Symbols || mode_ == TerminalGraphicsMode::Kitty) {
        const ChafaLibrary* chafa = LoadChafa(load_error_);
        if (chafa == nullptr)
            mode_ = TerminalGraphicsMode::Blocks;
        else if (mode_ == TerminalGraphicsMode::Symbols)
            drawer_ = MakeSymbolsDrawer(*chafa);
        else
            drawer_ = MakeKittyDrawer(*chafa);
    } else if (mode_ == TerminalGraphicsMode::Sixel) {
        drawer_ = MakeSixelDrawer();
    }
    // Serves both blocks and the failed load, since the other methods use drawer_ without checking
    // it.
    if (!drawer_) drawer_ = MakeBlocksDrawer();
}

// Defined here because the header only declares PictureDrawer, and unique_ptr needs the complete
// type to delete it.
TerminalPicture::~TerminalPicture() = default;

void TerminalPicture::SetTuning(const PictureTuning& tuning) {
    tuning_ = tuning;
    // New tuning can change how the same pixels are drawn, so the next Draw must not be skipped as
    // unchanged.
    Forget();
}

void TerminalPicture::Clear(std::string& out) {
    // Must come before Forget, which resets valid_; with nothing drawn since the last Forget there
    // is nothing to take away.
    if (valid_) drawer_->Clear(out);
    Forget();
}

void TerminalPicture::Forget() {
    valid_ = false;
    drawer_->Forget();
}

void TerminalPicture::Draw(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
                           const TerminalSurface& surface, std::string& out) {
    // A changed size, colour depth or cell size makes the earlier output useless as a base for
    // sending differences.
    if (!(last_surface_ == surface)) Forget();
    constexpr std::size_t PixelCount = GraphicsWidth * GraphicsHeight;
    // valid_ is tested first because last_pixels_ is empty until the first Draw and memcmp would
    // read past it. The palette counts too: a fade changes colours while the indexes stay the
    // same.
    if (valid_ && last_palette_ == palette &&
        std::memcmp(last_pixels_.data(), pixels, PixelCount) == 0)
        return;
    last_pixels_.assign(pixels, pixels + PixelCount);
    last_palette_ = palette;
    last_surface_ = surface;
    PictureFrame frame;
    // The frame points at the caller's pixels and palette and copies neither.
    frame.Pixels = pixels;
    frame.Palette = &palette;
    frame.Surface = surface;
    frame.Tuning = tuning_;
    drawer_->Draw(frame, out);
    valid_ = true;
}

}  // namespace vyx
