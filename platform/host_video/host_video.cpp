// The host link: paces presenting and input polling so that programs may pump it
// as often as they like, and picks the back end for a --video choice.
#include "platform/host_video/host_video.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host_video/terminal_caps.h"

namespace vyx {

namespace {

// A program that polls for keys in a tight loop must not turn every poll into a
// system call and a screen update.
constexpr long long PollIntervalUs = 2000;
constexpr long long FrameIntervalUs = 16000;

long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

HostVideo::HostVideo(VgaScreen& vga, KeyBuffer& keys, std::unique_ptr<VideoBackend> backend)
    : vga_(vga), keys_(keys), backend_(std::move(backend)) {}

void HostVideo::Pump(int timeout_ms) {
    long long now = NowUs();
    if (timeout_ms <= 0 && now - last_poll_us_ < PollIntervalUs) return;
    // Before a wait the screen is always shown, since the program is not drawing;
    // between busy polls it is shown at the frame rate.
    if (timeout_ms > 0 || now - last_present_us_ >= FrameIntervalUs) {
        backend_->Present(vga_);
        last_present_us_ = now;
    }
    backend_->Poll(keys_, timeout_ms);
    last_poll_us_ = NowUs();
}

void HostVideo::PresentNow() {
    backend_->Present(vga_);
    last_present_us_ = NowUs();
}

}  // namespace vyx
