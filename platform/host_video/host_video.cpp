// The host link: paces presenting and input polling so that programs may pump it
// as often as they like.
#include "platform/host_video/host_video.h"

#include <chrono>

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

}  // namespace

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
