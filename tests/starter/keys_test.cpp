/*
 * Feeds single keys to the starter's key handler and checks what they change in the state and on
 * the screen. Letters and scan codes enter by separate helpers, because the same number can mean
 * either. The handler acts on the current screen, so tests for the playlist first add files with P
 * and then switch with the space bar. State carries over from key to key within a test, and many
 * expected values depend on the keys before them.
 */
#include <gtest/gtest.h>

#include "platform/console/key_buffer.h"
#include "starter/key_handlers.h"
#include "starter/playlist.h"
#include "starter/screens.h"
#include "starter/settings.h"
#include "starter/sorting.h"
#include "tests/starter/starter_fixture.h"

namespace vyx {
namespace {

using testing::AddEntry;
using testing::ConsoleRig;
using testing::IdsInOrder;

class KeysTest : public ::testing::Test {
  protected:
    // The keys are handled without the starter's own start-up, so the sort order, the choices to
    // step through and the option texts are prepared here.
    void SetUp() override {
        State.SortCollation = BuildSortCollation();
        LocateChoices(State.Settings);
        BuildBlasterOption(State.Settings);
        BuildMixRateOption(State.Settings);
    }
    void Press(uint8_t key) { HandleKey(State, Rig.Services, key, false); }
    void PressExtended(uint8_t scanCode) { HandleKey(State, Rig.Services, scanCode, true); }
    // Sizes fall as the numbers rise, F1 having 999 and F2 998, so sorting by size gives the
    // reverse of sorting by name.
    void AddFiles(int count) {
        for (int i = 1; i <= count; ++i)
            AddEntry(State, "F" + std::to_string(i), "T", "C", 1990, 1000 - i);
    }
    // The file list as the start-up leaves it.
    void ShowFileList() {
        DrawFileListScreen(State, Rig.Output);
        DrawFileRows(State, Rig.Output, State.FileListView.TopEntry);
    }
    // Ids stay with their files when the list is sorted, so they show the playlist's content
    // independently of the file order.
    std::vector<int> PlaylistIds() const {
        std::vector<int> ids;
        for (int i = 1; i <= State.Songs.Length; ++i) ids.push_back(State.Songs.PlaylistIds[i]);
        return ids;
    }

    StarterState State;
    ConsoleRig Rig;
};

// The port starts at 220 and wraps from 260 to 210, so six presses bring it back. The option text
// joins port 220, IRQ 7 and DMA 1 into 22071.
TEST_F(KeysTest, BasePortStepsFrom210To260AndConfirmsTheCard) {
    const uint16_t expected[] = {0x230, 0x240, 0x250, 0x260, 0x210, 0x220};
    for (uint16_t port : expected) {
        Press('a');
        EXPECT_EQ(State.Settings.Blaster.BasePort, port);
    }
    EXPECT_TRUE(State.Settings.BlasterSet);
    EXPECT_EQ(State.Settings.BlasterOption, " /BLASTER22071");
    EXPECT_EQ(Rig.Text(43, 25, 21), "Soundblaster: (A) 220");
    EXPECT_EQ(Rig.Attribute(43, 25), 0x17);
}

TEST_F(KeysTest, IrqAndDmaStepThroughTheirChoices) {
    const uint8_t irqs[] = {11, 12, 15, 2, 3, 5, 7};
    for (uint8_t irq : irqs) {
        Press('I');
        EXPECT_EQ(State.Settings.Blaster.IrqNumber, irq);
    }
    // One more step from 7 leads to 11, which the option writes as the single hex digit B while
    // the screen shows it in decimal.
    Press('I');
    EXPECT_EQ(State.Settings.BlasterOption, " /BLASTER220B1");
    EXPECT_EQ(Rig.Text(66, 25, 5), "(I)11");

    // Channel 2 is not among the choices: the step from 1 goes to 3, and 7 wraps to 1.
    const uint8_t dmas[] = {3, 4, 5, 6, 7, 1};
    for (uint8_t dma : dmas) {
        Press('d');
        EXPECT_EQ(State.Settings.Blaster.DmaChannel, dma);
    }
    EXPECT_TRUE(State.Settings.BlasterSet);
}

TEST_F(KeysTest, MixRateAndModeCycle) {
    Press('M');
    EXPECT_EQ(State.Settings.MixRateFactor, 1);
    EXPECT_EQ(State.Settings.MixRateOption, " /11KHZ");
    EXPECT_EQ(Rig.Text(4, 25, 28), "(M)ixing Frequency: 11025 Hz");
    Press('m');
    EXPECT_EQ(State.Settings.MixRateOption, " /22KHZ");
    Press('M');
    EXPECT_EQ(State.Settings.MixRateFactor, 4);
    EXPECT_EQ(State.Settings.MixRateOption, " /44KHZ");
    // Changing the rate must not count as confirming the sound card, which the port, IRQ and DMA
    // keys do.
    EXPECT_FALSE(State.Settings.BlasterSet);

    for (int expected : {1, 2, 3, 4, 5, 0}) {
        Press('o');
        EXPECT_EQ(State.Settings.ModeIndex, expected);
    }
    Press('O');
    EXPECT_EQ(Rig.Text(60, 1, 13), "M(o)de: SCOPE");
}

TEST_F(KeysTest, PAddsTheFileUnderTheCursorAndSaysSo) {
    AddFiles(5);
    // The entry under the cursor is the top entry plus the row less one: 2 + 3 - 1 = 4.
    State.FileListView = ListView{3, 2};  // entry 4
    State.Songs.RandomOrder = true;
    ShowFileList();
    Press('p');
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{4}));
    EXPECT_FALSE(State.Songs.RandomOrder);
    EXPECT_EQ(State.Songs.PlayOrder[1], 1);
    // The name is right-aligned in eight columns, and blanks fill the message to 64 so that no
    // older text shows through.
    EXPECT_EQ(Rig.Text(4, 24, 64),
              std::string(21, ' ') + "      F4 added to playlist (1)" + std::string(13, ' '));
    EXPECT_EQ(Rig.Attribute(4, 24), 0x0A);
}

// The settings file holds one name per line, so a name with a line break cannot be stored there.
// The file still joins the playlist, and the message shows the first eight characters of its name.
TEST_F(KeysTest, PSaysWhenTheNameCannotBeKeptInTheSettingsFile) {
    AddFiles(2);
    State.Files.FileName[2] = "two\nlines";
    State.FileListView = ListView{1, 2};
    ShowFileList();
    Press('p');
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{2}));
    EXPECT_EQ(Rig.Text(4, 24, 64), std::string(21, ' ') + "two\nline added (1), not kept in cfg" +
                                       std::string(8, ' '));
}

TEST_F(KeysTest, PWithAFullPlaylistChangesNothing) {
    AddFiles(2);
    ShowFileList();
    // P leaves the cursor where it is, so this adds the same file a hundred times; duplicates are
    // allowed.
    for (int i = 0; i < MaxPlaylist; ++i) Press('P');
    EXPECT_EQ(State.Songs.Length, 100);
    Press('P');
    EXPECT_EQ(State.Songs.Length, 100);
    EXPECT_EQ(Rig.Text(4, 24, 64),
              std::string(21, ' ') + "playlist is full. (100)" + std::string(20, ' '));
    // The old help text right of column 67 stays beside the message.
    EXPECT_EQ(Rig.Text(68, 24, 10), "w playlist");
}

// The cursor keeps its row and does not follow its file: row 2 stays row 2 after the sort.
TEST_F(KeysTest, SortKeysSortTheListAndLeaveTheCursor) {
    AddFiles(3);  // sizes 999, 998, 997
    State.FileListView = ListView{2, 1};
    Press('s');
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(State.FileListView.CursorRow, 2);
    EXPECT_EQ(Rig.Text(4, 23, 27), "list is sorted by size.    ");
    Press('F');
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{1, 2, 3}));
}

TEST_F(KeysTest, ExtendedKeysAreNeverTakenForLetters) {
    AddFiles(3);
    PressExtended(0x53);  // Del has the code of "S"
    PressExtended(0x49);  // PgUp has the code of "I"
    PressExtended(0x4F);  // End has the code of "O"
    EXPECT_EQ(IdsInOrder(State), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(State.Settings.Blaster.IrqNumber, 7);
    EXPECT_EQ(State.Settings.ModeIndex, 0);
    // End did act as a movement key, taking the cursor to the last of the three files.
    EXPECT_EQ(State.FileListView.CursorRow, 3);
}

TEST_F(KeysTest, SpaceSwitchesScreensAndEachKeepsItsView) {
    AddFiles(30);
    // PgDn on 30 entries stops at top entry 30 - 16 = 14 with the cursor on row 17, so P adds file
    // 30.
    PressExtended(scan::PgDn);
    Press('P');
    Press(' ');
    EXPECT_EQ(State.CurrentScreen, StarterScreen::Playlist);
    EXPECT_EQ(Rig.Text(5, 1, 8), "playlist");
    EXPECT_EQ(Rig.Text(10, 5, 8), "F30     ");
    Press(' ');
    EXPECT_EQ(State.CurrentScreen, StarterScreen::FileList);
    EXPECT_EQ(State.FileListView.CursorRow, 17);
    EXPECT_EQ(State.FileListView.TopEntry, 14);
    EXPECT_EQ(Rig.Text(5, 1, 5), "files");
    EXPECT_EQ(Rig.Attribute(5, 21), 0x4A);
}

// The playlist keeps its own order, C then A, while the positions are brought up to date with the
// sorted file list: C is now third and A first.
TEST_F(KeysTest, PlaylistFollowsItsFilesThroughASort) {
    AddEntry(State, "C", "Charlie", "", 1990, 3);
    AddEntry(State, "A", "Alpha", "", 1990, 1);
    AddEntry(State, "B", "Bravo", "", 1990, 2);
    Press('P');  // C
    PressExtended(scan::Down);
    Press('P');  // A
    Press('t');  // A, B, C
    Press(' ');
    EXPECT_EQ(State.Songs.PlaylistPositions[1], 3);
    EXPECT_EQ(State.Songs.PlaylistPositions[2], 1);
    EXPECT_EQ(Rig.Text(10, 5, 2), "C ");
    EXPECT_EQ(Rig.Text(10, 6, 2), "A ");
}

TEST_F(KeysTest, PlaylistUpAndDownMoveTheEntryWithTheCursor) {
    AddFiles(3);
    for (int i = 0; i < 3; ++i) {
        Press('P');
        // The last Down finds the cursor on the last file and does nothing.
        PressExtended(scan::Down);
    }
    Press(' ');
    Press('u');  // on place 1: nothing
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{1, 2, 3}));
    Press('d');
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(State.PlaylistView.CursorRow, 2);
    Press('D');
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{2, 3, 1}));
    Press('D');  // on the last place: nothing
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(State.PlaylistView.CursorRow, 3);
    Press('U');
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(State.PlaylistView.CursorRow, 2);
    // The file positions have to be swapped along with the ids: place 2 holds file 1 again, which
    // is first in the file list.
    EXPECT_EQ(State.Songs.PlaylistPositions[2], 1);
}

// Deleting the last place moves the cursor up to the new last one, but never above row 1, even
// when the list is empty.
TEST_F(KeysTest, DeleteKeepsTheCursorOnTheList) {
    AddFiles(2);
    Press('P');
    PressExtended(scan::Down);
    Press('P');
    Press(' ');
    PressExtended(scan::End);
    PressExtended(scan::Del);  // the last place, under the cursor
    EXPECT_EQ(PlaylistIds(), (std::vector<int>{1}));
    EXPECT_EQ(State.PlaylistView.CursorRow, 1);
    PressExtended(scan::Del);  // the only place
    EXPECT_EQ(State.Songs.Length, 0);
    EXPECT_EQ(State.PlaylistView.CursorRow, 1);
    PressExtended(scan::Del);  // empty: nothing
    EXPECT_EQ(State.Songs.Length, 0);
    PressExtended(scan::PgDn);
    EXPECT_EQ(State.PlaylistView.CursorRow, 1);
}

TEST_F(KeysTest, DeletingUpAScrolledListNeverLeavesTheCursorBelowTheEnd) {
    AddFiles(1);
    for (int i = 0; i < 18; ++i) Press('P');
    Press(' ');
    PressExtended(scan::End);
    // With 17 rows, 18 places scroll by one: 2 + 17 - 1 = 18.
    EXPECT_EQ(State.PlaylistView.TopEntry, 2);
    while (State.Songs.Length > 0) {
        PressExtended(scan::Del);
        // An empty list still has the cursor at 1, which is above its length of 0, so the bound
        // holds only while places remain.
        if (State.Songs.Length > 0) {
            EXPECT_LE(State.PlaylistView.Current(), State.Songs.Length);
        }
    }
    EXPECT_EQ(State.PlaylistView.Current(), 1);
}

TEST_F(KeysTest, LoopAndRandomToggleOnThePlaylistScreen) {
    AddFiles(1);
    Press(' ');
    Press('l');
    EXPECT_TRUE(State.Songs.LoopPlaylist);
    EXPECT_EQ(Rig.Text(41, 24, 17), "play (L)ooped [X]");
    Press('R');
    EXPECT_TRUE(State.Songs.RandomOrder);
    EXPECT_EQ(Rig.Text(41, 25, 17), "play (R)andom [X]");
    Press('L');
    EXPECT_EQ(Rig.Text(41, 24, 17), "play (L)ooped [ ]");
    // The mode key works on this screen as well as on the file list.
    Press('o');
    EXPECT_EQ(State.Settings.ModeIndex, 1);
    EXPECT_EQ(Rig.Text(60, 1, 13), "M(o)de: SCOPE");
}

TEST_F(KeysTest, EscEndsFromEitherScreen) {
    AddFiles(1);
    Press(27);
    EXPECT_TRUE(State.Finished);
    // The flag is cleared by hand so that the next Esc has to set it again.
    State.Finished = false;
    Press(' ');
    Press(27);
    EXPECT_TRUE(State.Finished);
    State.Finished = false;
    // As a scan code, 27 is a different key and must not end the starter.
    PressExtended(27);
    EXPECT_FALSE(State.Finished);
}

}  // namespace
}  // namespace vyx
