// Sample details mode: not drawn yet; keys still work.
#include "player/display/display.h"

namespace vyx {

void Display::DrawSampleDetailsScreen() {}
void Display::DrawSampleRows(int) {}
void Display::UpdateSampleDetails() { HandleKeys(); }

}  // namespace vyx
