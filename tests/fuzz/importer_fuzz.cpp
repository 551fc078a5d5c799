// Fuzz target: any bytes through the importer. Whatever libxmp loads is imported or
// refused with one line of reason; an import is a song the player's loader accepts
// (ImportModule checks that itself). The capture is held to a minute of music and a few
// seconds of work, so no input can make it run on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "importer/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyx::import::ImportOptions options;
    options.Limits.MaxSeconds = 60;
    options.Limits.MaxWallSeconds = 5;
    options.Limits.MaxVoiceTicks = 1'000'000;
    const vyx::import::ImportResult r = vyx::import::ImportModule(data, size, options);
    if (r.Ok == r.Song.empty()) std::abort();
    if (!r.Ok && (r.Error.empty() || r.Error.find('\n') != std::string::npos)) std::abort();
    return 0;
}
