// Running the player from the starter: one file, all files in turn, or the playlist.
// Each run hands the terminal to the player, waits for it and reads its exit code once:
// 99 stops a sequence, 15 goes back one song, anything else goes on to the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "starter/starter_services.h"
#include "starter/starter_state.h"

namespace vyx {

enum class PlayKind { Single, AllFiles, Playlist };

constexpr int StopExitCode = 99;
constexpr int PreviousSongExitCode = 15;

// The parts of the player's parameter text in their order, each option with the space
// before it: "SONG", " /BLASTER22071", " /44KHZ", " /NOLOOP", " /MAIN" for a play-all.
std::vector<std::string> ParameterParts(const StarterSettings& settings, PlayKind kind,
                                        std::string_view name);
// The parts joined: "SONG /BLASTER22071 /44KHZ /NOLOOP /MAIN".
std::string ParameterText(const StarterSettings& settings, PlayKind kind, std::string_view name);
// The song name as the player is given it: with ".vyx" added where the player would
// not add it itself ("song.mod" becomes "song.mod.vyx"), so it opens the listed file.
std::string SongArgument(std::string_view name);
// What the player program is given: the host options, "--" to end them, then each part
// of the parameter text as one argument without its leading space, so a name with
// spaces stays whole and a name starting with "--" stays a name.
std::vector<std::string> PlayerArguments(const StarterSettings& settings,
                                         const StarterServices& services, PlayKind kind,
                                         std::string_view name);

// Plays the file list entry under the cursor once.
void PlaySingle(StarterState& state, StarterServices& services);
// Plays the file list from the cursor on, round and round, until the player says stop;
// then the list shows the entry that was stopped on.
void PlayAllFiles(StarterState& state, StarterServices& services);
// Plays the playlist from the place under its cursor, once through or looped.
void PlayPlaylist(StarterState& state, StarterServices& services);
// Fills PlayOrder with a shuffled order of 1 to Length.
void ShufflePlaylist(StarterState& state);

}  // namespace vyx
