// The parts of the virtual PC the starter works with: the console, the file system
// of the current directory, the environment, and what it needs to run the player
// (the host options to hand on, and the host video to give up while the player runs).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"

namespace vyx {

struct StarterServices {
    Console& Screen;
    const DosFileSystem& Files;
    DosEnvironment& Environment;
    // The host options handed to every player run, before its own parameters.
    std::vector<std::string> HostArguments;
    // Called just before a player starts and just after it has ended: the host's screen
    // and keyboard (terminal modes, window) are given to the player and taken back.
    // Empty when there is no host screen (tests).
    std::function<void()> SuspendHost;
    std::function<void()> ResumeHost;
    // The player program. It never comes from the song directory, so a directory of
    // songs cannot bring the program that is run.
    std::filesystem::path PlayerProgram;
    // The first pause after player runs that end at once, one after another; it
    // doubles with each further one (tests make it short).
    std::chrono::milliseconds QuickEndPause{100};
    // The song directory as the user named it, made safe, for messages; empty for the
    // current directory.
    std::string DirectoryShown;
};

}  // namespace vyx
