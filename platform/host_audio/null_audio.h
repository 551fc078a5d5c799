// The silent back end: a pacing thread that pulls the card at its rate, waking when
// the transfer now playing is due to end (once per half), so the card's interrupts
// arrive as they would with a real device and the thread costs next to nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/host_audio/audio_backend.h"

namespace vyx {

class NullAudio final : public AudioBackend {
  public:
    NullAudio(Machine& machine, BlasterCard& card) : machine_(machine), card_(card) {}
    ~NullAudio() override { Stop(); }
    std::string_view Name() const override { return "null"; }
    void Start() override;
    void Stop() override;
    InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) override;

    static constexpr size_t MaxStepSamples = 256;

  private:
    void Pace();

    Machine& machine_;
    BlasterCard& card_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// The wait of the real-time back ends: the machine's serviced-interrupt signal.
InterruptWait WaitForServicedInterrupt(Machine& machine, uint64_t seen,
                                       std::chrono::microseconds timeout);

}  // namespace vyx
