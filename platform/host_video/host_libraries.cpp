// Versions from the headers the back ends were compiled against: the window and audio
// device may be loaded only when used, so nothing here opens a library to ask it.
#include "platform/host_video/host_libraries.h"

#include <SDL_version.h>
#include <png.h>

#include "platform/host_audio/sound_file.h"

namespace vyx {

std::string HostLibraryVersions() {
    return "SDL2 " + std::to_string(SDL_MAJOR_VERSION) + "." + std::to_string(SDL_MINOR_VERSION) +
           "." + std::to_string(SDL_PATCHLEVEL) + ", libpng " + PNG_LIBPNG_VER_STRING + ", " +
           SoundLibraryVersions();
}

}  // namespace vyx
