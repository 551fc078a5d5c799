// Writes what an X display shows as a PNG: the whole root window, or one window
// given by its id. It checks the window back end by eye where the programs' own
// snapshots show only the guest screen, not how the window drew it.
//
//   vyx_window_shot FILE.png [WINDOW-ID | top]
//
// "top" takes the topmost window on view, which on a display without a window
// manager is the program's window itself.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The bit position of a mask's lowest set bit and its width, to pull one colour
// component out of an image pixel whatever the visual's layout.
struct Channel {
    int shift = 0;
    unsigned long max = 0;
};

Channel ChannelOf(unsigned long mask) {
    Channel channel;
    if (mask == 0) return channel;
    while ((mask & 1) == 0) mask >>= 1, ++channel.shift;
    channel.max = mask;
    return channel;
}

unsigned char Component(unsigned long pixel, const Channel& channel) {
    if (channel.max == 0) return 0;
    return static_cast<unsigned char>(((pixel >> channel.shift) & channel.max) * 255 / channel.max);
}

// The last mapped child of the root, or the root when there is none.
Window TopWindow(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, found = root;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return root;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

bool WritePng(const char* path, int width, int height, const std::vector<unsigned char>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr && setjmp(png_jmpbuf(png)) == 0;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3]);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: vyx_window_shot FILE.png [WINDOW-ID | top]\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    Window window = DefaultRootWindow(display);
    if (argc == 3) {
        window = std::string_view(argv[2]) == "top" ? TopWindow(display)
                                                    : static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        std::fputs("no such window\n", stderr);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fputs("cannot read the window\n", stderr);
        return 1;
    }
    Channel red = ChannelOf(image->red_mask), green = ChannelOf(image->green_mask), blue = ChannelOf(image->blue_mask);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            rgb[at++] = Component(pixel, red);
            rgb[at++] = Component(pixel, green);
            rgb[at++] = Component(pixel, blue);
        }
    }
    bool ok = WritePng(argv[1], image->width, image->height, rgb);
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
