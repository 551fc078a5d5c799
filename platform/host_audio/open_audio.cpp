// Picks the native audio back end for a --audio choice.
#include "platform/host_audio/audio_backend.h"
#include "platform/host_audio/null_audio.h"
#include "platform/host_audio/sdl_audio.h"
#include "platform/host_audio/wav_audio.h"

namespace vyx {

// Builds the chosen back end and leaves calling Start to the caller; the null and SDL ones keep
// references to the machine and card, so both must outlive the result. A kind asked for by name
// that cannot open gives an empty Backend, whereas Auto always ends with one.
AudioOpenResult OpenAudio(const AudioChoice& choice, Machine& machine, BlasterCard& card) {
    AudioOpenResult result;
    switch (choice.Kind) {
        case AudioKind::Null:
            result.Backend = std::make_unique<NullAudio>(machine, card);
            break;
        case AudioKind::Wav: {
            auto wav = std::make_unique<WavAudio>(machine, card);
            // Ownership moves into the result only after Open succeeds; otherwise the object dies
            // with this case and Backend stays empty.
            if (wav->Open({choice.WavPath, choice.Format, choice.ResampleHz}, result.Error))
                result.Backend = std::move(wav);
            break;
        }
        case AudioKind::Sdl:
            result.Backend = OpenSdlAudio(machine, card, result.Error);
            break;
        case AudioKind::Auto: {
            // Kept local so that result.Error stays empty when the fallback takes over; the reason
            // is quoted in Notice instead.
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

}  // namespace vyx
