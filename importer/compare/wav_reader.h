// Reads a PCM WAV file (8 or 16-bit integer, or 32-bit float, any channel count) into
// mono sound, the channels averaged. For the comparison tool's other players' renders.
#pragma once

#include <string>

#include "importer/compare/compare.h"

namespace vyx {

RenderResult ReadWavFile(const std::string& path);

}  // namespace vyx
