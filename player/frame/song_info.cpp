// The --info report.
#include "player/frame/song_info.h"

#include <cmath>
#include <cstdio>

#include "platform/console/fonts.h"

namespace vyx {
namespace {

// Values line up in column 18. resize would also cut a longer name, so names have to stay shorter
// than that.
std::string Field(const char* name, const std::string& value) {
    std::string line = name;
    line.resize(18, ' ');
    return line + value;
}

std::string Num(uint64_t value) { return std::to_string(value); }

std::string Bytes(uint64_t value) { return Num(value) + (value == 1 ? " byte" : " bytes"); }

std::string FormatDate(const SongHeader& h) {
    if (h.Year == 0 && h.Month == 0 && h.Day == 0) return "none";
    auto part = [](unsigned value, int width) {
        if (value == 0) return std::string(size_t(width), '?');
        char text[8];
        std::snprintf(text, sizeof text, "%0*u", width, value);
        return std::string(text);
    };
    return part(h.Year, 4) + "-" + part(h.Month, 2) + "-" + part(h.Day, 2);
}

// JSON text of any bytes: quotes, backslashes and controls (C1 too) escaped, bytes
// that are not UTF-8 replaced by U+FFFD, so the result is valid JSON and safe on a
// terminal.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The buffer fits a backslash, "u", four digits and the end mark, enough for the codes below
    // 0xA0 passed here.
    const auto escape = [&](unsigned code) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
        out += buffer;
    };
    // Each branch moves i itself: by one for a single or bad byte, by the whole length for a valid
    // sequence.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            escape(c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // The lead byte gives the sequence length. Zero marks bytes that cannot start one:
            // stray continuation bytes, C0, C1 and F5 upwards.
            size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            char32_t code = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
            // A sequence cut off by the end of the text is treated as bad here, which keeps the
            // loop below from reading past the end.
            if (length == 0 || i + length > text.size()) length = 0;
            for (size_t k = 1; k < length; ++k) {
                const unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    length = 0;
                    break;
                }
                // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
                code = code << 6 | (next & 0x3F);
            }
            // The smallest code that needs this length. E0 80 AF decodes to 0x2F, below 0x800, and
            // is refused as an overlong form.
            const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
            if (length == 0 || code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
                out += "\xEF\xBF\xBD";
                // Only the lead byte is dropped, so what follows is looked at afresh: E2 41 gives
                // U+FFFD and then "A".
                ++i;
            } else if (code < 0xA0) {
                // These are the C1 controls, U+0080 to U+009F: valid UTF-8, but a terminal may act
                // on them.
                escape(static_cast<unsigned>(code));
                i += length;
            } else {
                out.append(text, i, length);
                i += length;
            }
        }
    }
    return out + "\"";
}

}  // namespace

// SongLength is in samples at 11025 Hz times the factor, so both must belong to the same mixing
// rate, and the factor must not be zero. With factor 4, 8000000 samples / 44100 = 181.4, giving
// 181 seconds.
uint32_t FullSongSeconds(const SongStore& song, uint8_t mixRateFactor) {
    return static_cast<uint32_t>(std::lround(static_cast<double>(song.SongLength) / (11025.0 * mixRateFactor)));
}

// The first byte is the number of lines; each line is then a length byte and its text. The bytes
// 2, 2, "H", "i", 0 give "Hi" and an empty line. The text is returned as stored, and callers
// convert it from CP437.
std::vector<std::string> MessageLines(const std::vector<uint8_t>& block) {
    std::vector<std::string> lines;
    if (block.empty()) return lines;
    const size_t size = block.size();
    size_t at = 1;
    // The count is not relied on alone: a block that ends early gives just the lines it holds.
    for (unsigned line = 0; line < block[0] && at < size; ++line) {
        unsigned length = block[at++];
        if (length == 0) {
            lines.emplace_back();
            continue;
        }
        // With the top bit set the first byte is only a marker, and the next byte replaces it as
        // the length.
        if (length & 0x80) {
            if (at >= size) break;
            length = block[at++];
        }
        // This tests whichever byte was read last. With the bit set there is no text: one more
        // byte is skipped and the line is empty.
        if (length & 0x40) {
            // This can leave at one past size; the loop condition ends the loop before at is used
            // again.
            ++at;
            lines.emplace_back();
            continue;
        }
        // A last line longer than the rest of the block is cut to what is there.
        const size_t taken = std::min<size_t>(length, size - at);
        lines.emplace_back(reinterpret_cast<const char*>(block.data() + at), taken);
        at += taken;
    }
    return lines;
}

// Minutes are not carried into hours: 3725 seconds gives "62:05".
std::string FormatPlayingTime(uint32_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

std::vector<std::string> SongInfoLines(const ProgramState& state, const SongStore& song) {
    const SongHeader& h = song.Header;
    // Song texts are CP437 and need converting for output, while the file path is printed as it
    // is.
    auto shown = [](const std::string& text) { return text.empty() ? std::string("none") : Cp437ToUtf8(text); };
    // Whole bytes, rounded down: 1000 bytes in 3 patterns gives 333. A song without patterns gives
    // 0 instead of a division by zero.
    const unsigned average = song.DistinctPatternCount ? h.PatternDataSize / song.DistinctPatternCount : 0;

    std::vector<std::string> lines = {
        Field("File:", state.SongFilePath),
    };
    if (!state.ImportedFrom.empty()) lines.push_back(Field("Imported from:", state.ImportedFrom + " (libxmp)"));
    lines.insert(lines.end(), {
        Field("Title:", shown(state.SongTitle)),
        Field("Composer:", shown(state.SongComposer)),
        Field("Date:", FormatDate(h)),
        Field("Samples:", Num(h.SampleCount)),
        Field("Positions:", Num(h.PositionCount)),
        Field("Loop:", "positions " + Num(h.LoopStartPosition) + " to " + Num(h.LoopEndPosition)),
        Field("Pattern data:", Bytes(h.PatternDataSize) + " in " + Num(song.DistinctPatternCount) +
                                   (song.DistinctPatternCount == 1 ? " pattern" : " distinct patterns")),
        Field("  biggest:", Bytes(song.BiggestPatternSize)),
        Field("  smallest:", Bytes(song.SmallestPatternSize)),
        Field("  average:", Bytes(average)),
        Field("Pitch tables:", Bytes(song.PitchTableSize)),
        Field("Sample data:", Bytes(song.SampleDataTotal)),
        Field("Message block:", Bytes(h.MessageSize)),
        Field("File size:", Bytes(song.FileSizeTotal)),
        Field("Highest channel:", Num(song.HighestChannel)),
        Field("Playing time:", FormatPlayingTime(FullSongSeconds(song, state.MixRateFactor))),
    });
    const std::vector<std::string> message = MessageLines(song.MessageBlock);
    // True for an empty block and for one whose line count is zero; a message of blank lines still
    // gets its heading.
    if (message.empty()) {
        lines.push_back(Field("Message:", "none"));
    } else {
        lines.push_back("Message:");
        for (const std::string& text : message) lines.push_back("  " + Cp437ToUtf8(text));
    }
    return lines;
}

}  // namespace vyx

namespace vyx {

// Takes its length and message from the same helpers as SongInfoLines, so the two reports agree.
// Unset values stay raw here: a missing title is an empty string and an unknown month is 0, where
// the text report has "none" or question marks.
std::string SongInfoJson(const ProgramState& state, const SongStore& song) {
    const SongHeader& h = song.Header;
    const auto text = [](const std::string& cp437) { return JsonString(Cp437ToUtf8(cp437)); };
    // Starts with a comma, so a member must already stand before it; "file" always does. The name
    // goes in unescaped and has to be a plain literal.
    const auto number = [](const char* name, uint64_t value) {
        return std::string(",\"") + name + "\":" + std::to_string(value);
    };
    std::string json = "{\"file\":" + JsonString(state.SongFilePath);
    // This member is left out, not empty, for a song that was not imported.
    if (!state.ImportedFrom.empty()) json += ",\"imported_from\":" + JsonString(state.ImportedFrom);
    json += ",\"title\":" + text(state.SongTitle);
    json += ",\"composer\":" + text(state.SongComposer);
    json += number("year", h.Year) + number("month", h.Month) + number("day", h.Day);
    json += number("samples", h.SampleCount) + number("positions", h.PositionCount);
    json += number("loop_start", h.LoopStartPosition) + number("loop_end", h.LoopEndPosition);
    json += number("pattern_data_bytes", h.PatternDataSize) + number("distinct_patterns", song.DistinctPatternCount);
    json += number("biggest_pattern_bytes", song.BiggestPatternSize);
    json += number("smallest_pattern_bytes", song.SmallestPatternSize);
    json += number("pitch_table_bytes", song.PitchTableSize) + number("sample_data_bytes", song.SampleDataTotal);
    json += number("message_bytes", h.MessageSize) + number("file_bytes", song.FileSizeTotal);
    json += number("highest_channel", song.HighestChannel);
    json += number("playing_seconds", FullSongSeconds(song, state.MixRateFactor));
    // The rate is the factor times 11025, so factor 4 is written as 44100.
    json += number("song_samples", song.SongLength) + number("mix_rate_hz", state.MixRateFactor * 11025u);
    json += ",\"message\":[";
    const std::vector<std::string> message = MessageLines(song.MessageBlock);
    for (size_t i = 0; i < message.size(); ++i) {
        // Appended apart: GCC 12 warns falsely (-Wrestrict) about "," + string.
        if (i > 0) json += ',';
        json += text(message[i]);
    }
    // No line end is added, and JsonString escapes those inside texts, so the object stays on one
    // line as --info needs.
    return json + "]}";
}

}  // namespace vyx
