#include "platform/host_video/snapshot.h"
namespace vyx {
std::string TextSnapshot(const TextScreen&) { return {}; }
void RenderScreenRgb(const VgaScreen&, std::vector<uint32_t>& pixels, int& width, int& height) { pixels.clear(); width = height = 0; }
bool WriteSnapshot(const VgaScreen&, const std::string&, std::string& error) { error = "not yet"; return false; }
}  // namespace vyx
