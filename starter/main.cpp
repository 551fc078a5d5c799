// vyxstart: sets up the virtual PC from the host options and runs the starter.
//
// The host options are handed on to every player the starter runs, except those that
// only concern the starter: its own scripted keys (--keys) and where the player is
// (--player). --player-keys=LIST gives the players scripted keys of their own; every
// player run gets the same list, as its --keys.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/safe_text.h"
#include "platform/console/vga_screen.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"
#include "platform/host_files/program_files.h"
#include "platform/host_video/host_libraries.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/host_video.h"
#include "platform/host_video/key_script.h"
#include "starter/starter.h"
#include "vyx_version.h"

namespace {

constexpr std::string_view PlayerKeysOption = "--player-keys=";
constexpr char PlayerProgramName[] = "vyxplay";

// The player beside the starter's own program file, never one from the current
// directory, which is the song directory; or the one --player names.
std::filesystem::path PlayerProgramPath(const vyx::HostOptions& options, const char* argv0) {
    std::error_code error;
    if (!options.Player.empty()) return std::filesystem::absolute(options.Player, error);
    const std::filesystem::path directory = vyx::ProgramDirectory(argv0);
    if (directory.empty()) return {};
    return directory / PlayerProgramName;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vyx;
    std::vector<std::string> args;
    std::vector<std::string> playerArguments;
    std::vector<std::string> playerKeyErrors;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" everything is the song directory, however it is spelt.
        if (optionsEnded || arg == "--") {
            optionsEnded = true;
            args.push_back(arg);
            continue;
        }
        if (arg.starts_with(PlayerKeysOption)) {
            std::vector<ScriptedKey> parsed;
            std::string error;
            const std::string list = arg.substr(PlayerKeysOption.size());
            if (ParseKeyList(list, parsed, error))
                playerArguments.push_back("--keys=" + list);
            else
                playerKeyErrors.push_back(arg + ": " + error);
            continue;
        }
        args.push_back(arg);
        if (arg.starts_with("--") && !arg.starts_with("--keys=") && !arg.starts_with("--player=") &&
            arg != "--help") {
            playerArguments.push_back(arg);
        }
    }
    HostOptions options = ExtractHostOptions(args);
    options.Errors.insert(options.Errors.end(), playerKeyErrors.begin(), playerKeyErrors.end());
    if (options.Help) {
        std::fputs(
            "usage: vyxstart [options] [DIR]\n\nLists the songs of DIR (or of the current "
            "directory), plays them, and keeps its\nsettings in DIR/vyxstart.cfg.\n\n",
            stdout);
        std::fwrite(HostOptionsHelp().data(), 1, HostOptionsHelp().size(), stdout);
        std::fputs(
            "  --player-keys=LIST                 scripted keys for every player run, as --keys\n",
            stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("vyxstart %s\nlibraries: %s\n", VyxVersion, HostLibraryVersions().c_str());
        return 0;
    }
    for (const std::string& error : options.Errors)
        std::fprintf(stderr, "vyxstart: %s\n", SafeText(error).c_str());
    for (const std::string& unknown : options.Unknown) {
        std::fprintf(stderr, "vyxstart: unknown option %s\n", SafeText(unknown).c_str());
    }
    if (!options.Errors.empty() || !options.Unknown.empty()) return 1;

    // What is left is the song directory, when one is given.
    if (args.size() > 1) {
        std::fprintf(stderr, "vyxstart: one song directory at most (see --help)\n");
        return 1;
    }
    const std::filesystem::path songDirectory = args.empty() ? "." : args[0];
    if (!args.empty()) {
        struct stat status {};
        const int failure = stat(args[0].c_str(), &status) != 0 ? errno
                            : !S_ISDIR(status.st_mode)           ? ENOTDIR
                                                                 : 0;
        if (failure != 0) {
            std::fprintf(stderr, "vyxstart: %s: %s\n", SafeText(args[0]).c_str(),
                         std::strerror(failure));
            return 1;
        }
    }

    std::string error;
    std::unique_ptr<VideoBackend> backend = OpenVideo(options.Video, error);
    if (!backend) {
        std::fprintf(stderr, "vyxstart: %s\n", error.c_str());
        return 1;
    }
    // Keys come from a window or from the terminal on standard input; with neither (and
    // no --keys) the starter would wait for a key that can never come.
    if (options.Keys.empty() && std::string_view(backend->Name()) != "window" && !isatty(STDIN_FILENO)) {
        backend.reset();
        std::fputs("vyxstart needs a terminal\n", stderr);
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

    DosFileSystem files(songDirectory);
    DosEnvironment environment = DosEnvironment::FromHost();
    // A well-set-up machine has a BLASTER variable that matches its card.
    environment.Supply("BLASTER", options.Card.empty() ? "A220 I7 D1" : options.Card);

    auto state = std::make_unique<StarterState>();
    StarterServices services{console,
                             files,
                             environment,
                             playerArguments,
                             [&video] { video.Suspend(); },
                             [&video] { video.Resume(); },
                             PlayerProgramPath(options, argv[0])};
    if (!args.empty()) services.DirectoryShown = SafeText(args[0]);
    const int exitCode = RunStarter(*state, services);
    video.PresentNow();
    if (state->SaveFailed) {
        // The screen that said so is gone with the terminal's or window's end.
        video.Suspend();
        std::fputs("vyxstart: failed to save cfg.\n", stderr);
    }
    if (exitCode == 1) {
        // The report is gone with the screen; the shell keeps this line.
        video.Suspend();
        std::fprintf(stderr, "vyxstart: %s: no song files found\n",
                     args.empty() ? "." : services.DirectoryShown.c_str());
    }
    return exitCode;
}
