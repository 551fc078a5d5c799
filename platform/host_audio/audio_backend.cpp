/*
 * Turns an audio option into a back end and waits on that back end for the card's next block.
 * Parsing only picks the kind and path; opening is where a device or file can fail, and the result
 * then carries the reason. The wait loop works against the AudioBackend interface alone, so
 * elapsed time is whatever the chosen back end reports.
 */
#include "platform/host_audio/audio_backend.h"

#include <algorithm>

#include "platform/host_audio/null_audio.h"
#include "platform/host_audio/sdl_audio.h"
#include "platform/host_audio/wav_audio.h"

namespace vyx {

std::optional<AudioChoice> ParseAudioChoice(std::string_view value) {
    if (value == "auto") return AudioChoice{AudioKind::Auto, {}};
    if (value == "sdl") return AudioChoice{AudioKind::Sdl, {}};
    if (value == "null") return AudioChoice{AudioKind::Null, {}};
    constexpr std::string_view wav = "wav:";
    // substr clamps to a shorter value, so "wa" simply fails to match; "wav:-" yields the path
    // "-", standard output.
    if (value.substr(0, wav.size()) == wav && value.size() > wav.size()) {
        return AudioChoice{AudioKind::Wav, std::string(value.substr(wav.size()))};
    }
    return std::nullopt;
}

AudioOpenResult OpenAudio(const AudioChoice& choice, Machine& machine, BlasterCard& card) {
    AudioOpenResult result;
    switch (choice.Kind) {
        case AudioKind::Null:
            result.Backend = std::make_unique<NullAudio>(machine, card);
            break;
        case AudioKind::Wav: {
            auto wav = std::make_unique<WavAudio>(machine, card);
            // On failure Backend stays empty and the half-opened object is destroyed here.
            if (wav->Open(choice.WavPath, result.Error)) result.Backend = std::move(wav);
            break;
        }
        case AudioKind::Sdl:
            result.Backend = OpenSdlAudio(machine, card, result.Error);
            break;
        case AudioKind::Auto: {
            // Kept apart from result.Error, since falling back to silence counts as success.
            std::string error;
            result.Backend = OpenSdlAudio(machine, card, error);
            if (!result.Backend) {
                result.Backend = std::make_unique<NullAudio>(machine, card);
                result.Notice = "no audio device (" + error + "), playing silently";
            }
            break;
        }
    }
    return result;
}

BlockReadyWait WaitForBlockReady(AudioBackend& audio, Machine& machine,
                                 const std::atomic<uint8_t>& block_ready,
                                 std::chrono::milliseconds timeout,
                                 const std::function<void()>& pump,
                                 std::chrono::milliseconds pump_interval) {
    using std::chrono::microseconds;
    BlockReadyWait result;
    const microseconds limit = timeout;
    // At least 1 us, so a zero interval still lets the WAV clock advance towards the limit.
    const microseconds slice = std::max(microseconds(pump_interval), microseconds(1));
    for (;;) {
        // The count is read before the flag: an interrupt that sets the flag after
        // this check also moves the count, so the wait below cannot miss it.
        const uint64_t seen = machine.Interrupts.ServicedCount();
        // Tested before the limit, so a block arriving in the last slice is no timeout.
        if (block_ready.load() != 0) return result;
        if (result.Waited >= limit) {
            result.TimedOut = true;
            return result;
        }
        // With a 25 ms timeout and 10 ms slices, 20 ms waited leaves a 5 ms slice. Any serviced
        // interrupt may end it early; the loop then checks the flag again.
        const InterruptWait wait =
            audio.WaitForInterrupt(seen, std::min(slice, limit - result.Waited));
        result.Waited += wait.Waited;
        if (pump) pump();
    }
}

}  // namespace vyx
