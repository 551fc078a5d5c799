// Running the player. Not connected yet: the keys that play do nothing visible.
#include "starter/player_runs.h"

namespace vyx {

void PlaySingle(StarterState& /*state*/, StarterServices& /*services*/) {}

void PlayAllFiles(StarterState& /*state*/, StarterServices& /*services*/) {}

void PlayPlaylist(StarterState& /*state*/, StarterServices& /*services*/) {}

void ShufflePlaylist(StarterState& /*state*/) {}

}  // namespace vyx
