// The player's start-up: host options, the DOS-style command line, loading the song and
// building its derived tables. The result carries everything the main loop goes on
// with, plus the lines to print; printing is left to the caller, so tests can look at
// the lines and the exit code without running a process.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_video/host_options.h"
#include "player/frame/command_line.h"
#include "player/frame/program_state.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"

namespace vyx {

// Exit codes of the player.
namespace ExitCode {
constexpr int NextSong = 0;
constexpr int Failure = 1;
constexpr int PreviousSong = 15;
constexpr int Stop = 99;
constexpr int ReadError = 100;
constexpr int OutOfMemory = 203;
}  // namespace ExitCode

struct OutputLine {
    enum class Stream : uint8_t { Out, Error };
    Stream To = Stream::Out;
    std::string Text;  // UTF-8, without the line end
};

enum class StartUpOutcome : uint8_t {
    Ready,  // the song is loaded and its tables built: the main loop may begin
    Exit,   // print the lines and end with ExitCode
};

struct StartUpResult {
    StartUpOutcome Outcome = StartUpOutcome::Exit;
    int ExitCode = ExitCode::NextSong;
    ProgramState State;
    // Both live on the heap so that their addresses stay put when the result moves:
    // the sequencer keeps a reference to the song.
    std::unique_ptr<SongStore> Song;
    std::unique_ptr<vyx::Sequencer> Sequencer;
    bool InfoRequested = false;
    // The player's own long options (--info among them).
    PlayerOwnOptions Own;
    // The songs of the command line, as given; played in turn.
    std::vector<std::string> Songs;
    // What the "--" arguments asked of the virtual PC (--info is the player's own).
    HostOptions Host;
    std::vector<OutputLine> Output;
};

// args: the arguments without the program name. The song loaded is the one at
// songIndex among Songs: the first parameter and every later one that is no switch,
// with each playlist replaced by the songs it lists. Warnings and notes on the list
// are said when `announce` (by default for the first song only).
StartUpResult StartUp(const std::vector<std::string>& args, size_t songIndex, bool announce);
inline StartUpResult StartUp(const std::vector<std::string>& args, size_t songIndex = 0) {
    return StartUp(args, songIndex, songIndex == 0);
}

void WriteOutput(const std::vector<OutputLine>& lines, std::FILE* out, std::FILE* err);

// The whole program: start-up, --info, the virtual PC, playing, and the exit code.
int RunPlayer(int argc, char** argv);

}  // namespace vyx
