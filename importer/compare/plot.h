// A picture of a comparison, for a person who would rather look than read: the
// reference's spectrogram above the candidate's, lined up as the comparison lined them
// up, and the similarity of each second beneath them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "importer/compare/compare.h"

namespace vyx {

struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;  // 0x00RRGGBB, row by row
};

// The picture of `similarity`, the result of CompareSounds(reference, candidate).
Picture DrawComparison(const MonoSound& reference, const MonoSound& candidate,
                       const Similarity& similarity);

// Writes the picture as a PNG file; false with a line in error when it cannot.
bool WriteComparisonPlot(const MonoSound& reference, const MonoSound& candidate,
                         const Similarity& similarity, const std::string& file, std::string& error);

}  // namespace vyx
