/*
 * Fills a small file table, sorts it by one column and compares the order of the ids. AddEntry
 * numbers entries from 1 as they are added and an id moves with its entry, so the expected lists
 * name the original places. Sorts by title and composer need the collation table in State
 * beforehand, since their keys are built from it. Entries that compare equal keep their earlier
 * order, and the outcome is left as text in SortStatus.
 */
#include "starter/sorting.h"

#include <gtest/gtest.h>

#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::AddEntry;
using testing::ConsoleRig;
using testing::IdsInOrder;

// Digits get 1 to 10 and letters 11 to 36, with 0 for everything else, codes above 127 included:
// '9' is 10, 'A' and 'a' are both 11.
TEST(SortCollation, GivesDigitsThenLettersOfEitherCase) {
    const auto collation = BuildSortCollation();
    for (int code = 0; code < 256; ++code) {
        int expected = 0;
        if (code >= '0' && code <= '9') expected = code - '0' + 1;
        if (code >= 'A' && code <= 'Z') expected = code - 'A' + 11;
        if (code >= 'a' && code <= 'z') expected = code - 'a' + 11;
        EXPECT_EQ(collation[code], expected) << "code " << code;
    }
}

TEST(MakeSortKey, TrimsZeroValuesAtBothEndsOnly) {
    const auto collation = BuildSortCollation();
    struct Case {
        const char* Text;
        std::vector<uint8_t> Key;
    };
    // In the first case H gives 7 + 11 = 18; the comma and space inside stay as two zeros, while
    // the outer blanks and the "!" go. Where nothing remains the key is the single value 255,
    // above the 36 of Z, which puts such texts last. The literal with \xE4 is split so that the
    // escape does not take in the a.
    const Case cases[] = {
        {"  Hello, World!  ", {18, 15, 22, 22, 25, 0, 0, 33, 25, 28, 22, 14}},
        {"", {255}},
        {"---", {255}},
        {"0", {1}},
        {"9z", {10, 36}},
        {"a b", {11, 0, 12}},
        {"\xE4"
         "a\x01",
         {11}},
    };
    for (const Case& c : cases) {
        FixedText<TitleWidth> buffer;
        buffer.Assign(c.Text);
        MakeSortKey(buffer, collation);
        EXPECT_EQ(std::vector<uint8_t>(buffer.Chars.begin(), buffer.Chars.begin() + buffer.Length),
                  c.Key)
            << '"' << c.Text << '"';
    }
}

class SortTest : public ::testing::Test {
  protected:
    void SetUp() override { State.SortCollation = BuildSortCollation(); }
    StarterState State;
    ConsoleRig Rig;
};

TEST_F(SortTest, TitlesIgnoreCaseAndPutEmptyAndPunctuationOnlyTitlesLastInTheirOrder) {
    AddEntry(State, "A", "beta", "");
    AddEntry(State, "B", "Alpha", "");
    AddEntry(State, "C", "", "");
    AddEntry(State, "D", "---", "");
    AddEntry(State, "E", " (!?) ", "");
    SortByTitle(State, Rig.Output);
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{2, 1, 3, 4, 5}));
    EXPECT_EQ(State.SortStatus, "sorted by title.   ");
}

// Keys begin with 3 for "2nd", with 11, 0 for "A B" and with 11, 12 for "AB", which comes before
// "ABC" because it is shorter.
TEST_F(SortTest, TitlesPutDigitsBeforeLettersAndSpacesBelowLetters) {
    AddEntry(State, "A", "Zed", "");
    AddEntry(State, "B", "ABC", "");
    AddEntry(State, "C", "AB", "");
    AddEntry(State, "D", "A B", "");
    AddEntry(State, "E", "2nd", "");
    AddEntry(State, "F", "  ab  ", "");
    SortByTitle(State, Rig.Output);
    // "  ab  " has the key of "AB" and came after it, so it stays after it.
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{5, 4, 3, 6, 2, 1}));
}

TEST_F(SortTest, YearsAscendWithFilesWithoutAYearLast) {
    AddEntry(State, "A", "", "", 1995);
    AddEntry(State, "B", "", "", NoYear);
    AddEntry(State, "C", "", "", 1990);
    SortByYear(State, Rig.Output);
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(State.SortStatus, "sorted by year.    ");
}

TEST_F(SortTest, SizesAscend) {
    AddEntry(State, "A", "", "", 0, 300);
    AddEntry(State, "B", "", "", 0, 57);
    AddEntry(State, "C", "", "", 0, 200);
    AddEntry(State, "D", "", "", 0, 57);
    SortBySize(State, Rig.Output);
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{2, 4, 3, 1}));
    EXPECT_EQ(State.SortStatus, "sorted by size.    ");
}

// An underscore counts here, whereas a title key gives it 0. "ALPHA" and "alpha" are equal once
// upper-cased and stay in the order 3, 5.
TEST_F(SortTest, FileNamesCompareUpperCasedAsDosGaveThem) {
    AddEntry(State, "Gamma", "", "");
    AddEntry(State, "a_", "", "");
    AddEntry(State, "ALPHA", "", "");
    AddEntry(State, "aB", "", "");
    AddEntry(State, "alpha", "", "");
    SortByFilename(State, Rig.Output);
    // Upper-cased, "AB" (0x42) sorts before "A_" (0x5F), which lower case would reverse.
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{4, 3, 5, 2, 1}));
    EXPECT_EQ(State.SortStatus, "sorted by filename.");
}

// The first sort gives 3, 4, 2, 5, 1. The second gathers 3, 5, 1 for Ann and 4, 2 for Bob without
// disturbing either group, which works only because it is stable.
TEST_F(SortTest, SortingByTitleThenComposerKeepsTitleOrderWithinAComposer) {
    AddEntry(State, "A", "Zulu", "Ann");
    AddEntry(State, "B", "Echo", "Bob");
    AddEntry(State, "C", "Alpha", "ann");
    AddEntry(State, "D", "Bravo", "Bob");
    AddEntry(State, "E", "Mike", "Ann");
    SortByTitle(State, Rig.Output);
    SortByComposer(State, Rig.Output);
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{3, 5, 1, 4, 2}));
    EXPECT_EQ(State.SortStatus, "sorted by composer.");
}

// The figure of the last pass stays on the screen: with four entries, three passes came before it,
// which is 75%.
TEST_F(SortTest, ShowsProgressOncePerPassEndingBelowAHundred) {
    for (int i = 0; i < 4; ++i) AddEntry(State, "X", "", "");
    SortBySize(State, Rig.Output);
    EXPECT_EQ(Rig.Text(4, 23, 26), "sorting...  75% (A)bort   ");
    EXPECT_EQ(Rig.Attribute(4, 23), 0x0C);
}

TEST_F(SortTest, OneEntryMakesOnePassShowingZero) {
    AddEntry(State, "X", "", "");
    SortByTitle(State, Rig.Output);
    EXPECT_EQ(Rig.Text(15, 23, 4), "  0%");
    EXPECT_EQ(State.SortStatus, "sorted by title.   ");
}

// The key is waiting before the sort begins, so no pass runs and the order stays 1, 2. The earlier
// status is replaced all the same, so the list no longer claims to be sorted by title.
TEST_F(SortTest, KeyABreaksTheSortOffBeforeItsNextPass) {
    AddEntry(State, "B", "", "", 0, 2);
    AddEntry(State, "A", "", "", 0, 1);
    State.SortStatus = "sorted by title.   ";
    Rig.Keys.Push({'a', 0});
    SortBySize(State, Rig.Output);
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{1, 2}));
    EXPECT_EQ(State.SortStatus, "unsorted.          ");
}

TEST_F(SortTest, OtherKeysAreUsedUpWithoutEffect) {
    AddEntry(State, "B", "", "", 0, 2);
    AddEntry(State, "A", "", "", 0, 1);
    Rig.Keys.Push({'x', 0});
    Rig.Keys.Push({0, 0x41});  // an extended key whose scan code is the letter A
    SortBySize(State, Rig.Output);
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{2, 1}));
    EXPECT_EQ(State.SortStatus, "sorted by size.    ");
    EXPECT_FALSE(Rig.Output.KeyWaiting());
}

// The columns are parallel arrays: one left out would join a name to another file's data. The id
// has to move as well, since the sort tests read the order from it.
TEST(ExchangeEntries, ExchangesAllSixColumns) {
    StarterState state;
    AddEntry(state, "FIRST", "Title one", "Composer one", 1990, 100);
    AddEntry(state, "SECOND_LONG_NAME", "Title two", "Composer two", NoYear, 200);
    ExchangeEntries(state.Files, 1, 2);
    const FileTable& t = state.Files;
    EXPECT_EQ(t.FileName[1], "SECOND_LONG_NAME");
    EXPECT_EQ(t.FileTitle[1].View(), "Title two");
    EXPECT_EQ(t.FileComposer[1].View(), "Composer two");
    EXPECT_EQ(t.FileYear[1], NoYear);
    EXPECT_EQ(t.FileSize[1], 200);
    EXPECT_EQ(t.FileId[1], 2);
    EXPECT_EQ(t.FileName[2], "FIRST");
    EXPECT_EQ(t.FileTitle[2].View(), "Title one");
    EXPECT_EQ(t.FileComposer[2].View(), "Composer one");
    EXPECT_EQ(t.FileYear[2], 1990);
    EXPECT_EQ(t.FileSize[2], 100);
    EXPECT_EQ(t.FileId[2], 1);
}

}  // namespace
}  // namespace vyx
