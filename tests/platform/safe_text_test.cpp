#include "platform/console/safe_text.h"

#include <gtest/gtest.h>

namespace vyx {
namespace {

TEST(SafeText, ControlsAndBrokenUtf8AreWrittenAsEscapes) {
    const struct {
        std::string In, Out;
    } cases[] = {
        {"song.vyx", "song.vyx"},
        {"", ""},
        // An OSC title change, a line feed, a carriage return, DEL.
        {"\x1b]0;owned\x07.vyx", "\\x1B]0;owned\\x07.vyx"},
        {"a\nb\rc\x7f", "a\\x0Ab\\x0Dc\\x7F"},
        // C1 controls as UTF-8 (CSI U+009B, NEL U+0085) and as raw bytes.
        {"x\xc2\x9b" "2J", "x\\xC2\\x9B2J"},
        {"\xc2\x85", "\\xC2\\x85"},
        {"\x9b" "2J", "\\x9B2J"},
        // Letters of other languages stay; a cut-off, overlong or surrogate form does not.
        {"Gr\xc3\xbc\xc3\x9f \xe6\x9b\xb2 \xf0\x9f\x8e\xb5", "Gr\xc3\xbc\xc3\x9f \xe6\x9b\xb2 \xf0\x9f\x8e\xb5"},
        {"\xc3", "\\xC3"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeText(c.In), c.Out) << c.Out;
}

}  // namespace
}  // namespace vyx
