// Playlist editing.
#include "starter/playlist.h"

#include <string>
#include <utility>

#include "starter/list_movement.h"
#include "starter/settings.h"

namespace vyx {

namespace {

void SwapPlaces(Playlist& playlist, int p, int q) {
    std::swap(playlist.PlaylistIds[p], playlist.PlaylistIds[q]);
    std::swap(playlist.PlaylistPositions[p], playlist.PlaylistPositions[q]);
}

}  // namespace

void ResetPlayOrder(Playlist& playlist) {
    for (int i = 1; i <= playlist.Length; ++i) playlist.PlayOrder[i] = static_cast<uint8_t>(i);
}

void AddToPlaylist(StarterState& state, Console& console) {
    Playlist& playlist = state.Songs;
    console.MoveCursor(4, 24);
    console.WriteText(std::string(1 + 9 * 7, ' '));
    console.MoveCursor(4, 24);
    if (playlist.Length < MaxPlaylist) {
        ++playlist.Length;
        const int entry = state.FileListView.Current();
        playlist.PlaylistIds[playlist.Length] = state.Files.FileId[entry];
        console.WriteText(std::string(21, ' '));
        // A long name is cut as in the list, so the message stays on its row.
        console.WriteText(std::string_view(state.Files.FileName[entry]).substr(0, NameWidth),
                          NameWidth);
        const bool kept = CanBeSaved(state.Files.FileName[entry]);
        // A name the settings file cannot hold plays now but is not kept for the next
        // run; the user learns that here rather than after a restart.
        console.WriteText(kept ? " added to playlist (" : " added (");
        console.WriteText(playlist.Length);
        console.WriteText(kept ? ")" : "), not kept in cfg");
    } else {
        console.WriteText("                     playlist is full. (100)");
    }
    ResetPlayOrder(playlist);
    playlist.RandomOrder = false;
}

void ResolvePlaylist(StarterState& state) {
    Playlist& playlist = state.Songs;
    const FileTable& table = state.Files;
    for (int i = 1; i <= playlist.Length; ++i) {
        for (int j = 1; j <= table.FileCount; ++j) {
            if (table.FileId[j] == playlist.PlaylistIds[i]) {
                playlist.PlaylistPositions[i] = static_cast<uint16_t>(j);
                break;
            }
        }
    }
}

void DeletePlaylistEntry(StarterState& state) {
    Playlist& playlist = state.Songs;
    ListView& view = state.PlaylistView;
    if (playlist.Length == 0) return;
    const int p = view.Current();
    for (int i = p; i < playlist.Length; ++i) {
        playlist.PlaylistIds[i] = playlist.PlaylistIds[i + 1];
        playlist.PlaylistPositions[i] = playlist.PlaylistPositions[i + 1];
    }
    --playlist.Length;
    if (p > playlist.Length) {
        // With the cursor on the first row of a scrolled list the list scrolls back
        // instead, so the cursor never stands below the last place.
        MoveUp(view);
    }
}

void MovePlaylistEntryUp(StarterState& state) {
    const int p = state.PlaylistView.Current();
    if (p > 1) {
        SwapPlaces(state.Songs, p - 1, p);
        MoveUp(state.PlaylistView);
    }
}

void MovePlaylistEntryDown(StarterState& state) {
    const int p = state.PlaylistView.Current();
    if (p < state.Songs.Length) {
        SwapPlaces(state.Songs, p, p + 1);
        MoveDown(state.PlaylistView, state.Songs.Length);
    }
}

}  // namespace vyx
