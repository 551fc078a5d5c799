// What a MOD, S3M, XM or IT file's own headers say where libxmp does not tell, each field
// read only once it is known to lie inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyx::import {

// How many bytes the file's headers say it holds: where its last pattern, sample or
// message ends. libxmp loads what there is of a file cut short and plays the rest as
// silence, saying nothing; the importer compares this with the file's size to say so.
// 0 for a file of another format, or one too short for its own first header.
size_t DescribedBytes(const uint8_t* data, size_t size);

// An IT sample's sustain loop, as its sample header gives it (unchecked against the
// sample's length).
struct ItSustainLoop {
    size_t Sample = 0;  // the sample's index in the file
    uint32_t Start = 0;
    uint32_t End = 0;
    bool PingPong = false;
};

struct ItSampleSustainLoops {
    size_t Samples = 0;  // the samples the header counts; 0 for another format or a file
                         // too short for its tables
    std::vector<ItSustainLoop> Loops;
};

ItSampleSustainLoops ReadItSustainLoops(const uint8_t* data, size_t size);

// libxmp 4.5 gives an IT message of no length a block of no length and writes nothing
// there: what the block holds is whatever the heap held before, not the module's.
bool ItMessageOfNoLength(const uint8_t* data, size_t size);

}  // namespace vyx::import
