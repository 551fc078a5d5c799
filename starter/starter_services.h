// The parts of the virtual PC the starter works with: the console, the file system
// of the current directory, the environment, and what it needs to run the player
// (the host options to hand on, and the host video to give up while the player runs).
#pragma once

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"

namespace vyx {

class HostVideo;

struct StarterServices {
    Console& Screen;
    const DosFileSystem& Files;
    DosEnvironment& Environment;
    // The host options exactly as the starter was given them, for every player run.
    std::vector<std::string> HostArguments;
    // Given up while a player runs; null when there is no host screen (tests).
    HostVideo* Video = nullptr;
};

}  // namespace vyx
