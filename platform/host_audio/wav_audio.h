// The render back end: the card runs on a virtual clock that only moves while the main
// loop waits for the next interrupt. Each wait pulls the card up to the end of the
// transfer it is playing (which runs the interrupt), hands those bytes to the sound
// file and reports the card time that passed, so the file holds exactly what the card
// played (8-bit unsigned mono at the card's rate, unless a resampled rate was asked
// for), as fast as the machine can render it.
//
// The file itself (its format, the temporary name, pipes and standard output, WAV's
// 4 GiB) is SoundFile's; see sound_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_audio/audio_backend.h"
#include "platform/host_audio/sound_file.h"

namespace vyx {

class WavAudio final : public AudioBackend {
  public:
    WavAudio(Machine& machine, BlasterCard& card, uint64_t wav_limit_bytes = SoundFile::WavDataLimitBytes)
        : machine_(machine), card_(card), sound_(wav_limit_bytes) {}
    ~WavAudio() override;
    // Opens the target ("-": standard output) for the format its name or the request
    // names; false with a one-line error if it cannot.
    bool Open(const SoundFileRequest& request, std::string& error);
    // A WAV file ("-": standard output).
    bool Open(const std::string& path, std::string& error) { return Open({path, "wav", 0}, error); }
    std::string_view Name() const override { return "wav"; }
    // Between these nothing but the main thread touches the machine, so its port bus
    // and DMA controller drop their locks.
    void Start() override;
    void Stop() override;
    void PlanSamples(uint64_t card_samples) override { sound_.Plan(card_samples); }
    // Finishes the file and puts it in place; on any write error the partial file is
    // removed.
    bool Close(std::string& error) override;
    std::string Failure() const override { return sound_.Failure(); }
    InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) override;
    std::string Describe() const override;

    uint64_t SamplesWritten() const { return samples_written_; }
    const SoundFile& File() const { return sound_; }

    static constexpr size_t StepSamples = 4096;

  private:
    Machine& machine_;
    BlasterCard& card_;
    SoundFile sound_;
    uint32_t rate_hz_ = 0;  // fixed by the first pull
    uint64_t samples_written_ = 0;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(StepSamples);
};

}  // namespace vyx
