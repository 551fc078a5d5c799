// The page's audio back end. The card runs on a virtual clock as under the WAV back end:
// each wait of the main loop pulls the card up to the end of the transfer it plays
// (which runs its interrupt), and the bytes collect here until the page takes them for
// its AudioWorklet. So a turn never waits, the page decides when to run the next one
// (as its sound queue empties), and the bytes are exactly those a WAV render holds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host_audio/audio_backend.h"

namespace vyx {

class WebAudio final : public AudioBackend {
public:
    WebAudio(Machine& machine, BlasterCard& card) : machine_(machine), card_(card) {}
    std::string_view Name() const override { return "web"; }
    // Nothing but the main thread touches the machine: no locks on the port bus and DMA.
    void Start() override;
    void Stop() override;
    InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) override;

    // The card's bytes (8-bit unsigned) not yet taken, and their rate.
    const uint8_t* Bytes() const { return bytes_.data(); }
    size_t Size() const { return size_; }
    void Taken() { size_ = 0; }
    uint32_t RateHz() const { return card_.RateHz(); }

private:
    static constexpr size_t StepSamples = 4096;

    Machine& machine_;
    BlasterCard& card_;
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(4 * StepSamples);
    size_t size_ = 0;
    uint32_t rate_hz_ = 0;
};

}  // namespace vyx
