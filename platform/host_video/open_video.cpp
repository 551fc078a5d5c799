// Picks the native video back end for a --video choice.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host_video/host_video.h"
#include "platform/host_video/terminal_caps.h"

namespace vyx {
namespace {

class NoVideo : public VideoBackend {
public:
    void Present(const VgaScreen&) override {}
    void Poll(KeyBuffer&, int timeout_ms) override {
        if (timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    }
    bool HasScreen() const override { return false; }
    const char* Name() const override { return "none"; }
};

}  // namespace

std::unique_ptr<VideoBackend> MakeNoVideo() { return std::make_unique<NoVideo>(); }

std::unique_ptr<VideoBackend> OpenVideo(VideoChoice choice, std::string& error,
                                        TerminalGraphicsChoice graphics) {
    // Without a screen the terminal's keys are still read, so they are not echoed.
    const auto no_screen = [] { return isatty(STDIN_FILENO) ? MakeTerminalKeys() : MakeNoVideo(); };
    switch (choice) {
    case VideoChoice::None:
        return no_screen();
    case VideoChoice::Terminal:
        return MakeTerminalVideo(graphics);
    case VideoChoice::Window:
        return MakeWindowVideo(error);
    case VideoChoice::Auto:
        break;
    }
    // A terminal that cannot place the cursor (TERM=dumb) cannot show the screen.
    if (isatty(STDOUT_FILENO) && TerminalCapsFromEnvironment().Addressable) return MakeTerminalVideo(graphics);
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    if ((x_display != nullptr && *x_display != '\0') || (wayland_display != nullptr && *wayland_display != '\0')) {
        std::string window_error;
        if (auto window = MakeWindowVideo(window_error)) return window;
    }
    return no_screen();
}

}  // namespace vyx
