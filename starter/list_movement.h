// Cursor movement on a list of n entries shown 17 rows at a time, the same on the
// file list and on the playlist.
#pragma once

#include <cstdint>

#include "starter/starter_state.h"

namespace vyx {

void MoveUp(ListView& view);
void MoveDown(ListView& view, int n);
void MovePageDown(ListView& view, int n);
void MovePageUp(ListView& view);
void MoveHome(ListView& view);
void MoveEnd(ListView& view, int n);

// Applies the movement of an extended key (Up, Down, PgUp, PgDn, Home, End); false
// when the key is none of these.
bool ApplyMovementKey(ListView& view, uint8_t scanCode, int n);

}  // namespace vyx
