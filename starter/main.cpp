// vyxstart: sets up the virtual PC from the host options and runs the starter.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/vga_screen.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/host_video.h"
#include "platform/host_video/key_script.h"
#include "starter/starter.h"

int main(int argc, char** argv) {
    using namespace vyx;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> hostArguments;
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) == 0) hostArguments.push_back(arg);
    }
    const HostOptions options = ExtractHostOptions(args);
    if (options.Help) {
        std::fputs("usage: vyxstart [options]\n\nLists the songs of the current directory and plays them.\n\n",
                   stdout);
        std::fwrite(HostOptionsHelp().data(), 1, HostOptionsHelp().size(), stdout);
        return 0;
    }
    for (const std::string& error : options.Errors) std::fprintf(stderr, "vyxstart: %s\n", error.c_str());
    for (const std::string& unknown : options.Unknown) {
        std::fprintf(stderr, "vyxstart: unknown option %s\n", unknown.c_str());
    }
    if (!options.Errors.empty() || !options.Unknown.empty()) return 1;

    std::string error;
    std::unique_ptr<VideoBackend> backend = OpenVideo(options.Video, error);
    if (!backend) {
        std::fprintf(stderr, "vyxstart: %s\n", error.c_str());
        return 1;
    }
    TextScreen text;
    VgaScreen vga(text);
    KeyBuffer keys;
    HostVideo video(vga, keys, std::move(backend));
    Console console(text, keys, &video);
    std::optional<StarterKeyScript> script;
    if (!options.Keys.empty()) {
        script.emplace(options.Keys, keys, WhenScriptEnds::PressEsc);
        console.SetKeyFeed(&*script);
    }

    DosFileSystem files;
    DosEnvironment environment = DosEnvironment::FromHost();
    // A well-set-up machine has a BLASTER variable that matches its card.
    environment.Supply("BLASTER", options.Card.empty() ? "A220 I7 D1" : options.Card);

    auto state = std::make_unique<StarterState>();
    StarterServices services{console, files, environment, hostArguments, &video};
    const int exitCode = RunStarter(*state, services);
    video.PresentNow();
    return exitCode;
}
