// The VGA adapter: mode switches, the DAC palette ports and the BIOS string
// service in mode 13h.
#include "platform/console/vga_screen.h"

#include <algorithm>

#include "platform/console/fonts.h"

namespace vyx {

namespace {
constexpr int CharacterColumns = GraphicsWidth / 8;  // 40
constexpr int CharacterRows = GraphicsHeight / 8;    // 25
constexpr uint8_t ComponentMask = 0x3F;
}  // namespace

VgaScreen::VgaScreen(TextScreen& text) : text_(text) { Palette = VgaDefaultPalette; }

void VgaScreen::SetMode(uint8_t mode) {
    if (mode == GraphicsMode) {
        Pixels.fill(0);
        Palette = VgaDefaultPalette;
    } else if (mode == TextMode) {
        text_.Clear(DefaultAttribute);
        text_.CursorX = 0;
        text_.CursorY = 0;
        // A mode set also puts the cursor shape back to the underline.
        text_.CursorStart = CursorUnderlineStart;
        text_.CursorEnd = CursorEndLine;
    } else {
        return;
    }
    mode_ = mode;
    PixelMask = 0xFF;
    write_index_ = read_index_ = 0;
    write_component_ = read_component_ = 0;
}

void VgaScreen::OutPort(uint16_t port, uint8_t value) {
    switch (port) {
    case vga_port::PixelMask:
        PixelMask = value;
        break;
    case vga_port::ReadIndex:
        read_index_ = value;
        read_component_ = 0;
        break;
    case vga_port::WriteIndex:
        write_index_ = value;
        write_component_ = 0;
        break;
    case vga_port::Data:
        Palette[write_index_ * 3 + write_component_] = value & ComponentMask;
        if (++write_component_ == 3) {
            write_component_ = 0;
            ++write_index_;  // wraps from 255 to 0 as the DAC does
        }
        break;
    default:
        break;
    }
}

uint8_t VgaScreen::InPort(uint16_t port) {
    switch (port) {
    case vga_port::PixelMask:
        return PixelMask;
    case vga_port::WriteIndex:
        return write_index_;
    case vga_port::Data: {
        uint8_t value = Palette[read_index_ * 3 + read_component_];
        if (++read_component_ == 3) {
            read_component_ = 0;
            ++read_index_;
        }
        return value;
    }
    default:
        return 0xFF;
    }
}

void VgaScreen::WriteString(int row, int column, uint8_t color, std::string_view text) {
    if (mode_ != GraphicsMode || row < 0 || column < 0) return;
    for (char c : text) {
        if (column >= CharacterColumns) {
            column = 0;
            ++row;
        }
        // Text that would run off the bottom is not drawn, rather than scrolling
        // the picture.
        if (row >= CharacterRows) return;
        const uint8_t* glyph = &Font8x8[static_cast<uint8_t>(c) * 8];
        for (int y = 0; y < 8; ++y) {
            uint8_t bits = glyph[y];
            uint8_t* line = &Pixels[static_cast<std::size_t>(row * 8 + y) * GraphicsWidth + column * 8];
            for (int x = 0; x < 8; ++x) {
                if (bits & (0x80 >> x)) line[x] = color;
            }
        }
        ++column;
    }
}

}  // namespace vyx
