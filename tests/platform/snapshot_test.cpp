// Snapshots: the text form with its attribute layer, and the PNG picture.
#include "platform/host_video/snapshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/console/console.h"

namespace vyx {
namespace {

// Known cells or pixels are put into an in-memory screen, a snapshot is taken, and the result is
// examined from outside. Text is split into lines, while PNG files are read back through libpng
// into 0x00RRGGBB values. WriteSnapshot picks the form by the file name's extension, and the
// picture's size follows the screen mode. The temporary files are deleted before their contents
// are compared, so a wrong pixel leaves no file behind.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Snapshot, TextFormHasCharactersThenAttributes) {
    TextScreen screen;
    KeyBuffer keys;
    Console console(screen, keys);
    console.SetBackground(1);
    console.SetTextColor(30);  // yellow, blinking
    console.MoveCursor(1, 1);
    console.WriteText("Hi\x01\xDB");
    // SetCell counts from 0, so this is the bottom right cell, while MoveCursor(1, 1) above means
    // the top left.
    screen.SetCell(79, 24, 0x1B, 0x4F);  // an ESC byte must stay a glyph

    std::vector<std::string> lines = Lines(TextSnapshot(screen));
    // 25 rows of characters, then 25 rows of attributes.
    ASSERT_EQ(lines.size(), 50u);
    // Code page 437 bytes come out as UTF-8: 01 as U+263A and DB as U+2588. Four characters and 76
    // spaces fill the 80 columns.
    EXPECT_EQ(lines[0], "Hi\xE2\x98\xBA\xE2\x96\x88" + std::string(76, ' '));
    EXPECT_EQ(lines[24], std::string(79, ' ') + "\xE2\x86\x90");
    EXPECT_EQ(lines[25].size(), 160u);
    // Two hex digits per cell: blink 80, background 10 and yellow 0E add up to 9E for the four
    // written cells. The fifth still has 07.
    EXPECT_EQ(lines[25].substr(0, 10), "9E9E9E9E07");
    std::string last_row;
    for (int i = 0; i < 79; ++i) last_row += "07";
    EXPECT_EQ(lines[49], last_row + "4F");
    // A raw ESC would be acted on by a terminal showing the file; the cell appears as a left arrow
    // instead.
    for (const std::string& line : lines) EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

// Reads a PNG back as 0x00RRGGBB pixels.
bool ReadPng(const std::string& file, std::vector<uint32_t>& pixels, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    // Must be set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE
    // depends on it. Three bytes per pixel is what the indexing below relies on.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = buffer[i * 3] << 16 | buffer[i * 3 + 1] << 8 | buffer[i * 3 + 2];
    return true;
}

std::string TempFile(const char* name) {
    // The process id keeps test runs at the same time apart. The name comes last so that its
    // extension still decides the form.
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
}

TEST(Snapshot, TextModePictureUsesTheFontAndTextColours) {
    TextScreen text;
    VgaScreen vga(text);
    // Set after vga was built on text, yet it must show in the picture, so vga has to read the
    // cells live.
    text.SetCell(0, 0, 0xDB, 0x1E);  // full block, yellow on blue
    text.SetCell(1, 0, ' ', 0x1E);
    std::string file = TempFile("snap_text.png");
    std::string error;
    ASSERT_TRUE(WriteSnapshot(vga, file, error)) << error;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(file, pixels, width, height));
    std::filesystem::remove(file);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(pixels[0], 0xFFFF55u);          // yellow: 3F,3F,15 six-bit
    // The last pixel of the first cell, which is 8 wide and 16 high: 80 * 8 = 640 and 25 * 16 =
    // 400.
    EXPECT_EQ(pixels[15 * 640 + 7], 0xFFFF55u);
    EXPECT_EQ(pixels[8], 0x0000AAu);          // blue background of the space
    EXPECT_EQ(pixels[399 * 640 + 639], 0u);   // black
}

TEST(Snapshot, GraphicsPictureUsesThePalette) {
    TextScreen text;
    VgaScreen vga(text);
    vga.SetMode(GraphicsMode);
    vga.Pixels[0] = 40;  // bright red
    vga.Pixels[319 + 199 * 320] = 7;
    // One index write, then red, green and blue in that order, six bits each: 63, 0, 63 becomes
    // FF00FF.
    vga.OutPort(vga_port::WriteIndex, 200);
    for (uint8_t v : {63, 0, 63}) vga.OutPort(vga_port::Data, v);
    vga.Pixels[1] = 200;
    // The upper-case extension must select a PNG as well.
    std::string file = TempFile("snap_gfx.PNG");
    std::string error;
    ASSERT_TRUE(WriteSnapshot(vga, file, error)) << error;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(file, pixels, width, height));
    std::filesystem::remove(file);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    EXPECT_EQ(pixels[0], 0xFF0000u);
    EXPECT_EQ(pixels[1], 0xFF00FFu);
    EXPECT_EQ(pixels[2], 0u);
    EXPECT_EQ(pixels[319 + 199 * 320], 0xAAAAAAu);
}

TEST(Snapshot, TextFileAndWriteErrors) {
    TextScreen text;
    VgaScreen vga(text);
    text.SetCell(0, 0, 'Q', 0x07);
    std::string file = TempFile("snap.txt");
    std::string error;
    ASSERT_TRUE(WriteSnapshot(vga, file, error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::filesystem::remove(file);
    EXPECT_EQ(content.str(), TextSnapshot(text));
    EXPECT_EQ(content.str()[0], 'Q');

    EXPECT_FALSE(WriteSnapshot(vga, "/nonexistent-dir/x.txt", error));
    EXPECT_FALSE(error.empty());
    // Only the result is checked here, since error still holds the message of the failed text
    // write.
    EXPECT_FALSE(WriteSnapshot(vga, "/nonexistent-dir/x.png", error));
}

}  // namespace
}  // namespace vyx
