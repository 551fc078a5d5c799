// The page's screen: the text cells drawn with the 8x16 font (as the window back end
// draws them, blinking at its rate, with its cursor) into a 640x400 RGBA frame, or the
// mode 13h picture through the palette into a 320x200 one. The page copies the frame
// into its canvas, which it shows at the same size in both modes, scaled by whole
// numbers with crisp pixels.
//
// The page asks for a drawing at a display frame after turns ran (Draw), or when the
// cursor or blinking text may have changed (Blinking); Present does nothing, since
// the guest runs its turns in bursts ahead of the sound and a picture taken in the
// middle of a burst would be shown late. Keys come from the page's events, so Poll
// does nothing either.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host_video/host_video.h"

namespace vyx {

class CanvasVideo final : public VideoBackend {
public:
    static constexpr int TextWidth = 640;
    static constexpr int TextHeight = 400;

    void Present(const VgaScreen&) override {}
    void Poll(KeyBuffer&, int) override {}
    bool HasScreen() const override { return true; }
    const char* Name() const override { return "canvas"; }

    // The rows of pixels [FirstRow, EndRow) that changed; none when they are equal. In
    // text mode also which of the 25 text rows did (bit n: row n), so the page copies
    // just those.
    struct Changed {
        int FirstRow = 0;
        int EndRow = 0;
        uint32_t TextRows = 0;
    };
    // Draws what changed since the last drawing. now_ms times the blinking; with
    // blink_held, blinking text stays visible and the cursor lit, as in a snapshot.
    Changed Draw(const VgaScreen& vga, double now_ms, bool blink_held);
    // The frame as RGBA bytes, row by row, and its size in the mode last drawn.
    const uint8_t* Frame() const { return reinterpret_cast<const uint8_t*>(frame_.data()); }
    int Width() const { return graphics_valid_ ? GraphicsWidth : TextWidth; }
    int Height() const { return graphics_valid_ ? GraphicsHeight : TextHeight; }
    // Whether the last drawing holds something that blinks (the cursor, blinking
    // text): only then can the picture change with no turn run.
    bool Blinking() const { return blinking_; }

private:
    Changed DrawText(const TextScreen& text, double now_ms, bool blink_held);
    Changed DrawGraphics(const VgaScreen& vga);

    // RGBA in memory order, which is 0xAABBGGRR on a little-endian machine.
    std::vector<uint32_t> frame_ = std::vector<uint32_t>(TextWidth * TextHeight, 0xFF000000u);
    std::vector<uint32_t> text_frame_ = std::vector<uint32_t>(TextWidth * TextHeight);
    std::array<uint32_t, 80 * 25> text_shadow_{};
    bool text_valid_ = false;
    bool graphics_valid_ = false;
    bool blinking_ = false;
    std::array<uint8_t, GraphicsMemoryBytes> seen_pixels_{};
    std::array<uint8_t, PaletteEntries * 3> seen_palette_{};
    uint8_t seen_mask_ = 0;
};

}  // namespace vyx
