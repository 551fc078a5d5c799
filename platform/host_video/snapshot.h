// Writes what the screen shows to a file: a PNG picture when the name ends in
// ".png" (text modes drawn with the 8x16 font at 640x400, mode 13h at 320x200),
// otherwise text: the 25 rows of 80 characters as UTF-8, then the 25 rows of 80
// attributes as two-digit hexadecimal numbers, one row per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/vga_screen.h"

namespace vyx {

// The text form of a text screen.
std::string TextSnapshot(const TextScreen& screen);

// The screen as 32-bit RGB pixels (0x00RRGGBB), row by row; width and height are
// set to 640x400 in text mode and 320x200 in mode 13h. Blinking cells are drawn in
// their visible phase and the cursor is left out.
void RenderScreenRgb(const VgaScreen& vga, std::vector<uint32_t>& pixels, int& width, int& height);

// 32-bit RGB pixels (0x00RRGGBB, row by row) as a PNG file; false with a message when
// the file cannot be written.
bool WritePng(const std::string& file, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error);

// False with a message when the file cannot be written.
bool WriteSnapshot(const VgaScreen& vga, const std::string& file, std::string& error);

}  // namespace vyx
