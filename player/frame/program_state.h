// The player's own program state: what the command line chose, the song's name, title,
// composer and playing time as the screens show them, and the keys that end the run.
//
// One instance lives in the start-up result and is handed on to the main loop.
#pragma once

#include <cstdint>
#include <string>

#include "player/blaster/blaster_settings.h"

namespace vyx {

// The player's screens, numbered as the command line and the keys select them.
enum DisplayModeNumber : uint16_t {
    MainMode = 1,
    ScopeMode = 2,
    SampleDetailsMode = 3,
    InstructionsMode = 4,
    PatternMode = 5,
    WaveformMode = 6,
    FireworksMode = 7,
};

struct ProgramState {
    // The name as the screens and messages show it: the command-line name with the
    // extension rule applied, at most 32 characters.
    std::string SongFileName;
    // The name the song is opened by. It is never cut, since a Linux path is often
    // longer than 32 characters; it follows the same extension rule.
    std::string SongFilePath;
    std::string SongTitle;     // at most 30 characters
    std::string SongComposer;  // at most 20 characters
    uint16_t SongSeconds = 0;
    uint8_t MixRateFactor = 4;  // 1, 2 or 4: output rate = MixRateFactor x 11025 Hz
    uint16_t DisplayMode = MainMode;
    bool LoopEnabled = true;
    bool StopRequested = true;
    uint8_t LastKey = 0;
    uint8_t LastExtendedKey = 0;
    double LogTen = 0.0;
    vyx::BlasterSettings BlasterSettings{};
};

// Readings of the main loop that the screens use.
struct MainLoopState {
    bool RowChanged = false;
    // The heard row last seen, by its serial number in the ring, so a new row is
    // noticed even when its index equals the previous one's.
    uint32_t LastShownRow = 0xFFFFFFFF;
    int32_t IdleCount = 0;
};

}  // namespace vyx
