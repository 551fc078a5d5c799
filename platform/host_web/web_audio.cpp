// The page's audio back end, and the web build's audio choice.
#include "platform/host_web/web_audio.h"

#include <algorithm>

namespace vyx {

void WebAudio::Start() {
    machine_.Ports.SetSingleThreaded(true);
    machine_.Dma.SetSingleThreaded(true);
}

void WebAudio::Stop() {
    machine_.Ports.SetSingleThreaded(false);
    machine_.Dma.SetSingleThreaded(false);
}

InterruptWait WebAudio::WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) {
    InterruptWait result;
    // As the WAV clock does: the rate of the first pull times every later wait.
    if (rate_hz_ == 0) rate_hz_ = card_.RateHz();
    const uint32_t rate_hz = rate_hz_;
    // Rounded up, so every wait with time left moves the clock by at least one sample.
    const uint64_t budget = (static_cast<uint64_t>(timeout.count()) * rate_hz + 999999) / 1000000;
    uint64_t pulled = 0;
    while (machine_.Interrupts.ServicedCount() == seen && pulled < budget) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(budget - pulled, StepSamples));
        // The page takes the bytes between turns; until then they pile up here.
        if (size_ + want > bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, size_ + want));
        const size_t got = card_.Render(bytes_.data() + size_, want, RenderStop::AtTransferEnd);
        size_ += got;
        pulled += got;
    }
    result.Serviced = machine_.Interrupts.ServicedCount() != seen;
    result.Waited = std::chrono::microseconds(rate_hz != 0 ? pulled * 1000000 / rate_hz : 0);
    return result;
}

// The page has one way of playing whatever --audio says.
AudioOpenResult OpenAudio(const AudioChoice&, Machine& machine, BlasterCard& card) {
    AudioOpenResult result;
    result.Backend = std::make_unique<WebAudio>(machine, card);
    return result;
}

}  // namespace vyx
