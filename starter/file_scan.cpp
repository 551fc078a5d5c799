// Directory scan and header reading.
#include "starter/file_scan.h"

#include <array>
#include <limits>
#include <string>

namespace vyx {

namespace {

// Builds the file table in three steps that must run in order. ScanDirectory stores names without
// their extension and sets FoundCount; ReadHeaders opens those names, packs the valid songs to the
// front and sets FileCount; TrimTexts shortens the texts of these entries. Table entries count
// from 1. The first two steps note the cursor position on entry and keep writing their progress
// over the same spot.
constexpr char SongPattern[] = "*.vyx";
constexpr char SongExtension[] = ".vyx";
constexpr std::size_t TitleOffset = 5;
constexpr std::size_t ComposerOffset = 35;
constexpr std::size_t YearOffset = 55;

template <std::size_t Capacity>
void TrimZeros(FixedText<Capacity>& text) {
    while (text.Length > 0 && text.Chars[text.Length - 1] == 0) --text.Length;
}

}  // namespace

void ScanDirectory(FileTable& table, Console& console, const DosFileSystem& files) {
    const int counterColumn = console.CursorColumn() + 1;
    const int counterRow = console.CursorRow();
    table.FoundCount = 0;
    DosDirectorySearch search = files.FindFirst(SongPattern, DosAttribute::All);
    int found = 0;
    while (auto entry = search.FindNext()) {
        ++found;
        console.MoveCursor(counterColumn, counterRow);
        console.WriteText(found, 4);
        console.Refresh();
        // The match over the limit is counted on the screen but not stored, so FoundCount stays at
        // MaxFiles.
        if (found > MaxFiles) {
            table.TooManyFiles = true;
            break;
        }
        const std::string& name = entry->Name;
        // Cutting at the last dot keeps earlier ones: "song.mod.vyx" becomes "song.mod", to which
        // ReadHeaders adds the extension again.
        const std::size_t dot = name.rfind('.');
        table.FileName[found] = name.substr(0, dot);
        table.FoundCount = static_cast<uint16_t>(found);
    }
}

bool IsSongHeader(const uint8_t* header, std::size_t length) {
    // The length is tested first because ReadHeaders reuses its buffer: after a failed or short
    // read it can still hold bytes of an earlier file.
    return length >= StarterHeaderBytes && header[0] == 'V' && header[1] == 'Y' &&
           header[2] == 'X' && header[3] == 'K' && header[4] == 4;
}

void ReadHeaders(FileTable& table, Console& console, const DosFileSystem& files) {
    const int percentColumn = console.CursorColumn() + 1;
    const int percentRow = console.CursorRow();
    table.FileCount = 0;
    table.InvalidCount = 0;
    if (table.FoundCount == 0) return;

    std::array<uint8_t, StarterHeaderBytes> header{};
    for (int i = 1; i <= table.FoundCount; ++i) {
        std::size_t got = 0;
        int64_t size = 0;
        {
            DosFile file = files.OpenForReading(table.FileName[i] + SongExtension);
            if (file.IsOpen()) {
                size = file.Size();
                got = file.Read(header.data(), header.size());
            }
        }
        if (IsSongHeader(header.data(), got)) {
            const int n = ++table.FileCount;
            const auto* bytes = reinterpret_cast<const char*>(header.data());
            table.FileTitle[n].Assign(std::string_view(bytes + TitleOffset, TitleWidth));
            table.FileComposer[n].Assign(std::string_view(bytes + ComposerOffset, ComposerWidth));
            // n never exceeds i, so packing cannot overwrite a name still to be read; the test
            // avoids moving a string onto itself.
            if (n != i) table.FileName[n] = std::move(table.FileName[i]);
            // The low byte comes first: C9 07 is 0x07C9, the year 1993. A stored 0 becomes NoYear.
            const auto year =
                static_cast<uint16_t>(header[YearOffset] | (header[YearOffset + 1] << 8));
            table.FileYear[n] = year == 0 ? NoYear : year;
            constexpr int64_t largest = std::numeric_limits<int32_t>::max();
            table.FileSize[n] = static_cast<int32_t>(size > largest ? largest : size);
            table.FileId[n] = static_cast<uint16_t>(n);
        } else {
            ++table.InvalidCount;
        }
        console.MoveCursor(percentColumn, percentRow);
        // The division rounds down, so three files show 33, 66 and 100.
        console.WriteText(i * 100 / table.FoundCount, 3);
        console.WriteText("%");
        console.Refresh();
    }
    // Names of left-out files stay beyond FileCount; nothing reads them.
}

void TrimTexts(FileTable& table) {
    for (int i = 1; i <= table.FileCount; ++i) {
        // Zeros inside a text stay, and a text of nothing but zeros ends with length 0.
        TrimZeros(table.FileTitle[i]);
        TrimZeros(table.FileComposer[i]);
    }
}

}  // namespace vyx
