// Modules that harm their reader, built byte by byte: libxmp 4.5.0 writes past a sample
// when the "invert loop" effect (EFx) meets a loop longer than the sample data it kept
// (the header says 131070 bytes, the file holds none), and crashes.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/importer/module_writers.h"

namespace vyx::test {

inline std::vector<uint8_t> InvertLoopCrashMod() {
    ModModule m;
    m.Title = "invert loop";
    ModSample normal;
    normal.Wave.assign(16, 40);
    normal.LoopLength = 16;
    m.Samples = {normal};
    const size_t p = m.AddPattern();
    m.At(p, 0, 0) = {255, 1, 0, 0};
    m.At(p, 0, 1) = {255, 2, 0xE, 0xFF};
    m.At(p, 0, 2) = {0, 0, 0xE, 0xFF};
    m.At(p, 1, 0) = {0, 0, 0xC, 0};
    m.At(p, 1, 1) = {0, 0, 0xC, 0};
    m.Order = {0};
    std::vector<uint8_t> bytes = m.Bytes();
    // Sample 2: 65535 words long, looped over all of them, with no data in the file.
    const size_t header = 20 + 30 + 22;
    for (size_t at : {header, header + 6}) bytes[at] = bytes[at + 1] = 0xFF;
    bytes[header + 3] = 64;
    return bytes;
}

}  // namespace vyx::test
