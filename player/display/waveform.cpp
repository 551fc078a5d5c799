// Waveform history mode: not drawn yet; keys still work.
#include "player/display/display.h"

namespace vyx {

void Display::ResetWaveformHistory() {}
void Display::DrawWaveform() {}
void Display::UpdateWaveform() { HandleKeys(); }

}  // namespace vyx
