// The starter's start-up, key loop and end: settings first, then the scan of the
// current directory and the header pass, the report of files left out, and the two
// screens until Esc.
#pragma once

#include "starter/starter_services.h"
#include "starter/starter_state.h"

namespace vyx {

// Start values, card and mixing settings and the option texts (start-up steps 1 to 6).
void InitializeStarter(StarterState& state, StarterServices& services);

// The scan and header lines (steps 7 and 8).
void FindSongFiles(StarterState& state, StarterServices& services);

// Clears the screen and shows what was left out, if anything, waiting for a key
// (steps 10 and 11). False when there is no song to list.
bool ReportFindings(StarterState& state, StarterServices& services);

// The whole program; returns its exit code (0 after Esc, 1 without songs).
int RunStarter(StarterState& state, StarterServices& services);

}  // namespace vyx
