// The VGA adapter as the programs use it: BIOS modes 3 (80x25 text) and 13h
// (320x200, 256 colours), the mode 13h pixel memory at A000, the DAC palette and its
// ports 0x3C6, 0x3C8 and 0x3C9, and the BIOS string service that draws the 8x8 font
// in mode 13h. It owns nothing of the text screen but clears it on a mode 3 switch.
//
// Only the main thread touches a VgaScreen; an I/O port bus forwards port accesses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console/text_screen.h"

namespace vyx {

constexpr int GraphicsWidth = 320;
constexpr int GraphicsHeight = 200;
constexpr std::size_t GraphicsMemoryBytes = GraphicsWidth * GraphicsHeight;
constexpr int PaletteEntries = 256;

constexpr uint8_t TextMode = 0x03;
constexpr uint8_t GraphicsMode = 0x13;

namespace vga_port {
constexpr uint16_t PixelMask = 0x3C6;
constexpr uint16_t ReadIndex = 0x3C7;
constexpr uint16_t WriteIndex = 0x3C8;
constexpr uint16_t Data = 0x3C9;
}  // namespace vga_port

class VgaScreen {
public:
    explicit VgaScreen(TextScreen& text);

    // Mode 13h clears the picture and loads the default palette, every time it is
    // set; mode 3 clears the text screen and homes the cursor. Other modes are
    // ignored.
    void SetMode(uint8_t mode);
    uint8_t Mode() const { return mode_; }
    bool InGraphics() const { return mode_ == GraphicsMode; }

    void OutPort(uint16_t port, uint8_t value);
    uint8_t InPort(uint16_t port);

    // BIOS int 10h function 13h sub-function 0 on page 0 in mode 13h: characters only,
    // cursor not moved. Set glyph pixels take the colour; the others stay as they
    // are. Past character column 39 the text goes on at column 0 of the next row;
    // below the last character row it is not drawn.
    void WriteString(int row, int column, uint8_t color, std::string_view text);

    std::array<uint8_t, GraphicsMemoryBytes> Pixels{};
    // 256 entries of red, green and blue, each 0-63.
    std::array<uint8_t, PaletteEntries * 3> Palette{};
    uint8_t PixelMask = 0xFF;

    TextScreen& Text() { return text_; }
    const TextScreen& Text() const { return text_; }

private:
    TextScreen& text_;
    uint8_t mode_ = TextMode;
    uint8_t write_index_ = 0;
    uint8_t read_index_ = 0;
    uint8_t write_component_ = 0;
    uint8_t read_component_ = 0;
};

}  // namespace vyx
