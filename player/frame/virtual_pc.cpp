// Building the virtual PC from the host options.
#include "player/frame/virtual_pc.h"

namespace vyx {

VirtualPc::VirtualPc(const CardSettings& card, DosEnvironment environment)
    : Card(Board, card), Environment(std::move(environment)) {}

bool VirtualPc::AttachVideo(VideoChoice choice, std::string& error, TerminalGraphicsChoice graphics) {
    std::unique_ptr<VideoBackend> backend = OpenVideo(choice, error, graphics);
    if (!backend) return false;
    Video = std::make_unique<HostVideo>(Vga, Keys, std::move(backend));
    Console.SetHost(Video.get());
    // When nothing shows the screen, what the console writes goes to standard output
    // as plain lines, so a batch run still tells what the screen would have said.
    if (!Video->HasScreen()) Console.SetLineEcho(LineEcho::On);
    return true;
}

VirtualPc::~VirtualPc() {
    // The audio thread pulls the card and runs its interrupt; it must be gone first.
    if (Audio) Audio->Stop();
    Audio.reset();
    Console.FlushLine();
    Console.SetHost(nullptr);
}

VirtualPc::OpenResult VirtualPc::Open(const HostOptions& options, const std::optional<AudioChoice>& chosen) {
    OpenResult result;
    CardSettings card;
    if (!options.Card.empty()) {
        const CardSettingsParse parse = ParseCardSettings(options.Card);
        if (!parse.Settings) {
            result.Errors.push_back("--card=" + options.Card + ": " + parse.Error);
            return result;
        }
        card = *parse.Settings;
    }
    const std::optional<AudioChoice> audio = chosen ? chosen : ParseAudioChoice(options.Audio);
    if (!audio) {
        result.Errors.push_back("--audio=" + options.Audio + ": unknown audio back end");
        return result;
    }

    DosEnvironment environment = DosEnvironment::FromHost();
    // A well-set-up DOS machine has a BLASTER variable that matches its card.
    environment.Supply("BLASTER", CardEnvironmentValue(card));

    auto pc = std::make_unique<VirtualPc>(card, std::move(environment));
    std::string notice, error;
    if (!pc->OpenAudioBackend(*audio, notice, error)) {
        result.Errors.push_back(error);
        return result;
    }
    if (!notice.empty()) result.Notices.push_back(notice);
    result.Pc = std::move(pc);
    return result;
}

bool VirtualPc::OpenAudioBackend(const AudioChoice& choice, std::string& notice,
                                 std::string& error) {
    AudioOpenResult opened = OpenAudio(choice, Board, Card);
    notice = opened.Notice;
    if (!opened.Backend) {
        error = opened.Error;
        return false;
    }
    Audio = std::move(opened.Backend);
    return true;
}

}  // namespace vyx
