// The small PC the player runs on: the machine parts of the sound path with the
// emulated card at its jumper settings, the text and VGA screens, the keyboard buffer
// and the console, the DOS environment, and the host back ends that show the screen
// and play the card's output. The host options choose the back ends and the jumpers.
//
// Everything here is built once per run and torn down in reverse order: the audio
// back end stops pulling the card before the card and the machine go, and the video
// back end gives the terminal back last.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/key_buffer.h"
#include "platform/console/text_screen.h"
#include "platform/console/vga_screen.h"
#include "platform/dos/environment.h"
#include "platform/hardware/blaster_card.h"
#include "platform/hardware/machine.h"
#include "platform/host_audio/audio_backend.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/host_video.h"

namespace vyx {

class VirtualPc {
public:
    // The machine with the card at its jumpers; no screen is shown until AttachVideo.
    VirtualPc(const CardSettings& card, DosEnvironment environment);
    ~VirtualPc();
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    struct OpenResult {
        std::unique_ptr<VirtualPc> Pc;  // empty on failure
        std::vector<std::string> Notices;  // lines for stderr, also on success
        std::vector<std::string> Errors;   // lines for stderr when Pc is empty
    };
    // Reads --card and --audio, takes the host's environment and supplies a BLASTER
    // variable matching the card where the host has none. The screen comes apart, with
    // AttachVideo, so that the notices can be printed before a terminal is taken over.
    // `audio`, when given, is taken instead of --audio's choice.
    static OpenResult Open(const HostOptions& options, const std::optional<AudioChoice>& audio = std::nullopt);

    // Opens the video back end for a --video choice; false with a line in error.
    bool AttachVideo(VideoChoice choice, std::string& error,
                     TerminalGraphicsChoice graphics = TerminalGraphicsChoice::Auto);

    // Plugs in the audio back end for a --audio choice; false with a line in error.
    bool OpenAudioBackend(const AudioChoice& choice, std::string& notice, std::string& error);

    Machine Board;
    BlasterCard Card;
    DosEnvironment Environment;
    TextScreen Text;
    VgaScreen Vga{Text};
    KeyBuffer Keys;
    std::unique_ptr<HostVideo> Video;
    vyx::Console Console{Text, Keys};
    std::unique_ptr<AudioBackend> Audio;
};

}  // namespace vyx
