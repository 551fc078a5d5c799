// The web build's --version line: the page's host uses no library but the browser.
#include "platform/host_video/host_libraries.h"

#include <emscripten/version.h>

namespace vyx {

std::string HostLibraryVersions() {
    return "emscripten " + std::to_string(__EMSCRIPTEN_major__) + "." + std::to_string(__EMSCRIPTEN_minor__) + "." +
           std::to_string(__EMSCRIPTEN_tiny__) + ", the browser's canvas and Web Audio";
}

}  // namespace vyx
