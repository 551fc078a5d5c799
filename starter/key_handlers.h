// The key tables of the file list and the playlist. Each handler takes one key: its
// character, or for an extended key its scan code with extended set.
#pragma once

#include <cstdint>

#include "starter/starter_services.h"
#include "starter/starter_state.h"

namespace vyx {

constexpr uint8_t EscKey = 27;

void HandleFileListKey(StarterState& state, StarterServices& services, uint8_t key, bool extended);
void HandlePlaylistKey(StarterState& state, StarterServices& services, uint8_t key, bool extended);

// Hands a key to the current screen's handler; sets Finished after Esc.
void HandleKey(StarterState& state, StarterServices& services, uint8_t key, bool extended);

// The card and mixing settings keys of the file list (A, I, D, M, O), without redrawing.
void NextBasePort(StarterSettings& settings);
void NextIrq(StarterSettings& settings);
void NextDma(StarterSettings& settings);
void NextMixRate(StarterSettings& settings);
void NextMode(StarterSettings& settings);

}  // namespace vyx
