// One module in, one song out: capture with libxmp, encode, and check the result with
// the player's own loader before anyone writes it. Optionally measures how alike the
// song sounds to the module. Safe to run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "importer/encoder.h"
#include "importer/module_capture.h"

namespace vyx::import {

struct ImportOptions {
    EncodeOptions Encode;
    CaptureLimits Limits;
    bool Compare = false;
};

struct ImportResult {
    bool Ok = false;
    std::string Error;                  // one line, when not Ok
    std::vector<uint8_t> Song;          // the song file's bytes
    std::vector<std::string> Warnings;
    std::vector<std::string> Details;   // what was lost or bought where, for -v
    std::string Format;                 // the module's format, as libxmp names it
    std::string Title;                  // the song's title (code page 437)
    int Channels = 0;
    int Samples = 0;
    int Positions = 0;
    int TicksPerRow = 1;
    double Seconds = 0;
    std::optional<std::string> Similarity;  // one line, with Compare
    std::optional<double> SimilarityMean;
};

ImportResult ImportModule(const uint8_t* data, size_t size, const ImportOptions& options = {});

// Whether --compare can measure in this build.
bool CanCompare();

}  // namespace vyx::import
