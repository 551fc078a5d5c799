#include "platform/host_audio/sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_audio/null_audio.h"
#include "platform/host_sdl/sdl_library.h"
#include "platform/host_video/end_signals.h"

namespace vyx {
namespace {

// About 12 ms of sound per callback at every rate: a third of one half (34.8 ms), so
// the card's interrupts reach the main loop one half at a time. Half of that (256
// samples at 43478 Hz) made a sound server underrun now and then on a busy machine.
uint16_t DeviceBufferSamples(uint32_t rate_hz) {
    if (rate_hz >= 32000) return 512;
    if (rate_hz >= 16000) return 256;
    return 128;
}

// A sound server may take its time before it pulls a new stream steadily: a PulseAudio
// null sink that allows rewinds has up to two seconds of silence queued when a stream
// joins and rewinds only a few milliseconds of it. The card's first transfer must not
// be the one kept waiting (the driver gives up after two seconds), so the device plays
// silence until it has asked for this many buffers, or for at most this long.
constexpr uint32_t SteadyPulls = 4;
constexpr std::chrono::milliseconds SteadyDeadline{3000};

// The sound libraries below SDL (ALSA above all, when no sound server answers) print
// their complaints straight to standard error, where they would land on the player's
// screen; SDL's own error text says what went wrong. So standard error points to
// /dev/null while a device is looked for. This happens on the main thread before any
// other thread of the program writes there.
class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) ::close(null_fd);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};
// VYX_AUDIO_SAMPLES=16 asks the device for 16-bit samples, so that the conversion
// below runs (and can be tested) on sound servers that would take 8-bit ones.
bool SixteenBitAsked() {
    const char* samples = std::getenv("VYX_AUDIO_SAMPLES");
    return samples != nullptr && std::strcmp(samples, "16") == 0;
}

// Closing a device joins SDL's audio thread, which can sit for seconds waiting for a
// sound server that has just queued seconds of sound for a new stream (a device opened
// at the card's first rate and replaced when the driver sets its own, or a song ended
// at once). So each device is closed on a thread of its own, and the program waits for
// that at most CloseBound at its end: neither a start nor an end is held up by the
// sound server. The record outlives the closing threads, so it is never freed.
class DeviceClosings {
  public:
    void Close(const SdlLibrary* sdl, SDL_AudioDeviceID device) {
        {
            std::lock_guard lock(mutex_);
            ++running_;
        }
        std::thread([this, sdl, device] {
            sdl->CloseAudioDevice(device);
            std::lock_guard lock(mutex_);
            --running_;
            done_.notify_all();
        }).detach();
    }
    bool WaitAll(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, bound, [this] { return running_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

DeviceClosings& Closings() {
    static DeviceClosings* closings = new DeviceClosings;
    return *closings;
}

constexpr std::chrono::milliseconds CloseBound{50};

class SdlAudio final : public AudioBackend {
  public:
    SdlAudio(Machine& machine, BlasterCard& card) : machine_(machine), card_(card) {}
    ~SdlAudio() override {
        CloseDevice();
        // The audio subsystem ends only when every device has gone; a close that takes
        // longer is left to the end of the process, which a signal wants at once.
        const auto bound = PendingEndSignal() != 0 ? std::chrono::milliseconds(0) : CloseBound;
        if (initialised_ && Closings().WaitAll(bound)) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Init(std::string& error) {
        sdl_ = LoadSdl(error);
        if (sdl_ == nullptr) return false;
        // The programs end themselves on signals (a quit event nobody reads would
        // leave the music playing).
        sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        QuietStandardError quiet;
        if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = sdl_->GetError();
            return false;
        }
        initialised_ = true;
        return OpenDevice(error);
    }

    std::string_view Name() const override { return "sdl"; }

    void Start() override {
        FollowRate();
        running_ = true;
        if (device_ == 0) return;
        sdl_->PauseAudioDevice(device_, 0);
        AwaitSteadyDevice();
        feeding_card_.store(true, std::memory_order_release);
    }

    void Stop() override {
        running_ = false;
        feeding_card_.store(false, std::memory_order_release);
        // Pausing waits for a callback in progress, so the card is not pulled after this.
        if (device_ != 0) sdl_->PauseAudioDevice(device_, 1);
    }

    InterruptWait WaitForInterrupt(uint64_t seen, std::chrono::microseconds timeout) override {
        FollowRate();
        return WaitForServicedInterrupt(machine_, seen, timeout);
    }

  private:
    bool OpenDevice(std::string& error) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(card_.RateHz());
        want.format = SixteenBitAsked() ? AUDIO_S16SYS : AUDIO_U8;
        want.channels = 1;
        want.samples = DeviceBufferSamples(card_.RateHz());
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
        if (device_ != 0 && have.format != AUDIO_U8 && have.format != AUDIO_S16SYS) {
            // A format we do not convert ourselves: let SDL convert from 8-bit.
            CloseDevice();
            device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        if (device_ == 0) {
            error = sdl_->GetError();
            return false;
        }
        sixteen_bit_ = have.format == AUDIO_S16SYS;
        silence_ = have.silence;
        scratch_.assign(have.samples > 0 ? have.samples : want.samples, 128);
        opened_rate_ = card_.RateHz();
        // The device runs from here on, with silence until the card is fed to it, so
        // the sound server has the time before Start to settle.
        pulls_.store(0, std::memory_order_relaxed);
        sdl_->PauseAudioDevice(device_, 0);
        return true;
    }

    // A signal, or the program's watch (keys that end the song), ends the wait at once:
    // the start is like any other time of the run.
    void AwaitSteadyDevice() const {
        const auto deadline = std::chrono::steady_clock::now() + SteadyDeadline;
        auto next_watch = std::chrono::steady_clock::now();
        while (pulls_.load(std::memory_order_relaxed) < SteadyPulls &&
               std::chrono::steady_clock::now() < deadline) {
            if (PendingEndSignal() != 0) return;
            if (std::chrono::steady_clock::now() >= next_watch) {
                if (!StartWatchSaysGoOn()) return;
                next_watch = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Paused first, so our callback is not called again once this returns.
    void CloseDevice() {
        if (device_ == 0) return;
        sdl_->PauseAudioDevice(device_, 1);
        Closings().Close(sdl_, device_);
        device_ = 0;
    }

    // The device plays at the card's rate; if the driver changes it, the device is
    // opened anew. This runs on the main thread, never in the callback.
    void FollowRate() {
        if (device_ == 0 || card_.RateHz() == opened_rate_) return;
        QuietStandardError quiet;
        CloseDevice();
        feeding_card_.store(false, std::memory_order_release);
        std::string error;
        if (!OpenDevice(error) || !running_) return;
        AwaitSteadyDevice();
        feeding_card_.store(true, std::memory_order_release);
    }

    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudio*>(user);
        self->pulls_.fetch_add(1, std::memory_order_relaxed);
        if (!self->feeding_card_.load(std::memory_order_acquire)) {
            std::memset(stream, self->silence_, static_cast<size_t>(len));
            return;
        }
        if (!self->sixteen_bit_) {
            self->card_.Render(stream, static_cast<size_t>(len));
            return;
        }
        auto* out = reinterpret_cast<int16_t*>(stream);
        size_t samples = static_cast<size_t>(len) / 2;
        while (samples > 0) {
            const size_t n = std::min(samples, self->scratch_.size());
            self->card_.Render(self->scratch_.data(), n);
            for (size_t i = 0; i < n; ++i) {
                out[i] = static_cast<int16_t>((self->scratch_[i] - 128) * 256);
            }
            out += n;
            samples -= n;
        }
    }

    Machine& machine_;
    BlasterCard& card_;
    const SdlLibrary* sdl_ = nullptr;
    bool initialised_ = false;
    SDL_AudioDeviceID device_ = 0;
    uint32_t opened_rate_ = 0;
    bool sixteen_bit_ = false;
    uint8_t silence_ = 128;
    bool running_ = false;
    // Set while the callback plays the card; until then it plays silence and counts.
    std::atomic<bool> feeding_card_{false};
    std::atomic<uint32_t> pulls_{0};
    std::vector<uint8_t> scratch_;
};

}  // namespace

std::unique_ptr<AudioBackend> OpenSdlAudio(Machine& machine, BlasterCard& card,
                                           std::string& error) {
    auto audio = std::make_unique<SdlAudio>(machine, card);
    if (!audio->Init(error)) return nullptr;
    return audio;
}

}  // namespace vyx
