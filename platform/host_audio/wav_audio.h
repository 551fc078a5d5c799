// The WAV back end: the card runs on a virtual clock that only moves while the main
// loop waits for the next interrupt. Each wait pulls the card up to the end of the
// transfer it is playing (which runs the interrupt), writes those bytes to the file
// and reports the card time that passed, so the file holds exactly what the card
// played: 8-bit unsigned mono at the card's rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_audio/audio_backend.h"

namespace vyx {

class WavAudio final : public AudioBackend {
  public:
    WavAudio(Machine& machine, BlasterCard& card) : machine_(machine), card_(card) {}
    ~WavAudio() override;
    // Creates the file; false with a one-line error if it cannot.
    bool Open(const std::string& path, std::string& error);
    std::string_view Name() const override { return "wav"; }
    void Start() override {}
    // Writes the final sizes into the header and closes the file.
    void Stop() override;
    InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) override;

    uint64_t SamplesWritten() const { return samples_written_; }

    static constexpr uint32_t HeaderSize = 44;
    static constexpr size_t StepSamples = 4096;

  private:
    void WriteHeader();

    Machine& machine_;
    BlasterCard& card_;
    std::FILE* file_ = nullptr;
    uint32_t rate_hz_ = 0;  // fixed by the first pull
    uint64_t samples_written_ = 0;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(StepSamples);
};

}  // namespace vyx
