// Fireworks mode: not drawn yet; keys still work.
#include "player/display/display.h"

namespace vyx {

void Display::CaptureGlyphs() {}
void Display::SetFireworksPalette() {}
void Display::SetPaletteEntry(uint8_t, uint8_t, uint8_t, uint8_t) {}
void Display::PlaceGlyph(int) {}
void Display::DrawFireworks() {}
void Display::FadeFireworks() {}
void Display::UpdateFireworks() {
    if (Loop.RowChanged) HandleKeys();
}
void Display::EnterFireworks() {}

}  // namespace vyx
