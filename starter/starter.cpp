// The starter's program frame.
#include "starter/starter.h"

#include "starter/file_scan.h"
#include "starter/key_handlers.h"
#include "starter/screens.h"
#include "starter/settings.h"
#include "starter/sorting.h"

namespace vyx {

namespace {

// Runs the starter from start-up to exit code. RunStarter prepares the settings, has the directory
// scanned, reports what was left out, and then passes keys to HandleKey until state.Finished is
// set. All steps work on the same StarterState and reach the outside through StarterServices.
// Their order matters, because the playlist can be restored only once both the saved names and the
// file table are there.
constexpr int ReportColumn = 30;

// An extended key arrives as 0 followed by a second code. Both are read here, so key holds the
// second code and extended tells it from an ordinary key of the same value.
void ReadOneKey(Console& console, bool& extended, uint8_t& key) {
    key = console.ReadKey();
    extended = key == 0;
    if (extended) key = console.ReadKey();
}

}  // namespace

void InitializeStarter(StarterState& state, StarterServices& services) {
    StarterSettings& settings = state.Settings;
    settings.ModeIndex = 0;
    state.SortCollation = BuildSortCollation();
    state.Songs.Length = 0;
    state.SortStatus = "unsorted.          ";
    settings.MixRateFactor = 4;
    settings.BlasterSet = false;

    ReadBlasterVariable(settings, services.Environment);
    // Without a port the whole card setting is replaced, so an IRQ or DMA channel found in the
    // variable alone is dropped too.
    if (settings.Blaster.BasePort == 0) {
        settings.Blaster = BlasterSettings{0x220, 7, 1};
        settings.BlasterSet = false;
    } else {
        settings.BlasterSet = true;
    }
    // The file comes after the defaults and the variable because a value it lacks or gets wrong
    // leaves the earlier one standing. The choices and option texts below are derived from the
    // result, so they must follow it.
    LoadSettings(settings, services.Files);
    LocateChoices(settings);
    BuildBlasterOption(settings);
    BuildMixRateOption(settings);

    state.CurrentScreen = StarterScreen::FileList;
    state.Filler = std::string(25, ' ');
    state.Files.TooManyFiles = false;
    state.Songs.RandomOrder = false;
    state.Songs.LoopPlaylist = false;
}

void FindSongFiles(StarterState& state, StarterServices& services) {
    Console& console = services.Screen;
    console.WriteText("searching files...");
    console.PresentNow();
    ScanDirectory(state.Files, console, services.Files);
    console.WriteLine();
    console.WriteText("reading file headers...");
    ReadHeaders(state.Files, console, services.Files);
    TrimTexts(state.Files);
    // The last counts are seen before the report or the list takes the screen.
    console.PresentNow();
    // A fresh view has cursor row 1 and top entry 1, so Current() gives entry 1.
    state.FileListView = ListView{};
    state.PlaylistView = ListView{};
}

bool ReportFindings(StarterState& state, StarterServices& services) {
    Console& console = services.Screen;
    const FileTable& table = state.Files;
    console.SetBackground(0);
    console.ClearScreen();
    if (table.InvalidCount == 0 && !table.TooManyFiles && table.FileCount > 0) return true;

    console.SetTextColor(12);
    if (table.TooManyFiles) {
        console.MoveCursor(ReportColumn, 12);
        console.WriteText("more than 2000 files - only 2000 loaded.");
    }
    if (table.InvalidCount > 0) {
        console.MoveCursor(ReportColumn, 13);
        console.WriteText("invalid files skipped: ");
        console.WriteText(table.InvalidCount);
    }
    if (table.FileCount == 0) {
        console.MoveCursor(ReportColumn, 14);
        console.WriteText("no files found.");
        if (!services.DirectoryShown.empty()) {
            // A directory that was asked for by name is named; the end of a long path
            // says more than its start.
            const std::string_view shown = services.DirectoryShown;
            // Columns 30 to 80 are 51 places, and "in " takes 3, leaving 48. Of a path of 60
            // characters the last 48 are shown.
            const std::size_t room = 80 - ReportColumn + 1 - 3;
            console.MoveCursor(ReportColumn, 15);
            console.WriteText("in ");
            console.WriteText(shown.size() > room ? shown.substr(shown.size() - room) : shown);
        }
    }
    console.MoveCursor(ReportColumn, 16);
    console.WriteText("any key to continue");
    bool extended = false;
    uint8_t key = 0;
    // The key's value is not used, but reading both codes of an extended key keeps the second from
    // reaching the key loop.
    ReadOneKey(console, extended, key);
    console.ClearScreen();
    // Skipped or surplus files alone do not end the program; one valid song is enough to go on.
    return table.FileCount > 0;
}

int RunStarter(StarterState& state, StarterServices& services) {
    Console& console = services.Screen;
    InitializeStarter(state, services);
    FindSongFiles(state, services);
    // This return comes before SaveSettings, so a start without songs leaves the settings file as
    // it was.
    if (!ReportFindings(state, services)) return 1;
    RestorePlaylist(state);

    DrawFileListScreen(state, console);
    DrawFileRows(state, console, state.FileListView.TopEntry);
    console.SetCursorShape(CursorHiddenStart, CursorEndLine);

    state.Finished = false;
    while (!state.Finished) {
        bool extended = false;
        uint8_t key = 0;
        ReadOneKey(console, extended, key);
        HandleKey(state, services, key, extended);
    }
    // Ended by a signal while a player ran: the player has given the terminal back,
    // and the settings are kept only by a normal end.
    if (state.EndSignal != 0) return 128 + state.EndSignal;

    console.SetCursorShape(CursorUnderlineStart, CursorEndLine);
    console.SetTextColor(7);
    console.ClearScreen();
    // Saving follows the clearing of the screen, so that its failure message is not wiped. A
    // failure is kept in SaveFailed and does not change the exit code.
    state.SaveFailed = !SaveSettings(state, console, services.Files);
    return 0;
}

}  // namespace vyx
