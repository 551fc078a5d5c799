// The window back end (SDL2): the text screen drawn with the 8x16 font, blinking
// and with its cursor, or the mode 13h picture, scaled to the window at 4:3; keys
// from the window's events.
//
// Frames are drawn into a CPU-side picture, only the cells that changed (or whose
// blink or cursor phase changed), and uploaded as one texture; nothing is uploaded
// or presented when nothing changed.
#include <SDL.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/fonts.h"
#include "platform/host_video/host_video.h"
#include "platform/host_video/render.h"

namespace vyx {

namespace {

// The VGA blinks text every 32 frames of 70 Hz and the cursor every 16.
constexpr uint32_t BlinkHalfPeriodMs = 229;
constexpr uint32_t CursorHalfPeriodMs = 114;

constexpr int InitialWidth = 960;
constexpr int InitialHeight = 720;

class WindowVideo : public VideoBackend {
public:
    bool Open(std::string& error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + SDL_GetError();
            return false;
        }
        video_started_ = true;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        window_ = SDL_CreateWindow("vyx", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, InitialWidth, InitialHeight,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window_ == nullptr) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) {
            error = std::string("cannot draw in the window: ") + SDL_GetError();
            return false;
        }
        text_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          TextWidthPx, TextHeightPx);
        graphics_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                              GraphicsWidth, GraphicsHeight);
        if (text_texture_ == nullptr || graphics_texture_ == nullptr) {
            error = std::string("cannot make the screen textures: ") + SDL_GetError();
            return false;
        }
        text_frame_.assign(static_cast<std::size_t>(TextWidthPx) * TextHeightPx, 0);
        text_shadow_.assign(TextColumns * TextRows, 0xFFFFFFFFu);
        SDL_StartTextInput();
        return true;
    }

    ~WindowVideo() override {
        if (text_texture_) SDL_DestroyTexture(text_texture_);
        if (graphics_texture_) SDL_DestroyTexture(graphics_texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const char* Name() const override { return "window"; }
    bool HasScreen() const override { return true; }
    void Suspend() override { SDL_HideWindow(window_); }
    void Resume() override {
        SDL_ShowWindow(window_);
        force_ = true;
    }

    void Present(const VgaScreen& vga) override {
        bool changed = force_;
        force_ = false;
        if (vga.InGraphics() != showing_graphics_) {
            showing_graphics_ = vga.InGraphics();
            changed = true;
        }
        if (showing_graphics_) changed |= UpdateGraphics(vga);
        else changed |= UpdateText(vga.Text());
        if (!changed) return;
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        SDL_Rect dest{0, 0, out_w, out_h};
        if (out_w * 3 > out_h * 4) dest.w = out_h * 4 / 3;
        else dest.h = out_w * 3 / 4;
        dest.x = (out_w - dest.w) / 2;
        dest.y = (out_h - dest.h) / 2;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, showing_graphics_ ? graphics_texture_ : text_texture_, nullptr, &dest);
        SDL_RenderPresent(renderer_);
    }

    void Poll(KeyBuffer& keys, int timeout_ms) override {
        SDL_Event event;
        bool have = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) != 0 : SDL_PollEvent(&event) != 0;
        while (have) {
            Handle(event, keys);
            have = SDL_PollEvent(&event) != 0;
        }
    }

private:
    bool UpdateText(const TextScreen& text) {
        uint32_t now = SDL_GetTicks();
        bool blink_visible = (now / BlinkHalfPeriodMs) % 2 == 0;
        bool cursor_on = text.CursorVisible() && (now / CursorHalfPeriodMs) % 2 == 0;
        int cursor_cell = cursor_on ? text.CursorY * TextColumns + text.CursorX : -1;
        int top = TextRows, bottom = -1;
        for (int row = 0; row < TextRows; ++row) {
            for (int column = 0; column < TextColumns; ++column) {
                int cell = row * TextColumns + column;
                uint8_t character = text.Character(column, row);
                uint8_t attribute = text.Attribute(column, row);
                bool hidden = (attribute & 0x80) && !blink_visible;
                bool with_cursor = cell == cursor_cell;
                // The cell's look: glyph, attribute, blink phase, cursor and its shape.
                uint32_t look = static_cast<uint32_t>(character) | attribute << 8 | (hidden ? 1u << 16 : 0) |
                                (with_cursor ? 1u << 17 | (text.CursorStart & 0x1F) << 18 | (text.CursorEnd & 0x1F) << 23 : 0);
                if (text_shadow_[cell] == look) continue;
                text_shadow_[cell] = look;
                DrawTextCell(text_frame_.data(), column, row, character, attribute, blink_visible, with_cursor, text);
                if (row < top) top = row;
                bottom = row;
            }
        }
        if (bottom < 0) return false;
        SDL_Rect rows{0, top * CellHeightPx, TextWidthPx, (bottom - top + 1) * CellHeightPx};
        SDL_UpdateTexture(text_texture_, &rows, &text_frame_[static_cast<std::size_t>(rows.y) * TextWidthPx],
                          TextWidthPx * 4);
        return true;
    }

    bool UpdateGraphics(const VgaScreen& vga) {
        bool same = graphics_valid_ && std::memcmp(seen_pixels_.data(), vga.Pixels.data(), GraphicsMemoryBytes) == 0 &&
                    std::memcmp(seen_palette_.data(), vga.Palette.data(), seen_palette_.size()) == 0 &&
                    seen_mask_ == vga.PixelMask;
        if (same) return false;
        seen_pixels_ = vga.Pixels;
        seen_palette_ = vga.Palette;
        seen_mask_ = vga.PixelMask;
        graphics_valid_ = true;
        auto palette = PaletteRgb(vga);
        void* target = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(graphics_texture_, nullptr, &target, &pitch) != 0) return false;
        for (int y = 0; y < GraphicsHeight; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + static_cast<std::size_t>(y) * pitch);
            const uint8_t* src = &vga.Pixels[static_cast<std::size_t>(y) * GraphicsWidth];
            for (int x = 0; x < GraphicsWidth; ++x) line[x] = 0xFF000000u | palette[src[x]];
        }
        SDL_UnlockTexture(graphics_texture_);
        return true;
    }

    void Handle(const SDL_Event& event, KeyBuffer& keys) {
        switch (event.type) {
        case SDL_QUIT:
            // Closing the window asks the program to end, as Esc does.
            keys.Push(KeyPress{27, scan::Esc});
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                force_ = true;
            break;
        case SDL_TEXTINPUT:
            TextKeys(event.text.text, keys);
            break;
        case SDL_KEYDOWN:
            KeyDown(event.key.keysym, keys);
            break;
        default:
            break;
        }
    }

    static void TextKeys(const char* utf8, KeyBuffer& keys) {
        const auto* p = reinterpret_cast<const uint8_t*>(utf8);
        while (*p != 0) {
            char32_t code_point = *p;
            int extra = 0;
            if (*p >= 0xF0) code_point = *p & 0x07, extra = 3;
            else if (*p >= 0xE0) code_point = *p & 0x0F, extra = 2;
            else if (*p >= 0xC0) code_point = *p & 0x1F, extra = 1;
            ++p;
            for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) code_point = code_point << 6 | (*p & 0x3F);
            int c = UnicodeToCp437(code_point);
            if (c > 0) keys.Push(KeyPress{static_cast<uint8_t>(c), static_cast<uint8_t>(c == ' ' ? scan::Space : 0)});
        }
    }

    static void KeyDown(const SDL_Keysym& key, KeyBuffer& keys) {
        bool ctrl = (key.mod & KMOD_CTRL) != 0;
        switch (key.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            keys.Push(ctrl ? KeyPress{10, scan::Enter} : KeyPress{13, scan::Enter});
            return;
        case SDLK_ESCAPE:
            keys.Push(KeyPress{27, scan::Esc});
            return;
        case SDLK_BACKSPACE:
            keys.Push(KeyPress{8, 0x0E});
            return;
        case SDLK_TAB:
            keys.Push(KeyPress{9, 0x0F});
            return;
        case SDLK_UP:
            keys.Push(ExtendedKey(scan::Up));
            return;
        case SDLK_DOWN:
            keys.Push(ExtendedKey(scan::Down));
            return;
        case SDLK_LEFT:
            keys.Push(ExtendedKey(scan::Left));
            return;
        case SDLK_RIGHT:
            keys.Push(ExtendedKey(scan::Right));
            return;
        case SDLK_PAGEUP:
            keys.Push(ExtendedKey(scan::PgUp));
            return;
        case SDLK_PAGEDOWN:
            keys.Push(ExtendedKey(scan::PgDn));
            return;
        case SDLK_HOME:
            keys.Push(ExtendedKey(scan::Home));
            return;
        case SDLK_END:
            keys.Push(ExtendedKey(scan::End));
            return;
        case SDLK_INSERT:
            keys.Push(ExtendedKey(scan::Ins));
            return;
        case SDLK_DELETE:
            keys.Push(ExtendedKey(scan::Del));
            return;
        default:
            break;
        }
        if (key.sym >= SDLK_F1 && key.sym <= SDLK_F10) {
            keys.Push(ExtendedKey(static_cast<uint8_t>(scan::F1 + (key.sym - SDLK_F1))));
            return;
        }
        // Printable keys arrive as text input; only Ctrl combinations are made here.
        if (ctrl && key.sym >= SDLK_a && key.sym <= SDLK_z) {
            if (key.sym == SDLK_c) {
                std::raise(SIGINT);  // a break, as in the terminal
                return;
            }
            if (key.sym == SDLK_j) keys.Push(KeyPress{10, scan::Enter});
            else keys.Push(KeyPress{static_cast<uint8_t>(key.sym - SDLK_a + 1), 0});
        }
    }

    bool video_started_ = false;
    bool force_ = true;
    bool showing_graphics_ = false;
    bool graphics_valid_ = false;
    uint8_t seen_mask_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* text_texture_ = nullptr;
    SDL_Texture* graphics_texture_ = nullptr;
    std::vector<uint32_t> text_frame_;
    std::vector<uint32_t> text_shadow_;
    std::array<uint8_t, GraphicsMemoryBytes> seen_pixels_{};
    std::array<uint8_t, PaletteEntries * 3> seen_palette_{};
};

}  // namespace

std::unique_ptr<VideoBackend> MakeWindowVideo(std::string& error) {
    auto window = std::make_unique<WindowVideo>();
    if (!window->Open(error)) return nullptr;
    return window;
}

}  // namespace vyx

// The desktop libraries SDL loads keep a few allocations for the life of the
// process; in sanitizer builds these are not this program's leaks. Weak, so another
// part of the program may bring its own list instead.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libSDL2\n";
}
