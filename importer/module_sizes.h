// How many bytes an S3M, XM or IT file's headers say it holds: where its last pattern,
// sample or message ends. libxmp loads what there is of a file cut short and plays the
// rest as silence, saying nothing; the importer compares this with the file's size to
// say so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyx::import {

// 0 for a file of another format, or one too short for its own first header.
size_t DescribedBytes(const uint8_t* data, size_t size);

}  // namespace vyx::import
