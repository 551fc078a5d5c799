// Fixed tables of the video hardware: the two code page 437 bitmap fonts, the
// standard VGA default palette and the code page 437 to Unicode mapping.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyx {

// Glyph g occupies bytes g * 16 to g * 16 + 15 (8x16) or g * 8 to g * 8 + 7 (8x8),
// one byte per pixel row, bit 7 the leftmost pixel. Generated from the console
// fonts at build time.
extern const std::array<uint8_t, 256 * 16> Font8x16;
extern const std::array<uint8_t, 256 * 8> Font8x8;

// The palette mode 13h starts with: 256 entries of red, green and blue, 0-63.
// Entries 0-15 are also the 16 text colours.
extern const std::array<uint8_t, 256 * 3> VgaDefaultPalette;

// Code page 437 byte to Unicode code point. 0x01-0x1F and 0x7F are their graphic
// symbols; 0x00 maps to a space and 0xFF to a no-break space, which is how a
// VGA shows them.
extern const std::array<char32_t, 256> Cp437ToUnicode;

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);
// Appends the glyph of a code page 437 byte as UTF-8.
inline void AppendCp437(std::string& out, uint8_t character) { AppendUtf8(out, Cp437ToUnicode[character]); }
// The UTF-8 form of a code page 437 text.
std::string Cp437ToUtf8(std::string_view text);
// The code page 437 byte for a code point, or -1 when it has none. ASCII maps to
// itself.
int UnicodeToCp437(char32_t code_point);

}  // namespace vyx
