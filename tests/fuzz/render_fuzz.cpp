// Fuzz target: any bytes, loaded and, when accepted, rendered by the mixer and drawn by
// every display mode.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/render_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyx::fuzz::RenderAndDraw(data, size);
    return 0;
}
