// Safe text for terminals.
#include "platform/console/safe_text.h"

#include <cstdint>

namespace vyx {

namespace {

// High nibble first, always two digits: 0x1B comes out as the four characters \x1B.
void Escape(std::string& out, uint8_t byte) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 15];
}

// The length of the well-formed UTF-8 sequence at the start of text (shortest form,
// no surrogates, at most U+10FFFF), 0 when there is none.
std::size_t SequenceLength(std::string_view text, char32_t& code) {
    const auto b = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t first = b(0);
    std::size_t length = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, so starting at 0xC2 spares two-byte sequences
    // the check below.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, since b does no bounds check; a sequence cut off by the end of
    // the text counts as malformed.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (b(i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

}  // namespace

std::string SafeText(std::string_view text) {
    std::string out;
    // Only a starting size, as each escaped byte grows to four.
    out.reserve(text.size());
    while (!text.empty()) {
        const auto first = static_cast<uint8_t>(text.front());
        if (first < 0x80) {
            if (first < 0x20 || first == 0x7F) Escape(out, first);
            else out += static_cast<char>(first);
            text.remove_prefix(1);
            continue;
        }
        char32_t code = 0;
        const std::size_t length = SequenceLength(text, code);
        if (length == 0) {
            // Dropping just one byte lets decoding resume at the next, so E2 41 gives \xE2
            // followed by A.
            Escape(out, first);
            text.remove_prefix(1);
        } else if (code >= 0x80 && code <= 0x9F) {
            // U+009B arrives as C2 9B and becomes \xC2\x9B.
            for (std::size_t i = 0; i < length; ++i) Escape(out, static_cast<uint8_t>(text[i]));
            text.remove_prefix(length);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace vyx
