// Running the player. The starter keeps all its state while a player runs and only
// waits: the host screen is given up for the run and taken back after it, and the
// keyboard's interrupt goes to the player alone (the child-program service sees to
// that), so Ctrl+C ends the song, not the starter.
//
// Three things end a sequence that would otherwise go round for ever: a player that
// cannot be started at all, a whole round of songs in which every run failed, and a
// run of players that each ended at once (which also slow the sequence down, and
// leave room for Esc to stop it). Each is told on the screen before the list comes
// back, and so is what a player that failed said on its standard error.
//
// The song name follows "--", so a name that looks like an option stays a name, and
// carries its ".vyx" whenever the player would not add it itself, so "song.mod.vyx"
// plays that file and not "song.mod".
#include "starter/player_runs.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/console/safe_text.h"
#include "platform/dos/child_program.h"
#include "starter/screens.h"

namespace vyx {

namespace {

constexpr int MessageColumn = 30;
constexpr int MessageColor = 12;

// A run shorter than this ended before anyone could have pressed a key in it.
constexpr std::chrono::milliseconds QuickRun{500};
// Quick ends in a row that are let pass before the sequence pauses, and that stop it.
constexpr int QuickEndsBeforePausing = 2;
constexpr int QuickEndLimit = 10;
constexpr std::chrono::milliseconds LongestPause{1000};
constexpr uint8_t EscKey = 27;
constexpr uint8_t CtrlCKey = 3;

// How one run ended, as far as the sequences care.
struct PlayerRun {
    bool Started = false;
    int ExitCode = 0;     // the code the next song is chosen by; 0 for a child ended by a signal
    bool Failed = false;  // the player ran but played nothing (an error code or a crash)
    int Error = 0;        // why it could not be started
    int Signal = 0;       // the signal that ended the player, if one did
    bool Quick = false;   // it ended at once
    std::string LastError;  // the last line the player wrote to its standard error, made safe
};

std::string LastLine(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    const std::size_t start = output.find_last_of("\r\n");
    return SafeText(start == std::string_view::npos ? output : output.substr(start + 1));
}

PlayerRun RunPlayer(StarterState& state, StarterServices& services, PlayKind kind,
                    std::string_view name) {
    const std::vector<std::string> arguments =
        PlayerArguments(state.Settings, services, kind, name);
    if (services.SuspendHost) services.SuspendHost();
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result =
        RunChildProgram(services.PlayerProgram, arguments, services.Environment,
                        services.Files.CurrentDirectory, ChildErrors::Copied);
    const auto took = std::chrono::steady_clock::now() - started;
    if (result.EndSignal != 0) {
        // The player has been ended and has given the terminal back; the starter
        // ends too, without taking the screen again.
        state.EndSignal = result.EndSignal;
        state.Finished = true;
    } else if (services.ResumeHost) {
        services.ResumeHost();
    }

    PlayerRun run;
    run.Quick = took < QuickRun;
    run.LastError = LastLine(result.ErrorOutput);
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
            run.Signal = result.Signal;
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
    const std::string shown = SafeText(program);
    ShowProblem(services.Screen,
                {"the player could not be started:",
                 shown.size() > room ? shown.substr(shown.size() - room) : shown,
                 std::strerror(run.Error)});
}

// How the player ended, for the line under a problem: "exit code 1" or "signal 11".
std::string EndingText(const PlayerRun& run) {
    return run.Signal != 0 ? "signal " + std::to_string(run.Signal)
                           : "exit code " + std::to_string(run.ExitCode);
}

// What a failed player said, shown before the list is drawn again. Its line may be
// long ("vyxplay: PATH: reason"); it goes on over three rows, and when even that is
// too little its end, which has the reason, is kept.
void ShowPlayerFailed(StarterServices& services, const PlayerRun& run) {
    constexpr std::size_t room = 80 - MessageColumn + 1;
    std::vector<std::string> lines = {"the player ended with " + EndingText(run) + ":"};
    std::string_view said = run.LastError;
    if (said.size() > 3 * room) said.remove_prefix(said.size() - 3 * room);
    for (; !said.empty(); said.remove_prefix(std::min(room, said.size())))
        lines.emplace_back(said.substr(0, room));
    ShowProblem(services.Screen, lines);
}

void ShowNothingPlayed(StarterServices& services, const PlayerRun& last) {
    std::vector<std::string> lines = {"none of the songs could be played."};
    lines.push_back("the last one: " + EndingText(last));
    if (!last.LastError.empty()) lines.push_back(last.LastError);
    ShowProblem(services.Screen, lines);
}

void ShowQuickEnds(StarterServices& services) {
    ShowProblem(services.Screen, {"the player ended at once " + std::to_string(QuickEndLimit) +
                                  " times in a row."});
}

// Counts the failed runs in a row; a whole round of them ends the sequence.
struct FailureCount {
    int InARow = 0;
    bool RoundFailed(const PlayerRun& run, int roundLength) {
        InARow = run.Failed ? InARow + 1 : 0;
        return InARow >= roundLength;
    }
};

enum class NextRun { Go, Stopped, GaveUp };

// Players that end at once one after another would start hundreds of times a second:
// after a few, each next start waits a little longer (up to a second), and Esc or
// Ctrl+C typed meanwhile stops the sequence; after QuickEndLimit of them it ends.
struct QuickEnds {
    int InARow = 0;
    NextRun After(const PlayerRun& run, StarterServices& services) {
        InARow = run.Quick ? InARow + 1 : 0;
        if (InARow >= QuickEndLimit) return NextRun::GaveUp;
        if (InARow <= QuickEndsBeforePausing) return NextRun::Go;
        const auto pause = std::min<std::chrono::milliseconds>(
            services.QuickEndPause * (1 << std::min(InARow - QuickEndsBeforePausing - 1, 10)),
            LongestPause);
        Console& console = services.Screen;
        const auto until = std::chrono::steady_clock::now() + pause;
        do {
            while (console.KeyWaiting()) {
                const uint8_t key = console.ReadKey();
                if (key == 0) console.ReadKey();
                else if (key == EscKey || key == CtrlCKey) return NextRun::Stopped;
            }
            console.DelayMs(10);
        } while (std::chrono::steady_clock::now() < until);
        return NextRun::Go;
    }
};

// Plays the places 1 to n of a round from k on, round and round: 15 goes back one place
// (before 1 comes n), any other code but 99 on to the next (after n comes 1). Returns the
// place whose run ended with 99, or nothing when the sequence had to end otherwise, which
// has then been told on the screen.
std::optional<int> PlayRound(StarterState& state, StarterServices& services, PlayKind kind,
                             int n, int k, const std::function<const std::string&(int)>& songOf) {
    FailureCount failures;
    QuickEnds quickEnds;
    for (;;) {
        const PlayerRun run = RunPlayer(state, services, kind, songOf(k));
        if (state.EndSignal != 0) return std::nullopt;
        if (!run.Started) {
            ShowNotStarted(services, run);
            return std::nullopt;
        }
        if (run.ExitCode == StopExitCode) return k;
        if (failures.RoundFailed(run, n)) {
            ShowNothingPlayed(services, run);
            return std::nullopt;
        }
        switch (quickEnds.After(run, services)) {
            case NextRun::Go:
                break;
            case NextRun::Stopped:
                return std::nullopt;
            case NextRun::GaveUp:
                ShowQuickEnds(services);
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

std::string SongArgument(std::string_view name) {
    // The player adds ".vyx" unless the fourth character from the end is a full stop.
    const bool playerAddsIt = name.size() < 4 || name[name.size() - 4] != '.';
    return playerAddsIt ? std::string(name) : std::string(name) + ".vyx";
}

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
    arguments.push_back("--");
    arguments.push_back(SongArgument(parts[0]));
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
    if (state.EndSignal != 0) return;
    if (!run.Started) ShowNotStarted(services, run);
    else if (run.Failed) ShowPlayerFailed(services, run);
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
    QuickEnds quickEnds;
    while (k <= n) {
        const PlayerRun run = RunPlayer(state, services, PlayKind::Playlist, songOf(k));
        if (state.EndSignal != 0) return;
        if (!run.Started) {
            ShowNotStarted(services, run);
            return;
        }
        if (run.ExitCode == StopExitCode) return;
        switch (quickEnds.After(run, services)) {
            case NextRun::Go:
                break;
            case NextRun::Stopped:
                return;
            case NextRun::GaveUp:
                ShowQuickEnds(services);
                return;
        }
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
