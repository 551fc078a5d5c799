// The player's program state: what the command line chose, the song's texts and
// playing time, the keys that end the main loop, and the main loop's own readings.
// The frame owns one instance; the display modes read it and the key handler writes
// DisplayMode, LastKey and LastExtendedKey.
#pragma once

#include <cstdint>
#include <string>

#include "player/blaster/blaster_settings.h"

namespace vyx {

struct ProgramState {
    // The path the song is opened with, as given plus the extension rule; the screens
    // show SongFileName, which keeps the historical 32-character cut.
    std::string SongPath;
    std::string SongFileName;
    std::string SongTitle;     // code page 437 bytes
    std::string SongComposer;  // code page 437 bytes
    uint16_t SongSeconds = 0;
    uint8_t MixRateFactor = 4;
    uint16_t DisplayMode = 1;
    bool LoopEnabled = true;
    bool StopRequested = true;
    uint8_t LastKey = 0;
    uint8_t LastExtendedKey = 0;
    double LogTen = 0.0;
    BlasterSettings Blaster;
};

// Readings of the main loop that the screens use.
struct MainLoopState {
    bool RowChanged = false;
    // The heard row last seen; compared by its serial number in the ring, so a new
    // row is noticed even when its index equals the previous one's.
    uint32_t LastShownRow = 0xFFFFFFFF;
    int32_t IdleCount = 0;
};

}  // namespace vyx
