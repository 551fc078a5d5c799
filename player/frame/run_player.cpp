// The vyxplay program: start-up, --info, the virtual PC with the native host back ends,
// the songs of the command line in turn, and the exit code.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/console/fonts.h"
#include "platform/console/safe_text.h"
#include "platform/host_video/end_signals.h"
#include "platform/host_video/native_turn_host.h"
#include "platform/host_video/terminal_caps.h"
#include "platform/host_video/terminal_writer.h"
#include "player/frame/module_songs.h"
#include "player/frame/player.h"
#include "player/frame/playlist.h"
#include "player/frame/song_info.h"
#include "player/frame/start_up.h"
#include "player/frame/status_line.h"

namespace vyx {
namespace {

std::string Printable(const std::string& text) { return SafeText(text); }

void Say(StartUpResult& r, const std::string& utf8) { r.Output.push_back({OutputLine::Stream::Out, utf8}); }

// Without a screen the user should know at once what still works.
void SayWhereKeysAre(VideoChoice choice, VirtualPc& pc, bool render) {
    if (choice != VideoChoice::Auto || render || pc.Video->HasScreen()) return;
    if (::isatty(STDIN_FILENO)) {
        std::fputs(::isatty(STDOUT_FILENO) ? "vyxplay: no screen (this terminal cannot show one); "
                                             "Esc, PgUp and PgDn work here\n"
                                           : "vyxplay: no screen (standard output is not a terminal and there is "
                                             "no display); Esc, PgUp and PgDn work here\n",
                   stderr);
    } else {
        std::fputs("vyxplay: no screen and no terminal for keys: playing until the song ends "
                   "(/NOLOOP, --loops, --time) or a signal stops it\n", stderr);
    }
}

// The last lines, once the screen is gone: each through a write that a reader who has
// stopped (a stalled terminal) can hold up only until the user asks the program to end.
void WriteLastLines(const std::vector<OutputLine>& lines, std::FILE* out, std::FILE* err) {
    std::fflush(out);
    std::fflush(err);
    for (const OutputLine& line : lines) {
        std::FILE* to = line.To == OutputLine::Stream::Error ? err : out;
        // The last guard: whatever a line holds from outside cannot command the terminal.
        WriteWakeful(::fileno(to), SafeText(line.Text) + "\n");
    }
}

// --info: every song's facts in turn (a blank line between reports, or one JSON object
// per line); a song that cannot be read gets its error line, and the exit code is the
// last failure's.
int PrintInfo(const std::vector<std::string>& args, StartUpResult first) {
    int exitCode = ExitCode::NextSong;
    const size_t count = first.Songs.size();
    for (size_t index = 0; index < count; ++index) {
        StartUpResult r = index == 0 ? std::move(first) : StartUp(args, index);
        if (r.Outcome == StartUpOutcome::Ready) {
            if (r.Own.Json) {
                Say(r, SongInfoJson(r.State, *r.Song));
            } else {
                if (index > 0) Say(r, "");
                for (const std::string& line : SongInfoLines(r.State, *r.Song)) Say(r, line);
            }
        } else {
            exitCode = r.ExitCode;
        }
        WriteOutput(r.Output, stdout, stderr);
    }
    return exitCode;
}

// -v: what is played, one line as each song starts.
std::string VerboseSongLine(const Player& player, size_t position, size_t count) {
    const ProgramState& state = player.State;
    std::string line = "playing";
    if (count > 1) line += " " + std::to_string(position + 1) + " of " + std::to_string(count);
    line += ": " + state.SongFilePath;
    if (!state.SongTitle.empty()) line += " \"" + Cp437ToUtf8(state.SongTitle) + "\"";
    if (!state.SongComposer.empty()) line += " by " + Cp437ToUtf8(state.SongComposer);
    line += ", " + FormatPlayingTime(FullSongSeconds(*player.Song, state.MixRateFactor)) + ", " +
            std::to_string(player.Song->HighestChannel + 1) + " channels, mixed at " +
            std::to_string(state.MixRateFactor * 11025) + " Hz";
    return line;
}

// The order the songs are played in: as given, or shuffled with -Z.
std::vector<size_t> PlayingOrder(size_t count, bool shuffle) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    if (shuffle) {
        std::mt19937 random(std::random_device{}());
        std::shuffle(order.begin(), order.end(), random);
    }
    return order;
}

// Where the sound goes: -o FILE overrides the --audio choice, which must then be left
// as it is; --format and --resample only apply to a file.
bool ChooseAudio(const StartUpResult& r, std::optional<AudioChoice>& audio, std::string& error) {
    if (!r.Own.Output.empty()) {
        if (r.Host.Audio != "auto") {
            error = "-o/--output and --audio=" + r.Host.Audio + " both say where the sound goes";
            return false;
        }
        audio = AudioChoice{AudioKind::Wav, r.Own.Output, r.Own.Format, r.Own.ResampleHz};
        return true;
    }
    const std::optional<AudioChoice> parsed = ParseAudioChoice(r.Host.Audio);
    if (parsed && parsed->Kind == AudioKind::Wav) {
        audio = parsed;
        if (!r.Own.Format.empty()) audio->Format = r.Own.Format;
        audio->ResampleHz = r.Own.ResampleHz;
        return true;
    }
    if (!r.Own.Format.empty() || r.Own.ResampleHz != 0) {
        error = "--format and --resample apply to a file render (-o FILE)";
        return false;
    }
    return true;
}

}  // namespace

int RunPlayer(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    SetModuleImporter(ImportModuleFile);
    StartUpResult r = StartUp(args);
    // No song to go on with: the usage, the help or a command-line error.
    if (r.Songs.empty()) {
        WriteOutput(r.Output, stdout, stderr);
        return r.ExitCode;
    }
    if (r.InfoRequested) return PrintInfo(args, std::move(r));

    const PlayerOwnOptions own = r.Own;
    const std::vector<size_t> order = PlayingOrder(r.Songs.size(), own.Shuffle);
    const size_t count = order.size();
    // Warnings, or the error of a song that cannot be played, are said at once; the
    // run goes on with the next song that loads.
    size_t position = 0;
    if (order[0] != 0 && r.Outcome == StartUpOutcome::Ready) {
        WriteOutput(r.Output, stdout, stderr);
        r = StartUp(args, order[0], false);
    }
    int exitCode = r.ExitCode;
    for (;;) {
        WriteOutput(r.Output, stdout, stderr);
        r.Output.clear();
        if (r.Outcome == StartUpOutcome::Ready) break;
        if (++position >= count) return exitCode;
        r = StartUp(args, order[position], false);
        exitCode = r.ExitCode;
    }

    std::optional<AudioChoice> audio;
    std::string error;
    if (!ChooseAudio(r, audio, error)) {
        std::fprintf(stderr, "vyxplay: %s\n", Printable(error).c_str());
        return ExitCode::Failure;
    }
    // A render shows no screen unless one is asked for, as other players' renders do.
    if (!own.Output.empty() && r.Host.Video == VideoChoice::Auto) r.Host.Video = VideoChoice::None;
    // The sound on standard output leaves no room there for a screen or for lines.
    const bool soundToStdout = audio && audio->WavPath == "-";
    if (soundToStdout && r.Host.Video == VideoChoice::Terminal) {
        std::fputs(own.Output.empty() ? "vyxplay: --audio=wav:- and --video=terminal both need standard output\n"
                                      : "vyxplay: -o - and --video=terminal both need standard output\n",
                   stderr);
        return ExitCode::Failure;
    }
    PlaylistWriter played;
    if (!own.PlaylistOut.empty() && !played.Open(own.PlaylistOut, error)) {
        std::fprintf(stderr, "vyxplay: %s\n", Printable(error).c_str());
        return ExitCode::Failure;
    }

    // From here on a signal ends the run in order instead of the process at once.
    CatchEndSignals();
    VirtualPc::OpenResult opened = VirtualPc::Open(r.Host, audio);
    if (own.Quiet) opened.Notices.clear();
    // Notices are printed before a terminal is taken over for the screen, where they
    // would be hidden, and again once it is given back.
    for (const std::string& notice : opened.Notices)
        std::fprintf(stderr, "vyxplay: %s\n", Printable(notice).c_str());
    if (opened.Pc && !opened.Pc->AttachVideo(r.Host.Video, error, r.Host.TerminalGraphics))
        opened.Errors.push_back(error);
    // A signal that came while an output was waited on (a FIFO without a reader) ends
    // the run as any signal does.
    if (!opened.Errors.empty() && PendingEndSignal() != 0) return EndSignalExitStatus(PendingEndSignal());
    if (!opened.Errors.empty()) {
        for (const std::string& line : opened.Errors) std::fprintf(stderr, "vyxplay: %s\n", Printable(line).c_str());
        return ExitCode::Failure;
    }

    std::vector<OutputLine> lines;
    for (const std::string& notice : opened.Notices) lines.push_back({OutputLine::Stream::Error, "vyxplay: " + notice});
    const bool render = opened.Pc->Audio->Name() == "wav";
    const bool hasScreen = opened.Pc->Video->HasScreen();
    if (!own.Quiet) SayWhereKeysAre(r.Host.Video, *opened.Pc, render);
    // The line is redrawn in place, which a terminal that cannot move the cursor
    // (TERM=dumb) cannot do.
    StatusLine status(stderr, !own.Quiet && !hasScreen && ::isatty(STDERR_FILENO) &&
                                  TerminalCapsFromEnvironment().Addressable);
    // A notice (no audio device) stays in sight while the run plays silently: on the
    // status line, and while a screen is up in the window's or terminal's title and in
    // the row a larger terminal has below the screen.
    const std::string notice = opened.Notices.empty() ? "" : opened.Notices.front();
    bool audioFailed = false;
    for (;;) {
        bool signalled = false;
        {
            // The window and terminal title name the song, as the screen does.
            const std::string named = r.State.SongTitle.empty() ? r.State.SongFileName : Cp437ToUtf8(r.State.SongTitle);
            const std::string title = named + " - vyxplay" + (notice.empty() ? "" : " (" + notice + ")");
            opened.Pc->Video->Backend().SetTitle(title);
            const std::string shown = notice.empty() ? "" : "vyxplay: " + notice;
            opened.Pc->Video->Backend().SetNotice(shown);
            NativeTurnHost host(r.Host, opened.Pc->Vga, opened.Pc->Keys);
            Player player(r, *opened.Pc, host);
            player.Quiet = own.Quiet;
            const double runSeconds = player.RunSeconds();
            played.Add(r.State.SongFilePath, FullSongSeconds(*player.Song, player.State.MixRateFactor),
                       Cp437ToUtf8(player.State.SongTitle));
            if (own.Verbose && !hasScreen) {
                status.Finish();
                std::fprintf(stderr, "vyxplay: %s\n", Printable(VerboseSongLine(player, position, count)).c_str());
                if (position == 0 || count == 1)
                    std::fprintf(stderr, "vyxplay: sound: %s\n",
                                 Printable(render ? "a file, " + audio->WavPath : opened.Pc->Audio->Describe()).c_str());
            }
            player.PauseObserver = [&](bool paused) {
                opened.Pc->Video->Backend().SetTitle(paused ? named + " - vyxplay (paused: Enter resumes)" : title);
                opened.Pc->Video->Backend().SetNotice(paused ? "vyxplay: paused, Enter resumes" : shown);
            };
            player.TurnObserver = [&](long) {
                const SequencerSnapshot& heard = player.Seq->SnapshotRing[PlaybackSlot];
                status.Update({static_cast<double>(player.SamplesPlayed()) / (player.State.MixRateFactor * 11025.0),
                               runSeconds, heard.Position, player.Song->Header.PositionCount, heard.PatternNumber,
                               render, player.Paused(), notice});
            };
            exitCode = player.Run();
            audioFailed = player.AudioFailed;
            signalled = player.EndedBySignal != 0;
            lines.insert(lines.end(), player.Output.begin(), player.Output.end());
        }
        // Page Down goes on to the next song, Page Up back to the one before; the ends
        // of the list end the run as a single song's keys do, unless -R goes round.
        const long step = exitCode == ExitCode::NextSong ? 1 : exitCode == ExitCode::PreviousSong ? -1 : 0;
        if (signalled || audioFailed || step == 0) break;
        bool found = false;
        long next = static_cast<long>(position);
        for (size_t tried = 0; tried < count; ++tried) {
            next += step;
            if (own.Repeat) next = (next + static_cast<long>(count)) % static_cast<long>(count);
            if (next < 0 || next >= static_cast<long>(count)) break;
            StartUpResult candidate = StartUp(args, order[static_cast<size_t>(next)], false);
            if (candidate.Outcome == StartUpOutcome::Ready) {
                r = std::move(candidate);
                position = static_cast<size_t>(next);
                found = true;
                break;
            }
            lines.insert(lines.end(), candidate.Output.begin(), candidate.Output.end());
            exitCode = candidate.ExitCode;
        }
        if (!found) break;
    }
    status.Finish();
    // A file render is finished (and put in place) before the program says it is done.
    if (!opened.Pc->Audio->Close(error) && !audioFailed) {
        lines.push_back({OutputLine::Stream::Error, "vyxplay: " + error});
        if (exitCode == ExitCode::NextSong || exitCode == ExitCode::PreviousSong || exitCode == ExitCode::Stop)
            exitCode = ExitCode::Failure;
    }
    if (!played.Close(error)) lines.push_back({OutputLine::Stream::Error, "vyxplay: " + error});
    // The terminal or window is given back before the last lines are printed.
    opened.Pc.reset();
    WriteLastLines(lines, soundToStdout ? stderr : stdout, stderr);
    return exitCode;
}

}  // namespace vyx
