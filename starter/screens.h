// The starter's two screens, the file list and the playlist: their shared frame of
// 17 list rows, their fixed texts and their rows.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "starter/starter_state.h"

namespace vyx {

// The mode name for ModeIndex; an index outside the table shows as the first name.
std::string_view ModeName(const StarterSettings& settings);

// The three upper-case hexadecimal digits of a base port.
std::string PortDigits(uint16_t port);

void DrawFileListScreen(const StarterState& state, Console& console);
void DrawPlaylistScreen(const StarterState& state, Console& console);
void DrawFileRows(const StarterState& state, Console& console, int top);
void DrawPlaylistRows(const StarterState& state, Console& console, int top);

}  // namespace vyx
