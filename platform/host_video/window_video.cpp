#include "platform/host_video/host_video.h"
namespace vyx {
std::unique_ptr<VideoBackend> MakeWindowVideo(std::string& error) { error = "no window yet"; return nullptr; }
}  // namespace vyx
