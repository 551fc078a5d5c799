// The player's own program state: what the screens read (the song's name, title,
// composer and playing time as they show them, the mixing rate, the screen, the last
// keys), and what only the frame uses: the path the song is opened by, whether the run
// ends as a stop, and the card's settings from the command line.
//
// One instance lives in the start-up result and is handed on to the main loop.
#pragma once

#include <cstdint>
#include <string>

#include "player/blaster/blaster_settings.h"
#include "player/display/display_inputs.h"

namespace vyx {

struct ProgramState : DisplayInputs {
    // The name the song is opened by. It is never cut, since a Linux path is often
    // longer than 32 characters; it follows the same extension rule.
    std::string SongFilePath;
    // The module's format when the song was imported from a module as it was read.
    std::string ImportedFrom;
    bool StopRequested = true;
    vyx::BlasterSettings BlasterSettings{};
};

}  // namespace vyx
