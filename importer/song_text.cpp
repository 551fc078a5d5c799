/*
 * Converts text between UTF-8 and code page 437, and lays out a module's comment and names as a
 * message. Upper437 serves both directions: Utf8To437 searches it for a character, PrintableText
 * indexes it by byte. BuildMessage passes its text through ModuleTextTo437, which takes the
 * module's bytes to be code page 437 already.
 */
#include "importer/song_text.h"

#include <array>
#include <cstdint>

namespace vyx::import {
namespace {

constexpr size_t MessageColumns = 41;
constexpr size_t MessageLines = 255;

// Unicode of code page 437's upper half, 0x80 to 0xFF.
constexpr std::array<char16_t, 128> Upper437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Writes at most three bytes, enough for Upper437, whose values stay below 0x10000: 0x2592 becomes
// E2 96 92.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string ModuleTextTo437(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        // One byte in, one byte out, so columns keep their place; spaces at the end are dropped
        // afterwards.
        out += (b < 0x20 || b == 0x7F) ? ' ' : ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Utf8To437(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        char32_t c = b;
        size_t extra = 0;
        if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if (b >= 0x80) {
            // A continuation byte with no lead before it: U+FFFD is not in the table, so it comes
            // out as '?'.
            c = 0xFFFD;
        }
        ++i;
        // Stops at the end of the text, so a sequence cut short reads nothing past it. C3 A9 gives
        // 0xE9, entry 2 of the table, hence byte 0x82.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
            c = (c << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
        }
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        if (c < 0x20 || c == 0x7F) mapped = ' ';
        for (size_t k = 0; k < Upper437.size(); ++k) {
            if (Upper437[k] == c) mapped = static_cast<char>(0x80 + k);
        }
        out += mapped;
    }
    return out;
}

// Counts bytes, which are whole characters in code page 437; UTF-8 could be split inside one.
std::string Cut(const std::string& text, size_t bytes) {
    return text.size() <= bytes ? text : text.substr(0, bytes);
}

MessageSpec BuildMessage(const std::string& comment, const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        // Cleaned line by line, because ModuleTextTo437 would turn a line break into a space.
        lines.push_back(ModuleTextTo437(line));
        line.clear();
    };
    for (char ch : comment) {
        // Dropped so that CR LF ends just one line.
        if (ch == '\r') continue;
        if (ch == '\n') {
            flush();
            continue;
        }
        line += ch;
        // Breaks at the column, not at a word: 100 characters become 41, 41 and 18.
        if (line.size() == MessageColumns) flush();
    }
    if (!line.empty()) flush();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    std::vector<std::string> nameLines;
    // Blank names between others are kept, so a row still matches its name's index; only those at
    // the end go.
    for (const std::string& n : names) nameLines.push_back(Cut(ModuleTextTo437(n), MessageColumns));
    while (!nameLines.empty() && nameLines.back().empty()) nameLines.pop_back();
    if (!nameLines.empty()) {
        if (!lines.empty()) lines.emplace_back();
        lines.insert(lines.end(), nameLines.begin(), nameLines.end());
    }
    // Cut after joining, so names are lost first: 250 comment lines and the blank one leave room
    // for 4.
    if (lines.size() > MessageLines) lines.resize(MessageLines);

    MessageSpec message;
    for (const std::string& l : lines) message.Line(l);
    return message;
}

std::string PrintableText(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else if (b >= 0x80 && b != 0xFF) {
            AppendUtf8(out, Upper437[b - 0x80]);
        } else {
            // Takes control bytes, line breaks among them, and 0xFF, which the table maps to a
            // no-break space that would not show.
            out += '?';
        }
    }
    return out;
}

}  // namespace vyx::import
