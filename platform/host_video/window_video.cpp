// The window back end (SDL2): the text screen drawn with the 8x16 font, blinking
// and with its cursor, or the mode 13h picture, scaled to the window at 4:3 with
// black borders; keys from the window's events.
//
// Without a GPU every OpenGL call runs on the CPU, and uploading a whole texture and
// presenting it costs milliseconds per frame. So the picture is drawn straight into
// the window's own surface with nearest-neighbour maps worked out once per window
// size, only where a text cell or a run of pixels changed, and only those
// rectangles are sent to the display. Nothing is sent when nothing changed.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/fonts.h"
#include "platform/host_sdl/sdl_library.h"
#include "platform/host_video/host_video.h"
#include "platform/host_video/render.h"

namespace vyx {

namespace {

constexpr uint32_t BlinkHalfPeriodMs = TextBlinkHalfPeriodMs;
constexpr uint32_t CursorHalfPeriodMs = CursorBlinkHalfPeriodMs;

constexpr int InitialWidth = 960;
constexpr int InitialHeight = 720;

// More changed bands than this in one frame are sent as their bounding box; one
// request per band would cost more than the pixels it saves.
constexpr std::size_t MaxUpdateRects = 32;

constexpr uint32_t OpaqueAlpha = 0xFF000000u;

// A text cell's look never has the top bits set, so this marks a cell as unknown.
constexpr uint32_t UnknownLook = 0xFFFFFFFFu;

// A rectangle of the guest picture, in its own pixels, end-exclusive.
struct SourceRect {
    int X0, Y0, X1, Y1;
};

class WindowVideo : public VideoBackend {
public:
    bool Open(std::string& error) {
        sdl_ = LoadSdl(error);
        if (sdl_ == nullptr) return false;
        sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the programs end themselves on signals
        if (sdl_->InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + sdl_->GetError();
            return false;
        }
        video_started_ = true;
        // On X11 the window surface otherwise becomes a streaming texture behind an
        // OpenGL renderer; the shared-memory image is as fast with a GPU and far
        // faster without one. An environment setting still wins.
        const char* driver = sdl_->GetCurrentVideoDriver();
        if (driver != nullptr && std::strcmp(driver, "x11") == 0) sdl_->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window_ = sdl_->CreateWindow("vyx", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, InitialWidth, InitialHeight,
                                   SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr) {
            error = std::string("cannot open a window: ") + sdl_->GetError();
            return false;
        }
        if (sdl_->GetWindowSurface(window_) == nullptr) {
            error = std::string("cannot draw in the window: ") + sdl_->GetError();
            return false;
        }
        text_frame_.assign(static_cast<std::size_t>(TextWidthPx) * TextHeightPx, 0);
        text_shadow_.assign(TextColumns * TextRows, UnknownLook);
        sdl_->StartTextInput();
        return true;
    }

    ~WindowVideo() override {
        if (canvas_ != nullptr && canvas_ != target_) sdl_->FreeSurface(canvas_);
        if (window_) sdl_->DestroyWindow(window_);
        if (video_started_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    }

    const char* Name() const override { return "window"; }
    void SetTitle(const std::string& title) override {
        if (window_ != nullptr) sdl_->SetWindowTitle(window_, title.c_str());
    }
    bool HasScreen() const override { return true; }
    void Suspend() override { sdl_->HideWindow(window_); }
    void Resume() override {
        sdl_->ShowWindow(window_);
        force_ = true;
    }

    void Present(const VgaScreen& vga) override {
        SDL_Surface* surface = sdl_->GetWindowSurface(window_);
        if (surface == nullptr) return;
        bool graphics = vga.InGraphics();
        bool full = force_ || graphics != showing_graphics_ || surface != target_ || surface->w != target_w_ ||
                    surface->h != target_h_;
        if (full && !Layout(surface, graphics)) return;
        force_ = false;
        changed_.clear();
        if (showing_graphics_) UpdateGraphics(vga, full);
        else UpdateText(vga.Text(), full);
        if (changed_.empty() && !full) return;
        if (full) {
            rects_.assign(1, SDL_Rect{0, 0, target_w_, target_h_});
        } else {
            if (changed_.size() > MaxUpdateRects) {
                SourceRect box = changed_.front();
                for (const SourceRect& r : changed_) {
                    box = {std::min(box.X0, r.X0), std::min(box.Y0, r.Y0), std::max(box.X1, r.X1),
                           std::max(box.Y1, r.Y1)};
                }
                changed_.assign(1, box);
            }
            rects_.clear();
            for (const SourceRect& r : changed_) {
                SDL_Rect out = ToWindow(r);
                if (out.w > 0 && out.h > 0) rects_.push_back(out);
            }
            if (rects_.empty()) return;
        }
        if (canvas_ != target_) {
            for (const SDL_Rect& r : rects_) {
                SDL_Rect to = r;
                sdl_->BlitSurface(canvas_, &r, target_, &to);
            }
        }
        sdl_->UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }

    void Poll(KeyBuffer& keys, int timeout_ms) override {
        SDL_Event event;
        bool have = timeout_ms > 0 ? sdl_->WaitEventTimeout(&event, timeout_ms) != 0 : sdl_->PollEvent(&event) != 0;
        while (have) {
            Handle(event, keys);
            have = sdl_->PollEvent(&event) != 0;
        }
    }

private:
    // Takes a new or resized window surface: the 4:3 area, the maps from window to
    // guest pixels for the mode shown, black borders, and everything to be drawn
    // anew. A surface whose pixels are not 32-bit RGB gets a canvas of that kind
    // which is copied over, converting, rectangle by rectangle.
    bool Layout(SDL_Surface* surface, bool graphics) {
        if (canvas_ != nullptr && canvas_ != target_) sdl_->FreeSurface(canvas_);
        canvas_ = nullptr;
        target_ = surface;
        target_w_ = surface->w;
        target_h_ = surface->h;
        uint32_t format = surface->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            canvas_ = surface;
        } else {
            canvas_ = sdl_->CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (canvas_ == nullptr) {
                target_ = nullptr;
                return false;
            }
            sdl_->SetSurfaceBlendMode(canvas_, SDL_BLENDMODE_NONE);
        }
        showing_graphics_ = graphics;
        area_ = FitFourThree(surface->w, surface->h);
        columns_ = MakeScaleMap(graphics ? GraphicsWidth : TextWidthPx, area_.Width);
        rows_ = MakeScaleMap(graphics ? GraphicsHeight : TextHeightPx, area_.Height);
        sdl_->FillRect(canvas_, nullptr, sdl_->MapRGB(canvas_->format, 0, 0, 0));
        std::fill(text_shadow_.begin(), text_shadow_.end(), UnknownLook);
        graphics_valid_ = false;
        return true;
    }

    SDL_Rect ToWindow(const SourceRect& r) const {
        int x0 = columns_.FirstDest[static_cast<std::size_t>(r.X0)];
        int y0 = rows_.FirstDest[static_cast<std::size_t>(r.Y0)];
        int x1 = columns_.FirstDest[static_cast<std::size_t>(r.X1)];
        int y1 = rows_.FirstDest[static_cast<std::size_t>(r.Y1)];
        return SDL_Rect{area_.X + x0, area_.Y + y0, x1 - x0, y1 - y0};
    }

    // Scales one rectangle of the guest picture into the canvas. Pixel(x, y) gives
    // the guest pixel as 0x00RRGGBB; window rows that show the same guest row are
    // copies of the first.
    template <typename PixelAt>
    void Scale(const SourceRect& r, PixelAt pixel_at) {
        SDL_Rect out = ToWindow(r);
        if (out.w <= 0 || out.h <= 0) return;
        auto* base = static_cast<uint8_t*>(canvas_->pixels);
        std::size_t pitch = static_cast<std::size_t>(canvas_->pitch);
        const int* source_x = &columns_.SourceOf[static_cast<std::size_t>(out.x - area_.X)];
        int previous_row = -1;
        uint32_t* previous_line = nullptr;
        for (int y = out.y; y < out.y + out.h; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(base + static_cast<std::size_t>(y) * pitch) + out.x;
            int source_y = rows_.SourceOf[static_cast<std::size_t>(y - area_.Y)];
            if (source_y == previous_row) {
                std::memcpy(line, previous_line, static_cast<std::size_t>(out.w) * 4);
            } else {
                for (int x = 0; x < out.w; ++x) line[x] = OpaqueAlpha | pixel_at(source_x[x], source_y);
            }
            previous_row = source_y;
            previous_line = line;
        }
    }

    void UpdateText(const TextScreen& text, bool full) {
        uint32_t now = sdl_->GetTicks();
        bool blink_visible = (now / BlinkHalfPeriodMs) % 2 == 0;
        bool cursor_on = text.CursorVisible() && (now / CursorHalfPeriodMs) % 2 == 0;
        int cursor_cell = cursor_on ? text.CursorY * TextColumns + text.CursorX : -1;
        for (int row = 0; row < TextRows; ++row) {
            int first = TextColumns, last = -1;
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
                first = std::min(first, column);
                last = column;
            }
            if (last < 0) continue;
            SourceRect r{first * CellWidthPx, row * CellHeightPx, (last + 1) * CellWidthPx, (row + 1) * CellHeightPx};
            const uint32_t* frame = text_frame_.data();
            Scale(r, [frame](int x, int y) { return frame[y * TextWidthPx + x]; });
            if (!full) changed_.push_back(r);
        }
    }

    void UpdateGraphics(const VgaScreen& vga, bool full) {
        bool colours_same = graphics_valid_ &&
                            std::memcmp(seen_palette_.data(), vga.Palette.data(), seen_palette_.size()) == 0 &&
                            seen_mask_ == vga.PixelMask;
        if (!colours_same) {
            seen_palette_ = vga.Palette;
            seen_mask_ = vga.PixelMask;
            palette_ = PaletteRgb(vga);
        }
        // Changed rows are gathered into bands of consecutive rows, each as wide as
        // the widest change in it. New colours change every pixel.
        bool band_open = false;
        for (int y = 0; y < GraphicsHeight; ++y) {
            const uint8_t* now = &vga.Pixels[static_cast<std::size_t>(y) * GraphicsWidth];
            uint8_t* seen = &seen_pixels_[static_cast<std::size_t>(y) * GraphicsWidth];
            int x0 = 0, x1 = GraphicsWidth;
            if (colours_same) {
                if (std::memcmp(now, seen, GraphicsWidth) == 0) {
                    band_open = false;
                    continue;
                }
                while (now[x0] == seen[x0]) ++x0;
                while (now[x1 - 1] == seen[x1 - 1]) --x1;
            }
            std::memcpy(seen + x0, now + x0, static_cast<std::size_t>(x1 - x0));
            if (band_open) {
                SourceRect& band = changed_.back();
                band = {std::min(band.X0, x0), band.Y0, std::max(band.X1, x1), y + 1};
            } else {
                changed_.push_back(SourceRect{x0, y, x1, y + 1});
                band_open = true;
            }
        }
        graphics_valid_ = true;
        const uint8_t* pixels = seen_pixels_.data();
        const uint32_t* palette = palette_.data();
        for (const SourceRect& r : changed_)
            Scale(r, [pixels, palette](int x, int y) { return palette[pixels[y * GraphicsWidth + x]]; });
        if (full) changed_.clear();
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
        case SDLK_PAUSE:
            keys.Push(ExtendedKey(scan::Pause));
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
    const SdlLibrary* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;
    // The window's surface as last taken, and where the picture is drawn: the
    // surface itself, or a 32-bit copy of it when its pixels are of another kind.
    SDL_Surface* target_ = nullptr;
    SDL_Surface* canvas_ = nullptr;
    int target_w_ = 0;
    int target_h_ = 0;
    PictureArea area_;
    ScaleMap columns_;
    ScaleMap rows_;
    std::vector<SourceRect> changed_;
    std::vector<SDL_Rect> rects_;
    std::vector<uint32_t> text_frame_;
    std::vector<uint32_t> text_shadow_;
    std::array<uint8_t, GraphicsMemoryBytes> seen_pixels_{};
    std::array<uint8_t, PaletteEntries * 3> seen_palette_{};
    std::array<uint32_t, 256> palette_{};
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
