// What a program tells the host about its graphics pictures, as plain values: the
// host shows them without knowing what they are.
#pragma once

#include <cstdint>

namespace vyx {

struct PictureTuning {
    // How many times a second the program changes its picture (0: not told). A
    // terminal is sent symbols at most every other change and the costly pixel modes
    // every third; without it, every 60 and 100 ms.
    double ChangesPerSecond = 0;
    // Where the dots are too few to show text of the 8x8 font, symbols show a
    // character cell that holds exactly one glyph in one colour on black as that
    // character...
    bool ReadText = true;
    // ...unless it is one of these codes, which the program draws as lines (a frame
    // crossing a cell is exactly a box-drawing glyph). An empty range when First > Last.
    uint8_t LineArtFirst = 1;
    uint8_t LineArtLast = 0;
};

}  // namespace vyx
