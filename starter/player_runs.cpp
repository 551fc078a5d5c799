// Running the player. The starter keeps all its state while a player runs and only
// waits: the host screen is given up for the run and taken back after it, and the
// keyboard's interrupt goes to the player alone (the child-program service sees to
// that), so Ctrl+C ends the song, not the starter.
//
// Two things end a sequence that would otherwise go round for ever: a player that
// cannot be started at all, and a whole round of songs in which every run failed.
// Both are told on the screen before the list comes back.
#include "starter/player_runs.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/dos/child_program.h"
#include "starter/screens.h"

namespace vyx {

namespace {

constexpr int MessageColumn = 30;
constexpr int MessageColor = 12;

// How one run ended, as far as the sequences care.
struct PlayerRun {
    bool Started = false;
    int ExitCode = 0;     // the code the next song is chosen by; 0 for a child ended by a signal
    bool Failed = false;  // the player ran but played nothing (an error code or a crash)
    int Error = 0;        // why it could not be started
};

PlayerRun RunPlayer(const StarterState& state, StarterServices& services, PlayKind kind,
                    std::string_view name) {
    const std::vector<std::string> arguments =
        PlayerArguments(state.Settings, services, kind, name);
    if (services.SuspendHost) services.SuspendHost();
    const ChildResult result = RunChildProgram(
        services.PlayerProgram, arguments, services.Environment, services.Files.CurrentDirectory);
    if (services.ResumeHost) services.ResumeHost();

    PlayerRun run;
    switch (result.Outcome) {
        case ChildOutcome::Exited:
            run.Started = true;
            run.ExitCode = result.ExitCode;
            run.Failed = result.ExitCode != 0 && result.ExitCode != PreviousSongExitCode &&
                         result.ExitCode != StopExitCode;
            break;
        case ChildOutcome::Signalled:
            // Ctrl+C in the player moves on like any other ending; a crash does too,
            // but counts towards a round in which nothing could be played.
            run.Started = true;
            run.ExitCode = 0;
            run.Failed = result.Signal != SIGINT;
            break;
        case ChildOutcome::NotStarted:
            run.Error = result.Error;
            break;
    }
    return run;
}

// Shows what went wrong on a cleared screen and waits for a key, as the start-up's
// report does; the caller draws its screen afterwards.
void ShowProblem(Console& console, const std::vector<std::string>& lines) {
    console.SetBackground(0);
    console.ClearScreen();
    console.SetTextColor(MessageColor);
    int row = 12;
    for (const std::string& line : lines) {
        console.MoveCursor(MessageColumn, row++);
        console.WriteText(std::string_view(line).substr(0, 80 - MessageColumn + 1));
    }
    console.MoveCursor(MessageColumn, 16);
    console.WriteText("any key to continue");
    if (console.ReadKey() == 0) console.ReadKey();
    console.ClearScreen();
}

void ShowNotStarted(StarterServices& services, const PlayerRun& run) {
    const std::string program = services.PlayerProgram.string();
    // The end of a long path says more than its start.
    const std::size_t room = 80 - MessageColumn + 1;
    ShowProblem(services.Screen,
                {"the player could not be started:",
                 program.size() > room ? program.substr(program.size() - room) : program,
                 std::strerror(run.Error)});
}

void ShowNothingPlayed(StarterServices& services) {
    ShowProblem(services.Screen, {"none of the songs could be played."});
}

// Counts the failed runs in a row; a whole round of them ends the sequence.
struct FailureCount {
    int InARow = 0;
    bool RoundFailed(const PlayerRun& run, int roundLength) {
        InARow = run.Failed ? InARow + 1 : 0;
        return InARow >= roundLength;
    }
};

// Plays the places 1 to n of a round from k on, round and round: 15 goes back one place
// (before 1 comes n), any other code but 99 on to the next (after n comes 1). Returns the
// place whose run ended with 99, or nothing when the sequence had to end otherwise, which
// has then been told on the screen.
std::optional<int> PlayRound(const StarterState& state, StarterServices& services, PlayKind kind,
                             int n, int k, const std::function<const std::string&(int)>& songOf) {
    FailureCount failures;
    for (;;) {
        const PlayerRun run = RunPlayer(state, services, kind, songOf(k));
        if (!run.Started) {
            ShowNotStarted(services, run);
            return std::nullopt;
        }
        if (run.ExitCode == StopExitCode) return k;
        if (failures.RoundFailed(run, n)) {
            ShowNothingPlayed(services);
            return std::nullopt;
        }
        if (run.ExitCode == PreviousSongExitCode) {
            k -= 2;
            if (k < 0) k = n - 1;
        }
        ++k;
        if (k > n) k = 1;
    }
}

}  // namespace

std::vector<std::string> ParameterParts(const StarterSettings& settings, PlayKind kind,
                                        std::string_view name) {
    const std::string mode = " /" + std::string(ModeName(settings));
    switch (kind) {
        case PlayKind::Single:
            return {std::string(name), settings.BlasterOption, settings.MixRateOption, mode};
        case PlayKind::AllFiles:
            return {std::string(name), settings.BlasterOption, settings.MixRateOption, " /NOLOOP",
                    mode};
        case PlayKind::Playlist:
            return {std::string(name), " /NOLOOP", settings.BlasterOption, settings.MixRateOption,
                    mode};
    }
    return {};
}

std::string ParameterText(const StarterSettings& settings, PlayKind kind, std::string_view name) {
    std::string text;
    for (const std::string& part : ParameterParts(settings, kind, name)) text += part;
    return text;
}

std::vector<std::string> PlayerArguments(const StarterSettings& settings,
                                         const StarterServices& services, PlayKind kind,
                                         std::string_view name) {
    std::vector<std::string> arguments = services.HostArguments;
    std::vector<std::string> parts = ParameterParts(settings, kind, name);
    // The name comes first and keeps its own spaces; each option loses the space that
    // separates it in the text.
    arguments.push_back(std::move(parts[0]));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string& option = parts[i];
        if (option.starts_with(' ')) option.erase(0, 1);
        arguments.push_back(std::move(option));
    }
    return arguments;
}

void PlaySingle(StarterState& state, StarterServices& services) {
    const int entry = state.FileListView.Current();
    if (entry < 1 || entry > state.Files.FileCount) return;
    const PlayerRun run = RunPlayer(state, services, PlayKind::Single, state.Files.FileName[entry]);
    if (!run.Started) ShowNotStarted(services, run);
}

void PlayAllFiles(StarterState& state, StarterServices& services) {
    const int n = state.Files.FileCount;
    int k = state.FileListView.Current();
    if (n < 1 || k < 1 || k > n) return;
    const std::optional<int> stopped = PlayRound(
        state, services, PlayKind::AllFiles, n, k,
        [&state](int entry) -> const std::string& { return state.Files.FileName[entry]; });
    if (!stopped) return;
    k = *stopped;

    // The entry that was stopped on stands on the middle row where the list allows it.
    ListView& view = state.FileListView;
    int cursor = n >= ListRows ? 9 : n / 2 + 1;
    int top = k - cursor + 1;
    if (top < 1) {
        top = 1;
        cursor = k;
    }
    view.CursorRow = static_cast<uint8_t>(cursor);
    view.TopEntry = static_cast<int16_t>(top);
}

void PlayPlaylist(StarterState& state, StarterServices& services) {
    services.Screen.ClearScreen();
    Playlist& playlist = state.Songs;
    const int n = playlist.Length;
    int k = state.PlaylistView.Current();
    // A cursor left below the last place (after deleting from a scrolled list) has no
    // song under it; nothing is played rather than a place that is gone.
    if (n < 1 || k < 1 || k > n) return;
    const auto songOf = [&](int place) -> const std::string& {
        return state.Files.FileName[playlist.PlaylistPositions[playlist.PlayOrder[place]]];
    };

    if (playlist.LoopPlaylist) {
        PlayRound(state, services, PlayKind::Playlist, n, k, songOf);
        return;
    }
    while (k <= n) {
        const PlayerRun run = RunPlayer(state, services, PlayKind::Playlist, songOf(k));
        if (!run.Started) {
            ShowNotStarted(services, run);
            return;
        }
        if (run.ExitCode == StopExitCode) return;
        if (run.ExitCode == PreviousSongExitCode) {
            k -= 2;
            if (k < 0) k = 0;
        }
        ++k;
    }
}

void ShufflePlaylist(StarterState& state) {
    Playlist& playlist = state.Songs;
    const int n = playlist.Length;
    if (n < 1) return;
    std::minstd_rand& generator = state.ShuffleGenerator;
    // A draw from 0 to n - 1 by scaling, so the order depends only on the generator,
    // whose sequence the standard fixes.
    const uint64_t span = uint64_t{generator.max()} - generator.min() + 1;
    std::array<bool, MaxPlaylist + 1> used{};
    for (int i = 1; i <= n; ++i) {
        int v;
        do {
            v = static_cast<int>((uint64_t{generator()} - generator.min()) *
                                 static_cast<uint64_t>(n) / span) +
                1;
        } while (used[v]);
        used[v] = true;
        playlist.PlayOrder[i] = static_cast<uint8_t>(v);
    }
}

}  // namespace vyx
