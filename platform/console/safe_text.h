// Text from outside (file names, song texts, option values, another program's
// messages) made safe to print on a terminal: control characters of both ranges
// (C0 with DEL, and C1 as UTF-8 encodes it) and bytes that are not UTF-8 are written
// as \xHH, so nothing a file name holds can move the cursor or change the terminal.
// Everything else, other languages' letters included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace vyx {

std::string SafeText(std::string_view text);

}  // namespace vyx
