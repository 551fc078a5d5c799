// Start-up in the player's order: options, usage check, loading, derived tables.
#include "player/frame/start_up.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/console/fonts.h"
#include "platform/console/safe_text.h"
#include "platform/dos/file_system.h"
#include "platform/host_files/program_files.h"
#include "player/frame/command_line.h"
#include "player/frame/module_songs.h"
#include "player/frame/options.h"
#include "player/frame/playlist.h"
#include "player/frame/song_info.h"

namespace vyx {
namespace {

// A name from the command line may hold any byte; controls would reach the terminal
// as commands.
std::string Printable(const std::string& text) { return SafeText(text); }

// Song files are looked up as DOS would: when no file has the exact name, one whose
// name differs only in letter case is taken.
std::string ResolveSongPath(const std::string& name) {
    std::error_code error;
    if (std::filesystem::exists(name, error)) return name;
    const std::filesystem::path path(name);
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    const std::filesystem::path found = DosFileSystem(directory).Resolve(path.filename().string());
    // With no such file in any letter case, messages name the file as it was given.
    return std::filesystem::exists(found, error) ? found.string() : name;
}

// A first parameter beginning with "/" is an option to DOS, but on Linux it is also
// how every absolute path begins. It is taken as an option only when it could be one:
// no further "/" in it and no such file.
bool LooksLikeOption(const std::string& parameter) {
    if (!parameter.starts_with("/")) return false;
    if (parameter.find('/', 1) != std::string::npos) return false;
    std::error_code error;
    return !std::filesystem::exists(parameter, error);
}

void Say(StartUpResult& r, const std::string& utf8, OutputLine::Stream to = OutputLine::Stream::Out) {
    r.Output.push_back({to, utf8});
}

void End(StartUpResult& r, int code) {
    r.Outcome = StartUpOutcome::Exit;
    r.ExitCode = code;
}

// Says a help text line by line.
void SayLines(StartUpResult& r, std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        Say(r, std::string(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void SayUsage(StartUpResult& r) {
    for (const std::string& line : UsageText()) Say(r, Cp437ToUtf8(line));
}

// Turns a load result other than Loaded into its line and exit code. Every line names
// the file as it was opened and says what is wrong with it, as other programs do.
void ReportLoadFailure(StartUpResult& r, const LoadStatus& status) {
    const std::string file = "vyxplay: " + Printable(r.State.SongFilePath) + ": ";
    const auto error = OutputLine::Stream::Error;
    const std::string at = "at byte " + std::to_string(status.Offset) + ": " + Printable(status.Message);
    switch (status.Result) {
        case LoadResult::CannotOpen:
            Say(r, file + Printable(status.Message), error);
            End(r, ExitCode::Failure);
            return;
        case LoadResult::NotVyx:
            Say(r, file + "not a VYX song", error);
            End(r, ExitCode::Failure);
            return;
        case LoadResult::WrongVersion:
            Say(r, file + "not version 4 of the VYX format", error);
            End(r, ExitCode::Failure);
            return;
        case LoadResult::OutsideFormat:
            Say(r, file + "outside the VYX format " + at, error);
            End(r, ExitCode::Failure);
            return;
        case LoadResult::ReadError:
            Say(r, file + "read error " + at, error);
            End(r, ExitCode::ReadError);
            return;
        case LoadResult::OutOfMemory:
            Say(r, file + "out of memory while loading", error);
            End(r, ExitCode::OutOfMemory);
            return;
        case LoadResult::Loaded:
            return;
    }
}

// Switches that are no option are ignored, as DOS did; the starter's /MAIN and /44KHZ
// are meant so and pass quietly, anything else is probably a typing error.
void WarnAboutUnknownSwitches(StartUpResult& r, const std::vector<std::string>& parameters) {
    for (size_t i = 1; i < parameters.size(); ++i) {
        if (!LooksLikeOption(parameters[i]) || IsPlayerSwitch(parameters[i])) continue;
        Say(r, "vyxplay: " + Printable(parameters[i]) + ": unknown switch, ignored", OutputLine::Stream::Error);
    }
}

ModuleImporter Importer = nullptr;

// The file a parameter names as a module, when the song file it opened is none: the file
// itself when it is no VYX song, or the name as given when ".vyx" was added and that
// file does not open. Empty when there is none to try.
std::string ModuleCandidate(const ProgramState& state, const std::string& parameter, const LoadStatus& status) {
    if (Importer == nullptr) return {};
    if (status.Result == LoadResult::NotVyx) return state.SongFilePath;
    if (status.Result != LoadResult::CannotOpen) return {};
    const std::string given = ResolveSongPath(parameter);
    std::error_code error;
    if (given == state.SongFilePath || !std::filesystem::is_regular_file(given, error)) return {};
    return given;
}

// Reads a module as the song its import would be. False when the file is no module: then
// the song file's own failure stands.
bool LoadModule(StartUpResult& r, const std::string& path, const std::string& parameter, SongStore& song,
                LoadStatus& status) {
    const ModuleSong module = Importer(path, r.State.MixRateFactor);
    if (!module.IsModule) return false;
    ProgramState& state = r.State;
    state.SongFilePath = path;
    state.SongFileName = parameter.substr(0, FormSongFileName(parameter).Shown.size());
    const auto error = OutputLine::Stream::Error;
    if (module.Song.empty()) {
        Say(r, "vyxplay: " + Printable(path) + ": " + Printable(module.Error), error);
        End(r, ExitCode::Failure);
        return true;
    }
    for (const std::string& warning : module.Warnings)
        Say(r, "vyxplay: " + Printable(path) + ": warning: " + Printable(warning), error);
    state.ImportedFrom = module.Format.empty() ? std::string("a module") : module.Format;
    status = LoadSongBytes(song, module.Song.data(), module.Song.size());
    if (status.Result != LoadResult::Loaded) ReportLoadFailure(r, status);
    return true;
}

void LoadAndPrepare(StartUpResult& r, const std::string& parameter) {
    ProgramState& state = r.State;
    const SongNames names = FormSongFileName(parameter);
    state.SongFileName = names.Shown;
    state.SongFilePath = ResolveSongPath(names.Opened);
    // A directory is named as it was given: "DIR.vyx" would only hide what is wrong.
    std::error_code ignored;
    if (!std::filesystem::exists(state.SongFilePath, ignored) && std::filesystem::is_directory(parameter, ignored))
        state.SongFilePath = parameter;

    r.Song = std::make_unique<SongStore>();
    SongStore& song = *r.Song;
    song.MixRateFactor = state.MixRateFactor;
    LoadStatus status = LoadSong(song, state.SongFilePath);
    if (status.Result != LoadResult::Loaded) {
        const std::string module = ModuleCandidate(state, parameter, status);
        if (module.empty() || !LoadModule(r, module, parameter, song, status)) ReportLoadFailure(r, status);
        if (status.Result != LoadResult::Loaded) {
            r.Song.reset();
            return;
        }
    }

    FindHighestChannel(song);
    BuildPatternList(song);
    state.SongTitle = TrimmedText(song.Header.Title.data(), song.Header.Title.size());
    state.SongComposer = TrimmedText(song.Header.Composer.data(), song.Header.Composer.size());
    RescalePitches(song);
    r.Sequencer = std::make_unique<vyx::Sequencer>(song);
    BuildTimeTable(song, *r.Sequencer);
    state.SongSeconds = ComputeSongSeconds(song.SongLength, state.MixRateFactor);
    r.Outcome = StartUpOutcome::Ready;
    r.ExitCode = ExitCode::NextSong;
}

}  // namespace

void SetModuleImporter(ModuleImporter importer) { Importer = importer; }
ModuleImporter CurrentModuleImporter() { return Importer; }

StartUpResult StartUp(const std::vector<std::string>& args, size_t songIndex, bool announce) {
    StartUpResult r;
    std::vector<std::string> shortErrors;
    std::vector<std::string> parameters = SpellOutShortOptions(args, shortErrors);
    r.Host = ExtractHostOptions(parameters);
    r.Host.Errors.insert(r.Host.Errors.begin(), shortErrors.begin(), shortErrors.end());
    r.Own = TakePlayerOwnOptions(r.Host);
    r.InfoRequested = r.Own.Info;
    if (r.Host.Help) {
        SayLines(r, PlayerHelpText());
        // An installed player tells where its demo song is, wherever it was installed.
        const std::filesystem::path demo = DemoSongPath(ProgramDirectory());
        if (!demo.empty()) {
            Say(r, "");
            Say(r, "the demo song: " + Printable(demo.string()));
        }
        End(r, ExitCode::NextSong);
        return r;
    }
    if (r.Host.Version) {
        SayLines(r, PlayerVersionText());
        End(r, ExitCode::NextSong);
        return r;
    }
    const auto error = OutputLine::Stream::Error;
    for (const std::string& message : r.Host.Errors) Say(r, "vyxplay: " + Printable(message), error);
    for (const std::string& option : r.Host.Unknown) Say(r, "vyxplay: unknown option " + Printable(option), error);
    if (!r.Host.Errors.empty() || !r.Host.Unknown.empty()) {
        End(r, ExitCode::Failure);
        return r;
    }

    ReadOptions(r.State, parameters);
    // The options of other players' style stand beside the DOS switches and win over
    // them, wherever they are given.
    if (r.Own.NoLoop) r.State.LoopEnabled = false;
    if (r.Own.MixRateFactor != 0) r.State.MixRateFactor = r.Own.MixRateFactor;
    // The instructions screen is reached from the main screen once the run is going.
    if (r.Own.Screen != 0)
        r.State.DisplayMode = r.Own.Screen == InstructionsMode ? uint16_t{MainMode} : r.Own.Screen;
    r.State.LogTen = std::log(10.0);
    if (parameters.empty() || LooksLikeOption(parameters[0])) {
        SayUsage(r);
        End(r, ExitCode::Failure);
        return r;
    }
    // The first parameter is a song; so is every later one that is not a switch. A
    // playlist stands for the songs it lists.
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0 && LooksLikeOption(parameters[i])) continue;
        std::error_code ignored;
        if (!IsPlaylistName(parameters[i]) || !std::filesystem::is_regular_file(parameters[i], ignored)) {
            r.Songs.push_back(parameters[i]);
            continue;
        }
        PlaylistContents list;
        std::string unread;
        if (!ReadPlaylist(parameters[i], list, unread)) list.Notes.push_back(unread);
        r.Songs.insert(r.Songs.end(), list.Songs.begin(), list.Songs.end());
        if (announce)
            for (const std::string& note : list.Notes) Say(r, "vyxplay: " + Printable(note), OutputLine::Stream::Error);
    }
    if (r.Songs.empty()) {
        Say(r, "vyxplay: no songs to play", OutputLine::Stream::Error);
        End(r, ExitCode::Failure);
        return r;
    }
    if (announce && !r.Own.Quiet) WarnAboutUnknownSwitches(r, parameters);
    if (songIndex >= r.Songs.size()) {
        End(r, ExitCode::Failure);
        return r;
    }
    try {
        LoadAndPrepare(r, r.Songs[songIndex]);
    } catch (const std::bad_alloc&) {
        r.Song.reset();
        r.Sequencer.reset();
        r.Output.clear();
        Say(r, "vyxplay: " + Printable(r.State.SongFilePath) + ": out of memory while loading", OutputLine::Stream::Error);
        End(r, ExitCode::OutOfMemory);
    }
    return r;
}

void WriteOutput(const std::vector<OutputLine>& lines, std::FILE* out, std::FILE* err) {
    for (const OutputLine& line : lines) {
        std::FILE* to = line.To == OutputLine::Stream::Error ? err : out;
        // The last guard: whatever a line holds from outside cannot command the terminal.
        std::fputs(SafeText(line.Text).c_str(), to);
        std::fputc('\n', to);
    }
    std::fflush(out);
    std::fflush(err);
}

}  // namespace vyx
