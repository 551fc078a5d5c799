/*
 * Renders the card into a sound file on a clock counted in samples. WaitForInterrupt pulls the
 * card, passes the samples to the sound file and turns their number into elapsed time. Start comes
 * before the waits, and Close does the work of Stop itself.
 */
#include "platform/host_audio/wav_audio.h"

#include <algorithm>

namespace vyx {

WavAudio::~WavAudio() {
    std::string ignored;
    Close(ignored);
}

bool WavAudio::Open(const SoundFileRequest& request, std::string& error) {
    return sound_.Open(request, error);
}

bool WavAudio::Close(std::string& error) {
    Stop();
    return sound_.Close(error);
}

void WavAudio::Start() {
    sound_.ExpectRate(card_.RateHz());
    machine_.Ports.SetSingleThreaded(true);
    machine_.Dma.SetSingleThreaded(true);
}

void WavAudio::Stop() {
    machine_.Ports.SetSingleThreaded(false);
    machine_.Dma.SetSingleThreaded(false);
}

std::string WavAudio::Describe() const {
    const std::string_view format = sound_.WrittenFormat();
    std::string text = "rendering to a file";
    if (!format.empty()) {
        text = "rendering " + std::string(format) + " at " + std::to_string(sound_.WrittenRateHz()) + " Hz";
        if (sound_.WrittenRateHz() != rate_hz_) text += " (resampled from " + std::to_string(rate_hz_) + " Hz)";
    }
    return text;
}

InterruptWait WavAudio::WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) {
    InterruptWait result;
    // Latched once, so the budget, the file and the reported time all use one rate.
    if (rate_hz_ == 0) rate_hz_ = card_.RateHz();
    // Rounded up, so every wait with time left moves the clock by at least one sample.
    const uint64_t budget = (static_cast<uint64_t>(timeout.count()) * rate_hz_ + 999999) / 1000000;
    uint64_t pulled = 0;
    // An interrupt already serviced since seen returns at once with no time passed.
    while (machine_.Interrupts.ServicedCount() == seen && pulled < budget) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(budget - pulled, StepSamples));
        const size_t got = card_.Render(buffer_.data(), want, RenderStop::AtTransferEnd);
        // With no file open the samples are dropped, but the clock still advances.
        if (sound_.IsOpen()) {
            sound_.Write(buffer_.data(), got, rate_hz_);
            samples_written_ += got;
        }
        pulled += got;
    }
    result.Serviced = machine_.Interrupts.ServicedCount() != seen;
    // Can exceed the timeout: 1000 microseconds at 22050 Hz gives a budget of 23 samples, reported
    // as 1043.
    result.Waited = std::chrono::microseconds(pulled * 1000000 / rate_hz_);
    return result;
}

}  // namespace vyx
