// Modules played as songs: a file that is no VYX song but a module libxmp knows is
// imported in memory, through the importer, in a child process of its own, and played
// as if it had been imported to a file. A convenience of the host program: the guest's
// loader never sees anything but the song's bytes. The native program sets the importer;
// without one (the page in a browser) a module is only "not a VYX song".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyx {

struct ModuleSong {
    bool IsModule = false;              // libxmp knows the file (or came to grief on it)
    std::vector<uint8_t> Song;          // the import's bytes, when it worked
    std::string Error;                  // one line, when IsModule and there is no Song
    std::string Format;                 // the module's format, as libxmp names it
    std::vector<std::string> Warnings;  // what the import lost, one line each
};

// mixRateFactor: the player's mixing rate (1, 2 or 4 times 11025 Hz), which the import
// is tuned and timed for, as vyximport --rate does.
using ModuleImporter = ModuleSong (*)(const std::string& path, int mixRateFactor);

void SetModuleImporter(ModuleImporter importer);
ModuleImporter CurrentModuleImporter();

// The importer the native program uses (module_songs.cpp).
ModuleSong ImportModuleFile(const std::string& path, int mixRateFactor);

}  // namespace vyx
