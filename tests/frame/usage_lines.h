// The player's usage text as it must read, line by line in code page 437, for the
// tests of the text itself and of the runs that print it.
#pragma once

#include <string>
#include <vector>

namespace vyx::test {

inline const std::vector<std::string>& ExpectedUsageLines() {
    static const std::vector<std::string> lines = {
        "",
        "VYXPLAY v0.05\xE1",
        "",
        "usage:",
        "",
        "VYXPLAY <VYXFILE> [/xxKHZ] [/BLASTERxxxxx] [/NOLOOP]",
        "",
        "/xxKHZ: mixing samplerate, xx can be 11, 22 or 44 (default: 44)",
        "/BLASTERxxxxx: override SoundBlaster autodetection, e.g. 22071 (base, irq, dma)",
        "/NOLOOP: deactivate looped playback",
        "",
    };
    return lines;
}

}  // namespace vyx::test
