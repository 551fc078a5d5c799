#include "platform/host_video/host_video.h"
namespace vyx {
std::unique_ptr<VideoBackend> MakeTerminalVideo() { return MakeNoVideo(); }
}  // namespace vyx
