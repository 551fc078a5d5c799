#include "platform/host_audio/wav_audio.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vyx {
namespace {

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

WavAudio::~WavAudio() {
    Stop();
}

bool WavAudio::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // A placeholder header; Stop writes the real sizes.
    WriteHeader();
    return true;
}

void WavAudio::WriteHeader() {
    // RIFF sizes are 32-bit; a longer run keeps its bytes but caps the header.
    const uint32_t data_size =
        static_cast<uint32_t>(std::min<uint64_t>(samples_written_, 0xFFFFFFFFu - HeaderSize));
    const uint32_t pad = data_size & 1;
    const uint32_t rate = rate_hz_ != 0 ? rate_hz_ : card_.RateHz();
    std::array<uint8_t, HeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], HeaderSize - 8 + data_size + pad);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], 1);  // PCM
    PutLe16(&h[22], 1);  // mono
    PutLe32(&h[24], rate);
    PutLe32(&h[28], rate);  // bytes per second: one byte per sample
    PutLe16(&h[32], 1);     // block align
    PutLe16(&h[34], 8);     // bits per sample
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], data_size);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
}

void WavAudio::Stop() {
    if (file_ == nullptr) return;
    // A chunk of odd length is followed by one pad byte.
    if (samples_written_ & 1) {
        std::fseek(file_, 0, SEEK_END);
        std::fputc(0, file_);
    }
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
}

InterruptWait WavAudio::WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) {
    InterruptWait result;
    if (rate_hz_ == 0) rate_hz_ = card_.RateHz();
    // Rounded up, so every wait with time left moves the clock by at least one sample.
    const uint64_t budget = (static_cast<uint64_t>(timeout.count()) * rate_hz_ + 999999) / 1000000;
    uint64_t pulled = 0;
    while (machine_.Interrupts.ServicedCount() == seen && pulled < budget) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(budget - pulled, StepSamples));
        const size_t got = card_.Render(buffer_.data(), want, RenderStop::AtTransferEnd);
        if (file_ != nullptr) {
            std::fwrite(buffer_.data(), 1, got, file_);
            samples_written_ += got;
        }
        pulled += got;
    }
    result.Serviced = machine_.Interrupts.ServicedCount() != seen;
    result.Waited = std::chrono::microseconds(pulled * 1000000 / rate_hz_);
    return result;
}

}  // namespace vyx
