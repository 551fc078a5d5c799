// The libraries the host back ends were built with, for the programs' --version.
#pragma once

#include <string>

namespace vyx {

// One line, e.g. "SDL2 2.26.5, libpng 1.6.39".
std::string HostLibraryVersions();

}  // namespace vyx
