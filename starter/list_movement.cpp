// List cursor movement.
#include "starter/list_movement.h"

#include "platform/console/key_buffer.h"

namespace vyx {

// Moves a cursor through a list by changing two numbers that count from 1: TopEntry, the entry on
// the first row, and CursorRow, the row within the page. ApplyMovementKey picks the move for a
// scan code and passes on the list length n where the end matters. Single steps shift the cursor
// first and scroll once it stands on the edge row.
void MoveUp(ListView& view) {
    if (view.CursorRow > 1) {
        --view.CursorRow;
    } else if (view.TopEntry > 1) {
        --view.TopEntry;
    }
}

void MoveDown(ListView& view, int n) {
    if (view.CursorRow < ListRows && view.Current() < n) {
        ++view.CursorRow;
    } else if (view.Current() < n) {
        ++view.TopEntry;
    }
}

void MovePageDown(ListView& view, int n) {
    view.CursorRow = static_cast<uint8_t>(n < ListRows ? (n < 1 ? 1 : n) : ListRows);
    view.TopEntry = static_cast<int16_t>(view.TopEntry + ListRows);
    if (n < ListRows + 1) {
        view.TopEntry = 1;
    } else if (view.TopEntry + ListRows > n) {
        // A page that would reach past the end is pulled back to the last full one: with n = 40,
        // TopEntry goes from 1 to 18, then to 35, which is corrected to 24 and shows 24 to 40.
        view.TopEntry = static_cast<int16_t>(n - (ListRows - 1));
    }
}

void MovePageUp(ListView& view) {
    view.CursorRow = 1;
    view.TopEntry = static_cast<int16_t>(view.TopEntry - ListRows);
    if (view.TopEntry < 1) view.TopEntry = 1;
}

void MoveHome(ListView& view) {
    view.CursorRow = 1;
    view.TopEntry = 1;
}

void MoveEnd(ListView& view, int n) {
    // A list that fits on one page is never scrolled, and an empty one still leaves the cursor on
    // row 1.
    if (n < ListRows + 1) {
        view.CursorRow = static_cast<uint8_t>(n < 1 ? 1 : n);
        view.TopEntry = 1;
    } else {
        view.CursorRow = ListRows;
        view.TopEntry = static_cast<int16_t>(n - (ListRows - 1));
    }
}

bool ApplyMovementKey(ListView& view, uint8_t scanCode, int n) {
    switch (scanCode) {
        case scan::Up:
            MoveUp(view);
            return true;
        case scan::Down:
            MoveDown(view, n);
            return true;
        case scan::PgDn:
            MovePageDown(view, n);
            return true;
        case scan::PgUp:
            MovePageUp(view);
            return true;
        case scan::Home:
            MoveHome(view);
            return true;
        case scan::End:
            MoveEnd(view, n);
            return true;
        default:
            return false;
    }
}

}  // namespace vyx
