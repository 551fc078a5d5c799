// The window back end on SDL's off-screen video driver: what lands in the window
// surface, where, and that only what changed is drawn again.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/console/key_buffer.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/host_video.h"

namespace vyx {
namespace {

constexpr uint32_t Black = 0x000000;
constexpr uint32_t Blue = 0x0000AA;
constexpr uint32_t Red = 0xAA0000;
constexpr uint32_t Yellow = 0xFFFF55;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Marker = 0x123456;
constexpr uint8_t FullBlock = 0xDB;

class WindowVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        backend = MakeWindowVideo(error);
        ASSERT_NE(backend, nullptr) << error;
        for (Uint32 id = 1; id < 64 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
        ASSERT_NE(window, nullptr);
        text.Clear(0x1F);
        text.CursorStart = CursorHiddenStart;  // no cursor phase to depend on the clock
    }

    // Resizes the window and lets the back end see the event, as the event loop does.
    void Resize(int width, int height) {
        SDL_SetWindowSize(window, width, height);
        backend->Poll(keys, 0);
    }

    void Present() { backend->Present(vga); }

    SDL_Surface* Surface() { return SDL_GetWindowSurface(window); }

    uint32_t& PixelRef(int x, int y) {
        SDL_Surface* s = Surface();
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x];
    }
    uint32_t Pixel(int x, int y) { return PixelRef(x, y) & 0xFFFFFF; }

    TextScreen text;
    VgaScreen vga{text};
    KeyBuffer keys;
    std::unique_ptr<VideoBackend> backend;
    SDL_Window* window = nullptr;
};

TEST_F(WindowVideoTest, TextFillsTheFourThreeAreaBetweenBlackBorders) {
    struct Case {
        int width, height;
        int x, y, w, h;  // the 4:3 area
    };
    const Case cases[] = {{1000, 600, 100, 0, 800, 600}, {800, 900, 0, 150, 800, 600}, {640, 480, 0, 0, 640, 480}};
    text.SetCell(0, 0, FullBlock, 0x1E);
    text.SetCell(79, 24, FullBlock, 0x1E);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Resize(c.width, c.height);
        Present();
        ASSERT_EQ(Surface()->w, c.width);
        ASSERT_EQ(Surface()->h, c.height);
        int cell_w = c.w / 80, cell_h = c.h / 25;  // every case scales cells to whole pixels
        // The first and the last cell are yellow blocks; the cells beside them blue.
        EXPECT_EQ(Pixel(c.x, c.y), Yellow);
        EXPECT_EQ(Pixel(c.x + cell_w - 1, c.y + cell_h - 1), Yellow);
        EXPECT_EQ(Pixel(c.x + cell_w, c.y), Blue);
        EXPECT_EQ(Pixel(c.x, c.y + cell_h), Blue);
        EXPECT_EQ(Pixel(c.x + c.w - 1, c.y + c.h - 1), Yellow);
        EXPECT_EQ(Pixel(c.x + c.w - cell_w - 1, c.y + c.h - 1), Blue);
        // Outside the area: black.
        if (c.x > 0) {
            EXPECT_EQ(Pixel(c.x - 1, c.height / 2), Black);
            EXPECT_EQ(Pixel(c.x + c.w, c.height / 2), Black);
        }
        if (c.y > 0) {
            EXPECT_EQ(Pixel(c.width / 2, c.y - 1), Black);
            EXPECT_EQ(Pixel(c.width / 2, c.y + c.h), Black);
        }
    }
}

TEST_F(WindowVideoTest, OnlyChangedCellsAreDrawnAgain) {
    Resize(640, 480);  // cells of 8x19.2 pixels; cell (40, 12) starts at (320, 230)
    Present();
    ASSERT_EQ(Pixel(324, 235), Blue);
    PixelRef(324, 235) = Marker;  // inside cell (40, 12)
    PixelRef(4, 4) = Marker;      // inside cell (0, 0)

    Present();  // nothing changed: nothing drawn
    EXPECT_EQ(Pixel(324, 235), Marker);
    EXPECT_EQ(Pixel(4, 4), Marker);

    text.SetCell(40, 12, FullBlock, 0x1E);
    Present();
    EXPECT_EQ(Pixel(324, 235), Yellow);
    EXPECT_EQ(Pixel(4, 4), Marker);
}

TEST_F(WindowVideoTest, ResizingDrawsEverythingAgain) {
    Resize(640, 480);
    Present();
    PixelRef(4, 4) = Marker;
    Resize(800, 600);
    Resize(640, 480);
    Present();
    EXPECT_EQ(Pixel(4, 4), Blue);
}

TEST_F(WindowVideoTest, GraphicsArePaletteColoursScaledAndRedrawnOnPaletteChanges) {
    Resize(1000, 600);  // 320x200 on 800x600: 2.5 window pixels by 3 per guest pixel
    vga.SetMode(GraphicsMode);
    vga.Pixels[0] = 4;                      // red in the default palette
    vga.Pixels[199 * 320 + 319] = 1;        // blue, bottom right
    Present();
    // The window pixel at the centre of each guest pixel shows it.
    EXPECT_EQ(Pixel(100 + 1, 1), Red);
    EXPECT_EQ(Pixel(100 + 3, 1), Black);    // guest pixel (1, 0)
    EXPECT_EQ(Pixel(100 + 798, 598), Blue);
    EXPECT_EQ(Pixel(99, 300), Black);

    PixelRef(500, 300) = Marker;
    vga.Pixels[0] = 0;
    Present();  // one changed pixel: the rest stays as it was
    EXPECT_EQ(Pixel(101, 1), Black);
    EXPECT_EQ(Pixel(500, 300), Marker);

    // Colour 0 becomes white through the DAC ports: every pixel of it changes.
    vga.OutPort(vga_port::WriteIndex, 0);
    for (int i = 0; i < 3; ++i) vga.OutPort(vga_port::Data, 63);
    Present();
    EXPECT_EQ(Pixel(500, 300), White);
    EXPECT_EQ(Pixel(99, 300), Black);  // the border keeps its colour
}

TEST_F(WindowVideoTest, SwitchingModesDrawsTheOtherPicture) {
    Resize(640, 480);
    vga.SetMode(GraphicsMode);
    Present();
    EXPECT_EQ(Pixel(4, 4), Black);
    vga.SetMode(TextMode);  // clears the text screen to grey on black
    text.Clear(0x1F);
    Present();
    EXPECT_EQ(Pixel(4, 4), Blue);
}

}  // namespace
}  // namespace vyx
