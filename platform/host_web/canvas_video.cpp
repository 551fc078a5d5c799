// Drawing the guest screen into the page's frame, and the web build's video choice.
#include "platform/host_web/canvas_video.h"

#include <algorithm>
#include <cstring>

#include "platform/host_video/render.h"

namespace vyx {
namespace {

// 0x00RRGGBB as RGBA bytes in memory.
uint32_t ToRgba(uint32_t rgb) {
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

}  // namespace

CanvasVideo::Changed CanvasVideo::Draw(const VgaScreen& vga, double now_ms, bool blink_held) {
    // Each mode draws the whole frame when it comes back: the other used it meanwhile.
    if (vga.InGraphics()) {
        text_valid_ = false;
        blinking_ = false;
        return DrawGraphics(vga);
    }
    graphics_valid_ = false;
    return DrawText(vga.Text(), now_ms, blink_held);
}

CanvasVideo::Changed CanvasVideo::DrawText(const TextScreen& text, double now_ms, bool blink_held) {
    const auto now = static_cast<uint64_t>(std::max(now_ms, 0.0));
    const bool blink_visible = blink_held || (now / TextBlinkHalfPeriodMs) % 2 == 0;
    const bool cursor_on = text.CursorVisible() && (blink_held || (now / CursorBlinkHalfPeriodMs) % 2 == 0);
    const int cursor_cell = cursor_on ? text.CursorY * TextColumns + text.CursorX : -1;
    Changed changed{TextHeight, 0};
    bool blinking = text.CursorVisible();
    for (int row = 0; row < TextRows; ++row) {
        bool row_changed = false;
        for (int column = 0; column < TextColumns; ++column) {
            const int cell = row * TextColumns + column;
            const uint8_t character = text.Character(column, row);
            const uint8_t attribute = text.Attribute(column, row);
            const bool hidden = (attribute & 0x80) && !blink_visible;
            blinking = blinking || (attribute & 0x80) != 0;
            const bool with_cursor = cell == cursor_cell;
            // The cell's look, as the window keeps it: glyph, attribute, blink phase,
            // cursor and its shape.
            const uint32_t look = static_cast<uint32_t>(character) | attribute << 8 | (hidden ? 1u << 16 : 0) |
                                  (with_cursor ? 1u << 17 | (text.CursorStart & 0x1F) << 18 |
                                                     (text.CursorEnd & 0x1F) << 23
                                               : 0);
            if (text_valid_ && text_shadow_[cell] == look) continue;
            text_shadow_[cell] = look;
            DrawTextCell(text_frame_.data(), column, row, character, attribute, blink_visible, with_cursor, text);
            for (int y = row * CellHeightPx; y < (row + 1) * CellHeightPx; ++y) {
                const uint32_t* from = &text_frame_[y * TextWidth + column * CellWidthPx];
                uint32_t* to = &frame_[y * TextWidth + column * CellWidthPx];
                for (int x = 0; x < CellWidthPx; ++x) to[x] = ToRgba(from[x]);
            }
            row_changed = true;
        }
        if (!row_changed) continue;
        changed.TextRows |= 1u << row;
        changed.FirstRow = std::min(changed.FirstRow, row * CellHeightPx);
        changed.EndRow = (row + 1) * CellHeightPx;
    }
    text_valid_ = true;
    blinking_ = blinking;
    if (changed.EndRow == 0) changed.FirstRow = 0;
    return changed;
}

CanvasVideo::Changed CanvasVideo::DrawGraphics(const VgaScreen& vga) {
    const bool colours_same = graphics_valid_ && seen_mask_ == vga.PixelMask &&
                              std::memcmp(seen_palette_.data(), vga.Palette.data(), seen_palette_.size()) == 0;
    std::array<uint32_t, 256> palette = PaletteRgb(vga);
    for (uint32_t& entry : palette) entry = ToRgba(entry);
    Changed changed{GraphicsHeight, 0};
    for (int y = 0; y < GraphicsHeight; ++y) {
        const size_t at = static_cast<size_t>(y) * GraphicsWidth;
        const uint8_t* pixels = &vga.Pixels[at];
        uint8_t* seen = &seen_pixels_[at];
        if (colours_same && std::memcmp(pixels, seen, GraphicsWidth) == 0) continue;
        std::memcpy(seen, pixels, GraphicsWidth);
        for (int x = 0; x < GraphicsWidth; ++x) frame_[at + x] = palette[pixels[x]];
        changed.FirstRow = std::min(changed.FirstRow, y);
        changed.EndRow = y + 1;
    }
    std::memcpy(seen_palette_.data(), vga.Palette.data(), seen_palette_.size());
    seen_mask_ = vga.PixelMask;
    graphics_valid_ = true;
    if (changed.EndRow == 0) changed.FirstRow = 0;
    return changed;
}

namespace {

// --video=none in the page: a render that shows nothing (and so draws nothing), as a
// native WAV render without a screen; for measuring the player's own speed.
class NoCanvas final : public VideoBackend {
public:
    void Present(const VgaScreen&) override {}
    void Poll(KeyBuffer&, int) override {}
    bool HasScreen() const override { return false; }
    const char* Name() const override { return "none"; }
};

}  // namespace

// The page has its canvas whatever --video says, unless it says none.
std::unique_ptr<VideoBackend> OpenVideo(VideoChoice choice, std::string&, TerminalGraphicsChoice) {
    if (choice == VideoChoice::None) return std::make_unique<NoCanvas>();
    return std::make_unique<CanvasVideo>();
}

}  // namespace vyx
