// Sorting the file list by one of its five columns. Every sort is the same bubble
// sort of n passes that exchanges two neighbours only when the first key is greater,
// so equal keys keep their order and sorting by one column after another gives the
// last one as the main order. The progress is shown once per pass, and the key A
// breaks a sort off between passes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console/console.h"
#include "starter/starter_state.h"

namespace vyx {

enum class SortColumn { Size, Title, Composer, Year, Filename };

// Sort values of the 256 character codes: digits 1 to 10, letters of either case 11
// to 36, everything else 0.
std::array<uint8_t, 256> BuildSortCollation();

// Turns a text into its sort key in place: collation values, zero values trimmed at
// both ends, and a key with nothing left becomes the single value 255.
template <std::size_t Capacity>
void MakeSortKey(FixedText<Capacity>& buffer, const std::array<uint8_t, 256>& collation);

// Exchanges entries p and q of all six columns through element 0.
void ExchangeEntries(FileTable& table, int p, int q);

// True when entry a sorts after entry b by the column (a's key is greater).
bool KeyGreater(const StarterState& state, SortColumn column, int a, int b);

// Sorts entries 1 to FileCount with the progress line on row 23 and sets SortStatus
// (back to "unsorted." when A broke the sort off). The other sorts are this one.
void SortFiles(StarterState& state, Console& console, SortColumn column);
inline void SortBySize(StarterState& s, Console& c) {
    SortFiles(s, c, SortColumn::Size);
}
inline void SortByTitle(StarterState& s, Console& c) {
    SortFiles(s, c, SortColumn::Title);
}
inline void SortByComposer(StarterState& s, Console& c) {
    SortFiles(s, c, SortColumn::Composer);
}
inline void SortByYear(StarterState& s, Console& c) {
    SortFiles(s, c, SortColumn::Year);
}
inline void SortByFilename(StarterState& s, Console& c) {
    SortFiles(s, c, SortColumn::Filename);
}

}  // namespace vyx
