// Drawing the file list and the playlist screens.
#include "starter/screens.h"

#include <array>
#include <string>

namespace vyx {

namespace {

// The frame takes columns 4 to 77: the six widths add up to 67, and seven bars stand around and
// between them.
constexpr int FrameColumn = 4;
constexpr int FirstListRow = 5;
// Rows 5 to 21 hold 17 entries. ListRows decides how many entries are drawn, so it has to agree
// with this or the rows would run into the frame's bottom on row 22.
constexpr int LastListRow = 21;

// Widths of the six columns between the frame's bars.
constexpr std::array<int, 6> ColumnWidths = {4, 8, 25, 20, 4, 6};
// Where each column's text starts.
constexpr int NumberColumn = 5;
// Each start is the one before plus that column's width and one for the bar: 5 + 4 + 1 = 10, then
// 10 + 8 + 1 = 19.
constexpr int NameColumn = 10;
constexpr int TitleColumn = 19;
constexpr int ComposerColumn = 45;
constexpr int YearColumn = 66;
constexpr int SizeColumn = 71;

constexpr std::string_view TitleText = "\xFA\xF9+VYXPLAY\xF9STARTER+\xF9\xFA v.03\xE1";
// The literal is split before "filename" because a hex escape takes every hex digit that follows,
// and the f would become part of \xBA.
constexpr std::string_view HeadingRow =
    "\xBA num\xBA"
    "filename\xBA title                   \xBA composer           \xBAyear\xBA size \xBA";
// A size in the six columns of its field: bytes up to 999999 as they are, then
// millions of bytes with a tenth ("1.2M") and from 100 million without ("123M"), so
// no size a song can have breaks the frame.
std::string SizeText(int32_t bytes) {
    if (bytes < 1'000'000) return std::to_string(bytes);
    if (bytes < 100'000'000) {
        // Tenths are cut off, not rounded: 1299999 gives 12 and so "1.2M", and 99999999 gives
        // "99.9M", which still fits.
        const int32_t tenths = bytes / 100'000;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "M";
    }
    return std::to_string(bytes / 1'000'000) + "M";
}

// Padded to the full column width, so that it covers a longer text drawn there before and carries
// the cursor row's background across the field.
constexpr std::string_view NoneTitle = "(none)                   ";
constexpr std::string_view NoneComposer = "(none)              ";

// A frame row: the left corner, runs of the fill byte between the joints, the right
// corner.
std::string FrameRow(char left, char fill, char joint, char right) {
    std::string row(1, left);
    for (std::size_t i = 0; i < ColumnWidths.size(); ++i) {
        row.append(static_cast<std::size_t>(ColumnWidths[i]), fill);
        row.push_back(i + 1 < ColumnWidths.size() ? joint : right);
    }
    return row;
}

void WriteAt(Console& console, int column, int row, std::string_view text) {
    console.MoveCursor(column, row);
    console.WriteText(text);
}

void DrawTitle(Console& console) {
    console.SetTextColor(14);
    WriteAt(console, 40 - static_cast<int>(TitleText.size()) / 2, 1, TitleText);
}

// Rows 2 to 22 of the frame in the current colour, with the screen's name and the
// mode name on row 1 after the top two rows.
void DrawFrame(const StarterState& state, Console& console, std::string_view screenName) {
    WriteAt(console, FrameColumn, 2, FrameRow('\xDA', '\xCD', '\xC2', '\xBF'));
    WriteAt(console, FrameColumn, 3, HeadingRow);
    WriteAt(console, 5, 1, screenName);
    // The mode name's place is blanked first so a shorter name leaves no tail of a longer one. The
    // label is eight characters from column 60, which leaves the cursor on column 68, where the
    // name then goes.
    WriteAt(console, 68, 1, std::string(12, ' '));
    WriteAt(console, 60, 1, "M(o)de: ");
    console.WriteText(ModeName(state.Settings));
    WriteAt(console, FrameColumn, 4, FrameRow('\xC3', '\xCD', '\xC5', '\xB4'));
    const std::string oddRow = FrameRow('\xBA', ' ', '\xB3', '\xBA');
    const std::string evenRow = FrameRow('\xB3', ' ', '\xB3', '\xB3');
    // The outer bars alternate, double on odd rows and single on even ones. The spaces between
    // them wipe the entries, so the rows have to be drawn after the frame.
    for (int row = FirstListRow; row <= LastListRow; ++row) {
        WriteAt(console, FrameColumn, row, row % 2 == 1 ? oddRow : evenRow);
    }
    WriteAt(console, FrameColumn, 22, FrameRow('\xC0', '\xCD', '\xC1', '\xBE'));
}

// One list row's columns from the number on, for FileTable entry e.
void DrawEntryColumns(const StarterState& state, Console& console, int row, int number, int e) {
    const FileTable& t = state.Files;
    const std::string_view filler = state.Filler;
    console.MoveCursor(NumberColumn, row);
    console.WriteText(number, 4);

    // Cutting the name first keeps the filler's count from going below zero; a name of NameWidth
    // characters or more gets no filler.
    const std::string_view name = std::string_view(t.FileName[e]).substr(0, NameWidth);
    console.MoveCursor(NameColumn, row);
    console.WriteText(name);
    console.WriteText(filler.substr(0, NameWidth - name.size()));

    console.MoveCursor(TitleColumn, row);
    if (t.FileTitle[e].Length == 0) {
        console.WriteText(NoneTitle);
    } else {
        console.WriteText(t.FileTitle[e].View());
        // Unlike the name, the title and the composer are not cut here, so their stored lengths
        // must stay within TitleWidth and ComposerWidth.
        console.WriteText(filler.substr(0, TitleWidth - t.FileTitle[e].Length));
    }

    console.MoveCursor(ComposerColumn, row);
    if (t.FileComposer[e].Length == 0) {
        console.WriteText(NoneComposer);
    } else {
        console.WriteText(t.FileComposer[e].View());
        console.WriteText(filler.substr(0, ComposerWidth - t.FileComposer[e].Length));
    }

    console.MoveCursor(YearColumn, row);
    if (t.FileYear[e] == NoYear) {
        console.WriteText("   ?");
    } else {
        console.WriteText(t.FileYear[e]);
    }

    console.MoveCursor(SizeColumn, row);
    console.WriteText(SizeText(t.FileSize[e]), 6);
}

// Blanks the fields of the list rows from row on, leaving the frame's bars.
void BlankRowsFrom(Console& console, int row) {
    // The last row drawn may have been the highlighted one, so the background is reset before
    // blanking. This also happens when the list fills the screen and the loop has no rows left.
    console.SetBackground(0);
    // Paired with ColumnWidths by index, so both must keep the same column order.
    constexpr std::array<int, 6> starts = {NumberColumn,   NameColumn, TitleColumn,
                                           ComposerColumn, YearColumn, SizeColumn};
    for (; row <= LastListRow; ++row) {
        for (std::size_t i = 0; i < starts.size(); ++i) {
            console.MoveCursor(starts[i], row);
            console.WriteText(std::string(static_cast<std::size_t>(ColumnWidths[i]), ' '));
        }
    }
}

}  // namespace

std::string_view ModeName(const StarterSettings& settings) {
    // An index outside the table falls back to the first mode, so the screen and the player's
    // parameters get a name from the table in any case.
    return settings.ModeIndex < ModeNames.size() ? ModeNames[settings.ModeIndex] : ModeNames[0];
}

std::string PortDigits(uint16_t port) {
    constexpr char digits[] = "0123456789ABCDEF";
    // Three hex digits from the low 12 bits, highest first: 0x220 gives "220". The top four bits
    // are not shown.
    return {digits[(port >> 8) & 15], digits[(port >> 4) & 15], digits[port & 15]};
}

// Draws everything but the entries; DrawFileRows has to follow, since the frame leaves the list
// rows empty.
void DrawFileListScreen(const StarterState& state, Console& console) {
    const StarterSettings& settings = state.Settings;
    DrawTitle(console);
    console.SetTextColor(10);
    DrawFrame(state, console, "files");
    WriteAt(console, FrameColumn, 23, "list is ");
    console.WriteText(state.SortStatus);
    WriteAt(console, 34, 23, "(F)ilename (T)itle (C)omposer (Y)ear (S)ize");

    console.SetTextColor(12);
    WriteAt(console, FrameColumn, 24,
            "(Strg+) ENTER: play (all loop)   P: add to playlist   SPACE: show playlist");

    console.SetTextColor(7);
    console.SetBackground(1);
    WriteAt(console, FrameColumn, 25, "(M)ixing Frequency: ");
    // The factor counts steps of 11025 Hz, so 4 shows as 44100.
    console.WriteText(static_cast<int32_t>(settings.MixRateFactor) * 11025);
    console.WriteText(" Hz");
    console.WriteText(std::string(11, ' '));
    // Unconfirmed card settings blink until the user sets them.
    if (!settings.BlasterSet) console.SetTextColor(23);
    console.WriteText("Soundblaster: (A) ");
    console.WriteText(PortDigits(settings.Blaster.BasePort));
    console.WriteText("  (I)");
    // The fixed width of two keeps the DMA field in place whether the IRQ has one digit or two.
    console.WriteText(settings.Blaster.IrqNumber, 2);
    console.WriteText("  (D) ");
    console.WriteText(settings.Blaster.DmaChannel);
    // Only the background is put back; the text colour stays at 7 or 23, so whatever draws next
    // sets its own.
    console.SetBackground(0);
}

// Does not clear the screen: on rows 24 and 25 it writes from column 41 on, and text left of that
// stays unless the caller has cleared it.
void DrawPlaylistScreen(const StarterState& state, Console& console) {
    DrawTitle(console);
    console.SetTextColor(12);
    DrawFrame(state, console, "playlist");
    WriteAt(console, 5, 23,
            "ENTER: play     move (U)p / (D)own     (Del)ete     SPACE: show fileslist");
    WriteAt(console, 41, 24, "play (L)ooped [");
    console.WriteText(state.Songs.LoopPlaylist ? "X]" : " ]");
    WriteAt(console, 41, 25, "play (R)andom [");
    console.WriteText(state.Songs.RandomOrder ? "X]" : " ]");
}

// Entries count from 1, so top must be at least 1. With 10 files and top 1, rows 5 to 14 are
// filled and 15 to 21 blanked; with no files all of them are blanked.
void DrawFileRows(const StarterState& state, Console& console, int top) {
    const int n = state.Files.FileCount;
    const int last = top + (ListRows - 1) > n ? n : top + (ListRows - 1);
    // CursorRow counts from 1 within the list, and its row 1 is screen row 5.
    const int cursorScreenRow = state.FileListView.CursorRow + 4;
    console.SetTextColor(10);
    int row = FirstListRow;
    for (int e = top; e <= last; ++e, ++row) {
        console.SetBackground(row == cursorScreenRow ? 4 : 0);
        DrawEntryColumns(state, console, row, e, e);
    }
    BlankRowsFrom(console, row);
}

// Shows the places in list order, not in PlayOrder, so a shuffle does not change the rows. The
// songs are looked up through PlaylistPositions, so ResolvePlaylist must have run since the last
// addition or re-sort, or a row would show the wrong file.
void DrawPlaylistRows(const StarterState& state, Console& console, int top) {
    const int n = state.Songs.Length;
    const int last = top + (ListRows - 1) > n ? n : top + (ListRows - 1);
    const int cursorScreenRow = state.PlaylistView.CursorRow + 4;
    console.SetTextColor(12);
    int row = FirstListRow;
    for (int e = top; e <= last; ++e, ++row) {
        console.SetBackground(row == cursorScreenRow ? 1 : 0);
        DrawEntryColumns(state, console, row, e, state.Songs.PlaylistPositions[e]);
    }
    BlankRowsFrom(console, row);
}

}  // namespace vyx
