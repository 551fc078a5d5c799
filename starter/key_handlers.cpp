// The starter's key handlers.
#include "starter/key_handlers.h"

#include "platform/console/key_buffer.h"
#include "starter/list_movement.h"
#include "starter/player_runs.h"
#include "starter/playlist.h"
#include "starter/screens.h"
#include "starter/settings.h"
#include "starter/sorting.h"

namespace vyx {

namespace {

// Turns a key press into a change of the starter's state, a player run or a redraw. HandleKey
// picks the handler by CurrentScreen; the handler passes extended keys to the list movement and
// looks up other keys without regard to letter case. Settings keys change StarterSettings, from
// which the player's arguments are made at the next run. After its key a handler redraws the rows
// of its list, except when Space has switched to the other screen.
constexpr uint8_t EnterKey = 13;
constexpr uint8_t CtrlEnterKey = 10;
constexpr uint8_t SpaceKey = 32;

uint8_t Upper(uint8_t key) {
    return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

void HideCursor(Console& console) {
    console.SetCursorShape(CursorHiddenStart, CursorEndLine);
}

}  // namespace

void NextBasePort(StarterSettings& settings) {
    settings.BlasterSet = true;
    // Ports step by 0x10 from 0x210 to 0x260 and then start over: 0x250 gives 0x260, while 0x260
    // gives 0x270, which is over the limit and becomes 0x210.
    settings.Blaster.BasePort = static_cast<uint16_t>(settings.Blaster.BasePort + 0x10);
    if (settings.Blaster.BasePort > 0x260) settings.Blaster.BasePort = 0x210;
}

void NextIrq(StarterSettings& settings) {
    settings.BlasterSet = true;
    // IrqChoice counts from 1, so the remainder is taken before 1 is added: with four choices, 3
    // gives 4 and 4 gives 1. The array counts from 0, hence the - 1 below.
    settings.IrqChoice = static_cast<uint8_t>(settings.IrqChoice % IrqChoices.size() + 1);
    settings.Blaster.IrqNumber = IrqChoices[settings.IrqChoice - 1];
}

void NextDma(StarterSettings& settings) {
    settings.BlasterSet = true;
    settings.DmaChoice = static_cast<uint8_t>(settings.DmaChoice % DmaChoices.size() + 1);
    settings.Blaster.DmaChannel = DmaChoices[settings.DmaChoice - 1];
}

void NextMixRate(StarterSettings& settings) {
    switch (settings.MixRateFactor) {
        case 1:
            settings.MixRateFactor = 2;
            break;
        case 2:
            settings.MixRateFactor = 4;
            break;
        case 4:
            settings.MixRateFactor = 1;
            break;
        // A factor outside the cycle 1, 2, 4 is left as it is.
        default:
            break;
    }
}

void NextMode(StarterSettings& settings) {
    // ModeIndex counts from 0, unlike the choices above. Comparing with >= also brings an index
    // beyond the table back to 0.
    settings.ModeIndex = settings.ModeIndex >= ModeNames.size() - 1
                             ? 0
                             : static_cast<uint8_t>(settings.ModeIndex + 1);
}

void HandleFileListKey(StarterState& state, StarterServices& services, uint8_t key, bool extended) {
    Console& console = services.Screen;
    if (extended) {
        ApplyMovementKey(state.FileListView, key, state.Files.FileCount);
    } else {
        switch (Upper(key)) {
            case EnterKey:
                // A run can end with a problem report that clears the screen, so the whole screen
                // is drawn again afterwards and not just the rows.
                PlaySingle(state, services);
                HideCursor(console);
                DrawFileListScreen(state, console);
                break;
            case CtrlEnterKey:
                PlayAllFiles(state, services);
                HideCursor(console);
                DrawFileListScreen(state, console);
                break;
            case 'S':
                SortBySize(state, console);
                DrawFileListScreen(state, console);
                break;
            case 'T':
                SortByTitle(state, console);
                DrawFileListScreen(state, console);
                break;
            case 'C':
                SortByComposer(state, console);
                DrawFileListScreen(state, console);
                break;
            case 'Y':
                SortByYear(state, console);
                DrawFileListScreen(state, console);
                break;
            case 'F':
                SortByFilename(state, console);
                DrawFileListScreen(state, console);
                break;
            case 'P':
                AddToPlaylist(state, console);
                break;
            case 'A':
                NextBasePort(state.Settings);
                DrawFileListScreen(state, console);
                // The player is handed the stored BlasterOption text, so it has to be rebuilt
                // after a change, or the next run would still get the old port.
                BuildBlasterOption(state.Settings);
                break;
            case 'I':
                NextIrq(state.Settings);
                DrawFileListScreen(state, console);
                BuildBlasterOption(state.Settings);
                break;
            case 'D':
                NextDma(state.Settings);
                DrawFileListScreen(state, console);
                BuildBlasterOption(state.Settings);
                break;
            case 'M':
                NextMixRate(state.Settings);
                DrawFileListScreen(state, console);
                BuildMixRateOption(state.Settings);
                break;
            case 'O':
                // There is no option text to rebuild here: the mode name is looked up when the
                // arguments of a run are put together.
                NextMode(state.Settings);
                DrawFileListScreen(state, console);
                break;
            case SpaceKey:
                state.CurrentScreen = StarterScreen::Playlist;
                console.ClearScreen();
                ResolvePlaylist(state);
                DrawPlaylistScreen(state, console);
                DrawPlaylistRows(state, console, state.PlaylistView.TopEntry);
                // Returning skips the row drawing below, which would put file rows over the
                // playlist.
                return;
            default:
                break;
        }
    }
    DrawFileRows(state, console, state.FileListView.TopEntry);
}

void HandlePlaylistKey(StarterState& state, StarterServices& services, uint8_t key, bool extended) {
    Console& console = services.Screen;
    Playlist& playlist = state.Songs;
    if (extended) {
        // Del is taken out first because ApplyMovementKey does not know it.
        if (key == scan::Del) {
            DeletePlaylistEntry(state);
        } else {
            ApplyMovementKey(state.PlaylistView, key, playlist.Length);
        }
    } else {
        switch (Upper(key)) {
            case EnterKey:
                // Shuffling rewrites PlayOrder, which PlayPlaylist follows from the cursor's place
                // on. With the order 2, 3, 1 and the cursor on place 2, entry 3 is played first,
                // not the one under the cursor.
                if (playlist.RandomOrder) ShufflePlaylist(state);
                PlayPlaylist(state, services);
                HideCursor(console);
                ResetPlayOrder(playlist);
                DrawPlaylistScreen(state, console);
                break;
            case 'O':
                NextMode(state.Settings);
                DrawPlaylistScreen(state, console);
                break;
            case 'U':
                MovePlaylistEntryUp(state);
                break;
            case 'D':
                MovePlaylistEntryDown(state);
                break;
            case 'L':
                playlist.LoopPlaylist = !playlist.LoopPlaylist;
                DrawPlaylistScreen(state, console);
                break;
            case 'R':
                playlist.RandomOrder = !playlist.RandomOrder;
                DrawPlaylistScreen(state, console);
                break;
            case SpaceKey:
                state.CurrentScreen = StarterScreen::FileList;
                console.ClearScreen();
                DrawFileListScreen(state, console);
                DrawFileRows(state, console, state.FileListView.TopEntry);
                return;
            default:
                break;
        }
    }
    DrawPlaylistRows(state, console, state.PlaylistView.TopEntry);
}

void HandleKey(StarterState& state, StarterServices& services, uint8_t key, bool extended) {
    if (state.CurrentScreen == StarterScreen::FileList) {
        HandleFileListKey(state, services, key, extended);
    } else {
        HandlePlaylistKey(state, services, key, extended);
    }
    // An extended key with code 27 is a scan code, not Esc. Finished is set here but never
    // cleared, so a player run that has already set it still ends the starter.
    if (!extended && key == EscKey) state.Finished = true;
}

}  // namespace vyx
