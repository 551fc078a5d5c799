// The file list's sorts.
#include "starter/sorting.h"

#include <algorithm>
#include <utility>

namespace vyx {

namespace {

// Sorts the file table in place by one column. SortFiles walks over neighbouring entries, asks
// KeyGreater whether a pair is out of order, and has ExchangeEntries swap it in all the columns at
// once. Sizes, years and file names are compared straight from the table, while titles and
// composers are first turned into keys by MakeSortKey, on copies. Those keys depend on
// state.SortCollation, so the table from BuildSortCollation must be in place before a title or
// composer sort.
constexpr char UnsortedStatus[] = "unsorted.          ";

// The fixed table of sort values for the codes "0" (48) to "z" (122).
constexpr std::array<uint8_t, 75> CollationFromDigitZero = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10,                                      // 0-9
    0,  0,  0,  0,  0,  0,  0,                                                   // : ; < = > ? @
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,  // A-S
    30, 31, 32, 33, 34, 35, 36,                                                  // T-Z
    0,  0,  0,  0,  0,  0,                                                       // [ \ ] ^ _ `
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,  // a-s
    30, 31, 32, 33, 34, 35, 36,                                                  // t-z
};

// Byte-by-byte comparison of two texts; a text that begins the other sorts first.
int CompareBytes(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // The bytes are compared unsigned. As a signed char, the 255 of an empty key would be -1
        // and sort first instead of last.
        const auto x = static_cast<uint8_t>(a[i]);
        const auto y = static_cast<uint8_t>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// File names as DOS would have given them: upper case.
int CompareNames(std::string_view a, std::string_view b) {
    // Folding to upper case makes "song" and "SONG" equal, and puts "_" (95) after every letter,
    // since "a" counts as 65 and not 97.
    auto upper = [](char c) -> uint8_t {
        const auto u = static_cast<uint8_t>(c);
        return (u >= 'a' && u <= 'z') ? static_cast<uint8_t>(u - 'a' + 'A') : u;
    };
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const uint8_t x = upper(a[i]);
        const uint8_t y = upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

template <std::size_t Capacity>
bool TextKeyGreater(const FixedText<Capacity>& a, const FixedText<Capacity>& b,
                    const std::array<uint8_t, 256>& collation) {
    // MakeSortKey overwrites its argument, so it works on copies; on the table's own entries it
    // would destroy the texts shown in the list.
    FixedText<Capacity> keyA = a;
    FixedText<Capacity> keyB = b;
    MakeSortKey(keyA, collation);
    MakeSortKey(keyB, collation);
    return CompareBytes(keyA.View(), keyB.View()) > 0;
}

// Every text is padded to 19 characters, so one written over another leaves no remains.
const char* StatusOf(SortColumn column) {
    switch (column) {
        case SortColumn::Size:
            return "sorted by size.    ";
        case SortColumn::Title:
            return "sorted by title.   ";
        case SortColumn::Composer:
            return "sorted by composer.";
        case SortColumn::Year:
            return "sorted by year.    ";
        case SortColumn::Filename:
            return "sorted by filename.";
    }
    return UnsortedStatus;
}

}  // namespace

std::array<uint8_t, 256> BuildSortCollation() {
    std::array<uint8_t, 256> collation{};
    // The 75 values land on codes 48 to 122. The codes outside that range keep the 0 from the
    // initializer and so count as separators.
    std::copy(CollationFromDigitZero.begin(), CollationFromDigitZero.end(),
              collation.begin() + static_cast<std::ptrdiff_t>('0'));
    return collation;
}

template <std::size_t Capacity>
void MakeSortKey(FixedText<Capacity>& buffer, const std::array<uint8_t, 256>& collation) {
    // For " (Ab 2) " the values are 0 0 11 12 0 3 0 0. Trimming the end leaves six of them and
    // dropping the two leading zeros gives 11 12 0 3. The inner zero stays, so a word break sorts
    // before any digit or letter.
    for (std::size_t i = 0; i < buffer.Length; ++i) buffer.Chars[i] = collation[buffer.Chars[i]];
    while (buffer.Length > 0 && buffer.Chars[buffer.Length - 1] == 0) --buffer.Length;
    if (buffer.Length > 0) {
        std::size_t lead = 0;
        while (buffer.Chars[lead] == 0) ++lead;  // stops at the last value, which is not 0
        std::copy(buffer.Chars.begin() + static_cast<std::ptrdiff_t>(lead),
                  buffer.Chars.begin() + buffer.Length, buffer.Chars.begin());
        buffer.Length = static_cast<uint8_t>(buffer.Length - lead);
    } else {
        // 255 lies above the highest collation value, 36, so texts without a letter or digit come
        // after all others.
        buffer.Length = 1;
        buffer.Chars[0] = 255;
    }
}

// The template's body is in this source file, so the two widths that other sources may use are
// instantiated here; a further width needs its own line.
template void MakeSortKey<TitleWidth>(FixedText<TitleWidth>&, const std::array<uint8_t, 256>&);
template void MakeSortKey<ComposerWidth>(FixedText<ComposerWidth>&,
                                         const std::array<uint8_t, 256>&);

void ExchangeEntries(FileTable& table, int p, int q) {
    // Element 0 is overwritten and left moved-from, so p and q must be 1 or more. A column left
    // out of the calls below would lose its match with the other columns of the same song.
    auto exchange = [p, q](auto& column) {
        column[0] = std::move(column[p]);
        column[p] = std::move(column[q]);
        column[q] = std::move(column[0]);
    };
    exchange(table.FileName);
    exchange(table.FileTitle);
    exchange(table.FileComposer);
    exchange(table.FileYear);
    exchange(table.FileSize);
    exchange(table.FileId);
}

bool KeyGreater(const StarterState& state, SortColumn column, int a, int b) {
    const FileTable& t = state.Files;
    switch (column) {
        case SortColumn::Size:
            return t.FileSize[a] > t.FileSize[b];
        case SortColumn::Year:
            // An entry holding NoYear (0xFFFF) is greater than any other year and ends up last.
            return t.FileYear[a] > t.FileYear[b];
        case SortColumn::Filename:
            return CompareNames(t.FileName[a], t.FileName[b]) > 0;
        case SortColumn::Title:
            return TextKeyGreater(t.FileTitle[a], t.FileTitle[b], state.SortCollation);
        case SortColumn::Composer:
            return TextKeyGreater(t.FileComposer[a], t.FileComposer[b], state.SortCollation);
    }
    return false;
}

void SortFiles(StarterState& state, Console& console, SortColumn column) {
    const int n = state.Files.FileCount;
    console.SetTextColor(12);
    console.MoveCursor(4, 23);
    console.WriteText("sorting...      (A)bort   ");
    // After the pass for a, the greatest key among entries 1 to a stands at a, so the next pass
    // can stop one entry earlier. With no files the loop is not entered, which also keeps the
    // division by n below from meeting zero.
    for (int a = n; a >= 1; --a) {
        if (console.KeyWaiting()) {
            const uint8_t key = console.ReadKey();
            // The second code of an extended key is read too, so it is not left behind
            // to be taken for a key of its own.
            if (key == 0) console.ReadKey();
            if (key == 'A' || key == 'a') {
                // Exchanges already made are kept: the table still holds every song, only in a
                // partly sorted order.
                state.SortStatus = UnsortedStatus;
                return;
            }
        }
        console.MoveCursor(15, 23);
        // The share of passes done: with 200 files, a = 200 shows 0 and a = 50 shows 75. The
        // product is taken in 32 bits because 2000 * 100 does not fit in 16.
        console.WriteText(static_cast<int32_t>(100 - (static_cast<int32_t>(a) * 100 / n)), 3);
        console.WriteText("%");
        for (int i = 2; i <= a; ++i) {
            if (KeyGreater(state, column, i - 1, i)) ExchangeEntries(state.Files, i - 1, i);
        }
    }
    state.SortStatus = StatusOf(column);
}

}  // namespace vyx
