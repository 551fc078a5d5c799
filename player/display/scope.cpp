// Oscilloscope mode: not drawn yet; keys still work.
#include "player/display/display.h"

namespace vyx {

void Display::DrawScope() {}
void Display::StepTraceColor() {}
void Display::UpdateScope() { HandleKeys(); }

}  // namespace vyx
