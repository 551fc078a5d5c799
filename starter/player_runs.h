// Running the player from the starter: one file, all files in turn, or the playlist.
#pragma once

#include "starter/starter_services.h"
#include "starter/starter_state.h"

namespace vyx {

// Plays the file list entry under the cursor once.
void PlaySingle(StarterState& state, StarterServices& services);
// Plays the file list from the cursor on, round and round, until the player says stop.
void PlayAllFiles(StarterState& state, StarterServices& services);
// Plays the playlist from the place under its cursor.
void PlayPlaylist(StarterState& state, StarterServices& services);
// Fills PlayOrder with a shuffled order.
void ShufflePlaylist(StarterState& state);

}  // namespace vyx
