// The status line of a run without a screen: what it says while playing and while
// rendering into a file, and that it never grows past the terminal's width.
#include "player/frame/status_line.h"

#include <gtest/gtest.h>

namespace vyx {
namespace {

TEST(StatusLine, Formats) {
    struct Case {
        StatusFacts Facts;
        int Width;
        std::string Line;
    };
    const Case cases[] = {
        {{83.4, 225, 3, 12, 5, false}, 80, "1:23 / 3:45  position 3/12  pattern 5  Enter pauses"},
        {{0, 0, 1, 1, 1, false}, 80, "0:00 / --:--  position 1/1  pattern 1  Enter pauses"},  // for ever
        {{6000, 0, 1, 1, 1, false}, 80, "100:00 / --:--  position 1/1  pattern 1  Enter pauses"},
        {{83.4, 225, 3, 12, 5, false, true}, 80, "1:23 / 3:45  position 3/12  pattern 5  PAUSED, Enter resumes"},
        // Playing silently is said while it plays.
        {{1, 225, 1, 12, 5, false, false, "no audio device (x), playing silently"},
         200,
         "0:01 / 3:45  position 1/12  pattern 5  Enter pauses  (no audio device (x), playing silently)"},
        {{45, 100, 2, 4, 7, true},
         80,
         "[#########...........] 45%  0:45 / 1:40  position 2/4  pattern 7"},
        {{0, 100, 1, 4, 1, true},
         80,
         "[....................] 0%  0:00 / 1:40  position 1/4  pattern 1"},
        {{130, 100, 4, 4, 1, true},
         80,
         "[####################] 100%  2:10 / 1:40  position 4/4  pattern 1"},
        {{83.4, 225, 3, 12, 5, false}, 20, "1:23 / 3:45  positio"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatStatus(c.Facts, c.Width), c.Line) << c.Line;
}

}  // namespace
}  // namespace vyx
