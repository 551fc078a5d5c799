// The --info report.
#include "player/frame/song_info.h"

#include <cstdio>

#include "platform/console/fonts.h"

namespace vyx {
namespace {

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

}  // namespace

std::vector<std::string> MessageLines(const std::vector<uint8_t>& block) {
    std::vector<std::string> lines;
    if (block.empty()) return lines;
    const size_t size = block.size();
    size_t at = 1;
    for (unsigned line = 0; line < block[0] && at < size; ++line) {
        unsigned length = block[at++];
        if (length == 0) {
            lines.emplace_back();
            continue;
        }
        if (length & 0x80) {
            if (at >= size) break;
            length = block[at++];
        }
        if (length & 0x40) {
            ++at;
            lines.emplace_back();
            continue;
        }
        const size_t taken = std::min<size_t>(length, size - at);
        lines.emplace_back(reinterpret_cast<const char*>(block.data() + at), taken);
        at += taken;
    }
    return lines;
}

std::string FormatPlayingTime(uint16_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    return text;
}

std::vector<std::string> SongInfoLines(const ProgramState& state, const SongStore& song) {
    const SongHeader& h = song.Header;
    auto shown = [](const std::string& text) { return text.empty() ? std::string("none") : Cp437ToUtf8(text); };
    const unsigned average = song.DistinctPatternCount ? h.PatternDataSize / song.DistinctPatternCount : 0;

    std::vector<std::string> lines = {
        Field("File:", state.SongFilePath),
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
        Field("Playing time:", FormatPlayingTime(state.SongSeconds)),
    };
    const std::vector<std::string> message = MessageLines(song.MessageBlock);
    if (message.empty()) {
        lines.push_back(Field("Message:", "none"));
    } else {
        lines.push_back("Message:");
        for (const std::string& text : message) lines.push_back("  " + Cp437ToUtf8(text));
    }
    return lines;
}

}  // namespace vyx
