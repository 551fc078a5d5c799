// What the screens read of the run besides the song, the sequencer's rings and the
// mixer: the song's facts as they are shown, the mixing rate and the loop choice, the
// screen that is up, and the last keys read (the key handler is the one that writes
// those). The frame fills it in; the screens know nothing else of the program.
#pragma once

#include <cstdint>
#include <string>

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

struct DisplayInputs {
    // The name as the screens and messages show it: the command-line name with the
    // extension rule applied, at most 32 characters.
    std::string SongFileName;
    std::string SongTitle;     // at most 30 characters
    std::string SongComposer;  // at most 20 characters
    uint16_t SongSeconds = 0;
    uint8_t MixRateFactor = 4;  // 1, 2 or 4: output rate = MixRateFactor x 11025 Hz
    uint16_t DisplayMode = MainMode;
    bool LoopEnabled = true;
    uint8_t LastKey = 0;
    uint8_t LastExtendedKey = 0;
    double LogTen = 0.0;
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
