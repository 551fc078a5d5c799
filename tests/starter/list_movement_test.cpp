#include "starter/list_movement.h"

#include <gtest/gtest.h>

#include "platform/console/key_buffer.h"

namespace vyx {
namespace {

struct MovementCase {
    int N;
    int StartRow, StartTop;
    uint8_t Key;
    int Row, Top;
};

// Worked out by hand from the movement rules for lists shorter than, as long as and
// longer than the 17 rows.
const MovementCase Cases[] = {
    // Empty list: nothing moves off row 1.
    {0, 1, 1, scan::Up, 1, 1},
    {0, 1, 1, scan::Down, 1, 1},
    {0, 1, 1, scan::PgDn, 1, 1},
    {0, 1, 1, scan::PgUp, 1, 1},
    {0, 1, 1, scan::Home, 1, 1},
    {0, 1, 1, scan::End, 1, 1},
    // One entry.
    {1, 1, 1, scan::Down, 1, 1},
    {1, 1, 1, scan::PgDn, 1, 1},
    {1, 1, 1, scan::End, 1, 1},
    {1, 1, 1, scan::Up, 1, 1},
    // Sixteen entries: PgDn and End go to the last entry, the list does not scroll.
    {16, 1, 1, scan::Down, 2, 1},
    {16, 16, 1, scan::Down, 16, 1},
    {16, 1, 1, scan::PgDn, 16, 1},
    {16, 3, 1, scan::End, 16, 1},
    {16, 16, 1, scan::PgUp, 1, 1},
    {16, 5, 1, scan::Up, 4, 1},
    {16, 9, 1, scan::Home, 1, 1},
    // Seventeen entries fill the rows exactly.
    {17, 1, 1, scan::PgDn, 17, 1},
    {17, 1, 1, scan::End, 17, 1},
    {17, 17, 1, scan::Down, 17, 1},
    {17, 16, 1, scan::Down, 17, 1},
    // Eighteen entries: one entry of scrolling.
    {18, 1, 1, scan::End, 17, 2},
    {18, 1, 1, scan::PgDn, 17, 2},
    {18, 17, 1, scan::Down, 17, 2},
    {18, 17, 2, scan::Down, 17, 2},
    {18, 1, 2, scan::Up, 1, 1},
    {18, 17, 2, scan::PgUp, 1, 1},
    {18, 17, 2, scan::Home, 1, 1},
    // A hundred entries.
    {100, 1, 1, scan::PgDn, 17, 18},
    {100, 17, 18, scan::PgDn, 17, 35},
    {100, 17, 84, scan::PgDn, 17, 84},
    {100, 5, 80, scan::PgDn, 17, 84},
    {100, 9, 50, scan::End, 17, 84},
    {100, 9, 50, scan::Home, 1, 1},
    {100, 9, 50, scan::PgUp, 1, 33},
    {100, 3, 10, scan::PgUp, 1, 1},
    {100, 17, 84, scan::Down, 17, 84},
    {100, 17, 1, scan::Down, 17, 2},
    {100, 1, 1, scan::Up, 1, 1},
    {100, 1, 84, scan::Up, 1, 83},
};

TEST(ListMovement, FollowsTheMovementTable) {
    for (const MovementCase& c : Cases) {
        ListView view{static_cast<uint8_t>(c.StartRow), static_cast<int16_t>(c.StartTop)};
        EXPECT_TRUE(ApplyMovementKey(view, c.Key, c.N));
        EXPECT_EQ(view.CursorRow, c.Row)
            << "n=" << c.N << " key=" << int(c.Key) << " from " << c.StartRow << "," << c.StartTop;
        EXPECT_EQ(view.TopEntry, c.Top)
            << "n=" << c.N << " key=" << int(c.Key) << " from " << c.StartRow << "," << c.StartTop;
    }
}

TEST(ListMovement, DownWalksAndScrollsToTheLastEntryAndStops) {
    ListView view;
    for (int i = 0; i < 200; ++i) MoveDown(view, 100);
    EXPECT_EQ(view.CursorRow, 17);
    EXPECT_EQ(view.TopEntry, 84);
    EXPECT_EQ(view.Current(), 100);
    for (int i = 0; i < 200; ++i) MoveUp(view);
    EXPECT_EQ(view.Current(), 1);
    EXPECT_EQ(view.TopEntry, 1);
}

TEST(ListMovement, OtherKeysAreNotMovements) {
    ListView view{5, 3};
    EXPECT_FALSE(ApplyMovementKey(view, scan::Del, 100));
    EXPECT_FALSE(ApplyMovementKey(view, scan::F1, 100));
    EXPECT_EQ(view.CursorRow, 5);
    EXPECT_EQ(view.TopEntry, 3);
}

}  // namespace
}  // namespace vyx
