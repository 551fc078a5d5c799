// Reading the --audio choice, and the wait the main loop uses instead of spinning.
#include "platform/host_audio/audio_backend.h"

#include <algorithm>

namespace vyx {

std::optional<AudioChoice> ParseAudioChoice(std::string_view value) {
    if (value == "auto") return AudioChoice{AudioKind::Auto, {}};
    if (value == "sdl") return AudioChoice{AudioKind::Sdl, {}};
    if (value == "null") return AudioChoice{AudioKind::Null, {}};
    constexpr std::string_view wav = "wav:";
    if (value.substr(0, wav.size()) == wav && value.size() > wav.size()) {
        return AudioChoice{AudioKind::Wav, std::string(value.substr(wav.size())), "wav", 0};
    }
    return std::nullopt;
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
