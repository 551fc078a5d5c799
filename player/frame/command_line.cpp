// The player's own long options and its help and version texts.
#include "player/frame/command_line.h"

#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/host_video/host_libraries.h"
#include "vyx_version.h"

namespace vyx {
namespace {

bool ParseWhole(std::string_view text, long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// strtod, since not every C++ library has from_chars for double (the web build's has
// not). What strtod takes beyond from_chars (leading space, a leading '+', hexadecimal)
// is refused first, so both read the same texts.
bool ParseSeconds(std::string_view text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '+' ||
        text.find_first_of("xX") != std::string_view::npos)
        return false;
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(copy.c_str(), &end);
    return errno == 0 && end == copy.c_str() + copy.size() && std::isfinite(value) && value > 0;
}

}  // namespace

PlayerOwnOptions TakePlayerOwnOptions(HostOptions& host) {
    PlayerOwnOptions own;
    std::erase_if(host.Unknown, [&](const std::string& option) {
        if (option == "--info") {
            own.Info = true;
        } else if (option == "--json") {
            own.Json = true;
        } else if (option.starts_with("--loops=")) {
            if (!ParseWhole(std::string_view(option).substr(8), own.Loops))
                host.Errors.push_back(option + ": expected a whole number of times, 0 for ever");
        } else if (option.starts_with("--time=")) {
            if (!ParseSeconds(std::string_view(option).substr(7), own.TimeLimitSeconds))
                host.Errors.push_back(option + ": expected a number of seconds above 0");
        } else {
            return false;
        }
        return true;
    });
    return own;
}

std::string PlayerHelpText() {
    std::string text =
        "vyxplay [options] SONG... [/11KHZ|/22KHZ] [/BLASTERpppid] [/NOLOOP]\n"
        "        [/SCOPE|/SMPDETAILS|/PATTERN|/WAVEFORM|/FIREWORKS]\n"
        "vyxplay --info [--json] SONG...\n"
        "\n"
        "Plays VYX songs, one after the other. SONG gets .vyx added unless it has a\n"
        "three-letter extension. Switches may be written in any letter case; unknown ones\n"
        "are ignored with a warning.\n"
        "  /11KHZ, /22KHZ      mix at 11025 or 22050 Hz (default: 44100 Hz)\n"
        "  /BLASTERpppid       the card's port ppp, interrupt i and DMA channel d, in\n"
        "                      hexadecimal (e.g. /BLASTER22071); default: BLASTER variable\n"
        "  /NOLOOP             end at the song's end instead of playing its loop again\n"
        "  /SCOPE /SMPDETAILS /PATTERN /WAVEFORM /FIREWORKS\n"
        "                      the screen to start with (default: the main screen)\n"
        "\n"
        "keys while playing:\n"
        "  PgDn next song      PgUp previous song     Esc stop\n"
        "  0-9, A-F            mute or unmute that channel; Space unmutes all\n"
        "  + and -             next and previous pattern\n"
        "  V                   output volume\n"
        "  M main  I instructions  T sample details  P pattern  S oscilloscope (H holds it)\n"
        "  W waveform history  K fireworks\n"
        "\n"
        "exit codes:\n"
        "  0 next song (PgDn, or the end of the song)   15 previous song (PgUp)   99 stop (Esc)\n"
        "  1 bad command line, song or output   100 read error   203 out of memory\n"
        "  128+N ended by signal N (e.g. 143 for SIGTERM)\n"
        "\n"
        "player options:\n"
        "  --info                             print each song's header, sizes, playing time\n"
        "                                     and message, then end\n"
        "  --json                             with --info: the same facts as JSON\n"
        "  --loops=N                          play a looping song N times, then end (0: for\n"
        "                                     ever; default: once into a WAV file, else for ever)\n"
        "  --time=SECONDS                     end after that much sound\n"
        "\n";
    text += HostOptionsHelp();
    return text;
}

std::string PlayerVersionText() {
    return std::string("vyxplay ") + VyxVersion + "\nlibraries: " + HostLibraryVersions() + "\n";
}

}  // namespace vyx
