// Option reading, the song file name and the usage text.
#include "player/frame/options.h"

#include <algorithm>

namespace vyx {
namespace {

constexpr size_t ShownNameLimit = 32;
constexpr std::string_view BlasterOption = "/BLASTER";
constexpr size_t BlasterDigitCount = 5;

std::string UpperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Lower-case digits give -1 like any other character, so the text must have been through
// UpperCased first.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The extension rule: a name whose fourth character from the end is not a full stop,
// or that is shorter than four characters, gets ".vyx".
bool NeedsExtension(const std::string& name) {
    // The size test comes first because size() - 4 would wrap round for a shorter name. "song.vyx"
    // has its full stop at index 4 and is left alone; "tune.it" has an "e" at index 3 and becomes
    // "tune.it.vyx".
    return name.size() < 4 || name[name.size() - 4] != '.';
}

}  // namespace

bool ReadBlasterDigits(std::string_view digits, BlasterSettings& settings) {
    if (digits.size() < BlasterDigitCount) return false;
    int d[BlasterDigitCount];
    for (size_t i = 0; i < BlasterDigitCount; ++i) {
        d[i] = HexDigit(digits[i]);
        if (d[i] < 0) return false;
    }
    // All five digits are known to be good before the first setting is written, so a failure
    // cannot leave old and new values mixed. "22071" gives 2 * 256 + 2 * 16 + 0 = 544 (0x220),
    // interrupt 7 and channel 1.
    settings.BasePort = static_cast<uint16_t>(d[0] * 256 + d[1] * 16 + d[2]);
    settings.IrqNumber = static_cast<uint8_t>(d[3]);
    settings.DmaChannel = static_cast<uint8_t>(d[4]);
    return true;
}

void ReadOptions(ProgramState& state, const std::vector<std::string>& parameters) {
    for (const std::string& parameter : parameters) {
        const std::string p = UpperCased(parameter);
        if (p == "/NOLOOP") state.LoopEnabled = false;
        else if (p == "/11KHZ") state.MixRateFactor = 1;
        else if (p == "/22KHZ") state.MixRateFactor = 2;
        else if (p == "/SCOPE") state.DisplayMode = ScopeMode;
        else if (p == "/SMPDETAILS") state.DisplayMode = SampleDetailsMode;
        else if (p == "/PATTERN") state.DisplayMode = PatternMode;
        else if (p == "/WAVEFORM") state.DisplayMode = WaveformMode;
        else if (p == "/FIREWORKS") state.DisplayMode = FireworksMode;
        else if (p.starts_with(BlasterOption))
            ReadBlasterDigits(std::string_view(p).substr(BlasterOption.size()), state.BlasterSettings);
    }
}

bool IsPlayerSwitch(std::string_view parameter) {
    const std::string p = UpperCased(std::string(parameter));
    for (std::string_view known : {"/NOLOOP", "/11KHZ", "/22KHZ", "/44KHZ", "/SCOPE", "/SMPDETAILS", "/PATTERN",
                                   "/WAVEFORM", "/FIREWORKS", "/MAIN"}) {
        if (p == known) return true;
    }
    // Just the prefix counts here: "/BLASTER" with missing or wrong digits is still a known
    // switch, though ReadBlasterDigits refuses it.
    return p.starts_with(BlasterOption);
}

SongNames FormSongFileName(const std::string& parameter) {
    SongNames names;
    names.Shown = parameter.substr(0, ShownNameLimit);
    // The name is cut before its extension is tested and again after one is added: 30 characters
    // without an extension grow to 34 and are cut to 32, ending in ".v".
    if (NeedsExtension(names.Shown)) names.Shown = (names.Shown + ".vyx").substr(0, ShownNameLimit);
    names.Opened = parameter;
    if (NeedsExtension(names.Opened)) names.Opened += ".vyx";
    return names;
}

const std::vector<std::string>& UsageText() {
    static const std::vector<std::string> text = {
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
    return text;
}

uint16_t ComputeSongSeconds(uint32_t songLength, uint8_t mixRateFactor) {
    // Whole-number rounding of length / rate with halves going up, which for these
    // non-negative values is rounding away from zero.
    const uint64_t rate = uint64_t{11025} * std::max<uint8_t>(mixRateFactor, 1);
    // 66150 samples at factor 4 last 1.5 seconds and give (132300 + 44100) / 88200 = 2. The 64-bit
    // arithmetic keeps the doubled length from overflowing, and the factor of at least 1 keeps the
    // divisor above zero. The result has 16 bits, so it is exact up to 65535 seconds.
    return static_cast<uint16_t>((uint64_t{songLength} * 2 + rate) / (rate * 2));
}

}  // namespace vyx
