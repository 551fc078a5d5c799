// Editing the playlist: adding the file under the file list's cursor, finding the
// playlist's files in the (possibly re-sorted) file table, removing and moving places.
#pragma once

#include "platform/console/console.h"
#include "starter/starter_state.h"

namespace vyx {

// Adds the file under the file list's cursor and says so on row 24.
void AddToPlaylist(StarterState& state, Console& console);

// PlaylistPositions[i] := the file table entry that holds PlaylistIds[i].
void ResolvePlaylist(StarterState& state);

// PlayOrder := 1, 2, ..., Length.
void ResetPlayOrder(Playlist& playlist);

// Removes the place under the playlist's cursor and keeps the cursor on the list.
void DeletePlaylistEntry(StarterState& state);

// Moves the place under the cursor one up or down; the cursor follows it.
void MovePlaylistEntryUp(StarterState& state);
void MovePlaylistEntryDown(StarterState& state);

}  // namespace vyx
