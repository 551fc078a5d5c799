// Host audio back ends: how the emulated card's output meets Linux, and the wait the
// player's main loop uses instead of spinning on BlockReady.
//
// The card is the one clock of the sound path. A back end pulls its samples at the
// card's rate, and every pull may end a transfer and so run the card's interrupt:
//   sdl   an SDL2 audio device opened at the card's own rate; its callback thread pulls.
//   null  no sound; a pacing thread pulls at the card's rate, once per half.
//   wav   a virtual clock: the card is pulled only while the main loop waits for the
//         next interrupt, so the file gets exactly the bytes the card plays, runs are
//         deterministic and go as fast as the machine renders.
//   auto  sdl, or null with a one-line notice when no device opens.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hardware/blaster_card.h"
#include "platform/hardware/machine.h"

namespace vyx {

enum class AudioKind : uint8_t { Auto, Sdl, Null, Wav };

struct AudioChoice {
    AudioKind Kind = AudioKind::Auto;
    std::string WavPath;  // for Wav: the file a render writes ("-": standard output)
    std::string Format = "wav";  // for Wav: the sound format; empty: from WavPath's extension
    uint32_t ResampleHz = 0;     // for Wav: the file's rate; 0: the card's own
};

// Reads the value of --audio: "auto", "sdl", "null" or "wav:FILE" (always a WAV file).
// Nothing if it is none of them (or "wav:" names no file).
std::optional<AudioChoice> ParseAudioChoice(std::string_view value);

struct InterruptWait {
    std::chrono::microseconds Waited{0};  // real time, or card time under the WAV clock
    bool Serviced = false;
};

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual std::string_view Name() const = 0;
    // Starts and stops pulling from the card. Start is called once the driver has set
    // the card's rate; a later change of rate is followed where the back end can.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Returns once the machine's serviced-interrupt count differs from `seen`, or when
    // `timeout` has passed (on the back end's clock).
    virtual InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) = 0;
    // Ends the back end for good (Stop only pauses it, and it may be started again):
    // a file is finished and put in place. False with a one-line error if that fails.
    virtual bool Close(std::string& error) {
        (void)error;
        Stop();
        return true;
    }
    // A one-line error once the back end can no longer do its work (a file that can
    // no longer be written); empty while all is well.
    virtual std::string Failure() const { return {}; }
    // Called every few milliseconds while Start waits for a device to settle (a sound
    // server can take two seconds before it pulls a new stream steadily), so the
    // program's host stays live; when it returns false the wait ends at once.
    void SetStartWatch(std::function<bool()> watch) { start_watch_ = std::move(watch); }

    // How many of the card's samples the run means to play (0: not known); a file
    // render chooses its container by it.
    virtual void PlanSamples(uint64_t card_samples) { (void)card_samples; }
    // One line on where the sound goes, for the verbose report.
    virtual std::string Describe() const { return std::string(Name()); }

  protected:
    bool StartWatchSaysGoOn() const { return !start_watch_ || start_watch_(); }

  private:
    std::function<bool()> start_watch_;
};

struct AudioOpenResult {
    std::unique_ptr<AudioBackend> Backend;  // empty on failure
    std::string Notice;                     // one line for stderr, e.g. auto's fallback
    std::string Error;                      // one line, when Backend is empty
};

AudioOpenResult OpenAudio(const AudioChoice& choice, Machine& machine, BlasterCard& card);

struct BlockReadyWait {
    std::chrono::microseconds Waited{0};
    bool TimedOut = false;
};

// Waits until `block_ready` is non-zero, at most `timeout` on the back end's clock,
// calling `pump` (host events, screen) at least every `pump_interval` while it waits.
// Returns at once if the flag is already set.
BlockReadyWait WaitForBlockReady(
    AudioBackend& audio, Machine& machine, const std::atomic<uint8_t>& block_ready,
    std::chrono::milliseconds timeout, const std::function<void()>& pump = {},
    std::chrono::milliseconds pump_interval = std::chrono::milliseconds(10));

}  // namespace vyx
