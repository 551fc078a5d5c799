// What the player's frame prints, for its tests: the usage text as it must read, line
// by line in code page 437, and the lines of a run that went to one stream.
#pragma once

#include <string>
#include <vector>

#include "player/frame/start_up.h"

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

inline std::vector<std::string> LinesTo(const std::vector<OutputLine>& output,
                                        OutputLine::Stream to) {
    std::vector<std::string> lines;
    for (const OutputLine& line : output)
        if (line.To == to) lines.push_back(line.Text);
    return lines;
}

}  // namespace vyx::test
