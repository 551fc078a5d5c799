// Fuzz target: any bytes, loaded and, when accepted, played through the sequencer.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/song_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyx::fuzz::DriveSong(data, size);
    return 0;
}
