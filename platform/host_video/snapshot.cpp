// Snapshots of the screen: text with an attribute layer, or a PNG picture.
#include "platform/host_video/snapshot.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>

#include "platform/console/fonts.h"
#include "platform/host_video/png_library.h"
#include "platform/host_video/render.h"

namespace vyx {

namespace {

// Saves the screen by one of two routes, chosen by the file name's ending in either letter case.
// For a PNG, RenderScreenRgb first fills a pixel buffer with its size and WritePng then encodes
// that buffer row by row; otherwise TextSnapshot builds the whole text in memory before it is
// written. The text route reads the text screen even when the display is in graphics mode.
// Failures on both routes come back as false with the reason in error.
bool EndsWithPng(const std::string& file) {
    if (file.size() < 4) return false;
    std::string tail = file.substr(file.size() - 4);
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

}  // namespace

bool WritePng(const std::string& file, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error) {
    // Loading comes before the file is opened, so a missing library leaves an existing file
    // untouched. LoadPng has already set error.
    const PngLibrary* lib = LoadPng(error);
    if (lib == nullptr) return false;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write " + file;
        return false;
    }
    png_structp png = lib->CreateWriteStruct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? lib->CreateInfoStruct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        lib->DestroyWriteStruct(&png, nullptr);
        std::fclose(out);
        error = "cannot set up the PNG writer";
        return false;
    }
    // Allocated before setjmp so that a longjmp out of libpng does not jump past the vector's
    // destructor.
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
    // What png_jmpbuf does, through the loaded library.
    if (setjmp(*lib->SetLongjmpFn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        // Any libpng failure in the calls below lands here. png, info and out are not changed
        // after setjmp, so their values are still valid for the cleanup.
        lib->DestroyWriteStruct(&png, &info);
        std::fclose(out);
        error = "cannot write " + file;
        return false;
    }
    lib->InitIo(png, out);
    lib->SetIhdr(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib->WriteInfo(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            // PNG wants the bytes in the order red, green, blue: 0x00FF8000 becomes 255, 128, 0.
            row[x * 3] = static_cast<uint8_t>(p >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p);
        }
        lib->WriteRow(png, row.data());
    }
    lib->WriteEnd(png, nullptr);
    lib->DestroyWriteStruct(&png, &info);
    // Closing flushes the buffered data, so a full disk may show up only here.
    if (std::fclose(out) != 0) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

std::string TextSnapshot(const TextScreen& screen) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    // A code page 437 character takes at most 3 bytes in UTF-8 and an attribute 2, plus a newline
    // per row: 10050 bytes in all, enough to avoid regrowing.
    out.reserve(TextRows * (TextColumns * 3 + 1) + TextRows * (TextColumns * 2 + 1));
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) AppendCp437(out, screen.Character(column, row));
        out.push_back('\n');
    }
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            uint8_t a = screen.Attribute(column, row);
            // High digit first: attribute 0x1F is written as 1F. A first digit of 8 or more means
            // the blink bit is set.
            out.push_back(Hex[a >> 4]);
            out.push_back(Hex[a & 15]);
        }
        out.push_back('\n');
    }
    return out;
}

void RenderScreenRgb(const VgaScreen& vga, std::vector<uint32_t>& pixels, int& width, int& height) {
    if (vga.InGraphics()) {
        width = GraphicsWidth;
        height = GraphicsHeight;
        // The pixel mask is already applied in this table, so the raw pixel bytes can index it
        // directly.
        auto palette = PaletteRgb(vga);
        pixels.resize(GraphicsMemoryBytes);
        for (std::size_t i = 0; i < GraphicsMemoryBytes; ++i) pixels[i] = palette[vga.Pixels[i]];
        return;
    }
    width = TextWidthPx;
    height = TextHeightPx;
    pixels.resize(static_cast<std::size_t>(width) * height);
    const TextScreen& text = vga.Text();
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            // Each call fills its own whole 8x16 block, background included, so the buffer needs
            // no clearing beforehand.
            DrawTextCell(pixels.data(), column, row, text.Character(column, row), text.Attribute(column, row), true,
                         false, text);
        }
    }
}

bool WriteSnapshot(const VgaScreen& vga, const std::string& file, std::string& error) {
    if (EndsWithPng(file)) {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        RenderScreenRgb(vga, pixels, width, height);
        return WritePng(file, pixels, width, height, error);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out << TextSnapshot(vga.Text());
    // Closed before the test so that an error in the final flush is caught too; a failed open also
    // ends in the message below.
    out.close();
    if (!out) {
        error = "cannot write " + file;
        return false;
    }
    return true;
}

}  // namespace vyx
