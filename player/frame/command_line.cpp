// The player's own options, their short forms, and its help and version texts.
#include "player/frame/command_line.h"

#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/host_video/host_libraries.h"
#include "player/frame/program_state.h"
#include "vyx_version.h"

namespace vyx {
namespace {

// Accepts digits only, from the first character to the last: from_chars takes neither a leading
// space nor a '+', and the test of end refuses trailing text such as "3x". A minus sign does
// parse, so "-2" is turned away by the range test instead. A number too large for long comes back
// as an error in ec. value may already have been written when the result is false, as with "3x",
// so it counts only after true.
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
    // strtod needs a terminated string, which a string_view does not promise; hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would make a good number look bad.
    errno = 0;
    value = std::strtod(copy.c_str(), &end);
    // The comparison of end refuses trailing text such as "90s". strtod also reads "inf" and
    // "nan", which isfinite turns away, and 0 or a negative time fails the last test. "1.5" and
    // "1e3" both pass.
    return errno == 0 && end == copy.c_str() + copy.size() && std::isfinite(value) && value > 0;
}

// One row ties a letter to its long form. TakesValue decides whether the rest of a cluster is read
// as a value or as further letters.
struct ShortOption {
    char Letter;
    std::string_view Long;  // the long form it stands for
    bool TakesValue;
};

// Letters are matched by exact case, so 'r' and 'R', 'n' and 'N', or 'v' and 'V' are different
// options. A long form that takes a value must also stand in ValuedLongOptions, or its value could
// not follow as a separate argument.
constexpr ShortOption ShortOptions[] = {
    {'o', "--output", true}, {'l', "--loops", true},   {'t', "--time", true},
    {'r', "--rate", true},   {'n', "--no-loop", false}, {'q', "--quiet", false},
    {'v', "--verbose", false}, {'Z', "--shuffle", false}, {'R', "--repeat", false},
    {'h', "--help", false},  {'V', "--version", false},
};

// Long options that may also take their value as the next argument.
constexpr std::string_view ValuedLongOptions[] = {"--output", "--loops", "--time", "--rate",
                                                  "--format", "--resample", "--screen", "--playlist"};

// Indexed by the screen mode's number, so the order here must follow the mode constants. Index 0
// is no screen: a Screen of 0 means that none was chosen.
constexpr std::string_view ScreenNames[] = {"", "main", "scope", "samples", "instructions",
                                            "pattern", "waveform", "fireworks"};

}  // namespace

// Rewrites the arguments so that each option is one element, with a value joined on by '=': "-nl3
// a.vyx" becomes "--no-loop", "--loops=3", "a.vyx". TakePlayerOwnOptions relies on this form,
// since it looks for a value only behind '='. Problems go into errors and the walk carries on with
// the next argument, so one call can report several.
std::vector<std::string> SpellOutShortOptions(const std::vector<std::string>& args,
                                              std::vector<std::string>& errors) {
    std::vector<std::string> spelled;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The "--" itself is copied along with everything after it, so a later reader of the list
        // can still tell that only songs follow.
        if (arg == "--") {
            spelled.insert(spelled.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (arg.starts_with("--")) {
            bool valued = false;
            // The whole argument is compared, so "--output=x" matches no name here and passes
            // through unchanged; only the bare "--output" goes looking for its value.
            for (std::string_view name : ValuedLongOptions) valued |= arg == name;
            if (!valued) {
                spelled.push_back(arg);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, which lets "--output -"
                // become "--output=-". Advancing i keeps it from being read again as a song; arg
                // still refers to the option's own element.
                spelled.push_back(arg + "=" + args[++i]);
            } else {
                errors.push_back(arg + ": needs a value");
            }
            continue;
        }
        // "-" alone, and whatever does not begin with "-", is a song or a DOS switch.
        if (arg.size() < 2 || arg[0] != '-') {
            spelled.push_back(arg);
            continue;
        }
        // A cluster of letters: -nq, -l3, -o out.flac.
        for (size_t at = 1; at < arg.size(); ++at) {
            const ShortOption* option = nullptr;
            for (const ShortOption& known : ShortOptions)
                if (known.Letter == arg[at]) option = &known;
            if (option == nullptr) {
                // The braces build a string of two characters, the dash and the letter.
                // Parentheses would select the constructor that takes a count and a character.
                errors.push_back("unknown option " + std::string{'-', arg[at]} + " in " + arg +
                                 " (a song of that name: vyxplay -- " + arg + ")");
                // The rest of the cluster is dropped, but letters before the unknown one have
                // already been added to the result.
                break;
            }
            if (!option->TakesValue) {
                spelled.push_back(std::string(option->Long));
                continue;
            }
            // Whatever follows the letter is its value, even if it spells other options: "-oq"
            // means "--output=q", not output and quiet. Only a letter at the end of its cluster
            // takes the next argument.
            if (at + 1 < arg.size()) {
                spelled.push_back(std::string(option->Long) + "=" + arg.substr(at + 1));
            } else if (i + 1 < args.size()) {
                spelled.push_back(std::string(option->Long) + "=" + args[++i]);
            } else {
                errors.push_back(std::string{'-', option->Letter} + ": needs a value");
            }
            // The value has used up the cluster, so its characters must not be read as letters.
            break;
        }
    }
    return spelled;
}

// Moves the player's options out of host.Unknown into the result. The predicate returns true for
// each option it recognises, which removes it from the list, and false leaves the text there for
// the caller. A recognised option with a bad value is removed too and reported through
// host.Errors, so it does not also count as unknown.
PlayerOwnOptions TakePlayerOwnOptions(HostOptions& host) {
    PlayerOwnOptions own;
    std::erase_if(host.Unknown, [&](const std::string& option) {
        const std::string_view text = option;
        const size_t equals = text.find('=');
        // Without '=' the position is npos, and substr then yields the whole text. The split is at
        // the first '=', so "--output=a=b.wav" keeps "a=b.wav" as its value.
        const std::string_view name = text.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? "" : text.substr(equals + 1);
        // Tells "--output=", which has an empty value and gets its own message, from a bare
        // "--output", which matches no branch and stays in host.Unknown.
        const bool has_value = equals != std::string_view::npos;
        const auto bad = [&](const std::string& why) { host.Errors.push_back(option + ": " + why); };
        if (option == "--info") {
            own.Info = true;
        } else if (option == "--json") {
            own.Json = true;
        } else if (option == "--no-loop") {
            own.NoLoop = true;
        } else if (option == "--quiet") {
            own.Quiet = true;
        } else if (option == "--verbose") {
            own.Verbose = true;
        } else if (option == "--shuffle") {
            own.Shuffle = true;
        } else if (option == "--repeat") {
            own.Repeat = true;
        } else if (name == "--loops" && has_value) {
            if (!ParseWhole(value, own.Loops)) bad("expected a whole number of times, 0 for ever");
        } else if (name == "--time" && has_value) {
            if (!ParseSeconds(value, own.TimeLimitSeconds)) bad("expected a number of seconds above 0");
        } else if (name == "--output" && has_value) {
            if (value.empty()) bad("expected a file name, or - for standard output");
            own.Output = std::string(value);
        } else if (name == "--format" && has_value) {
            // Checked against the formats on offer when the file is opened.
            if (value.empty()) bad("expected a sound format");
            own.Format = std::string(value);
        } else if (name == "--resample" && has_value) {
            long hz = 0;
            // The order matters: hz is compared only once ParseWhole has succeeded. Both limits
            // are allowed values, and they make the cast to 32 bits lossless.
            if (!ParseWhole(value, hz) || hz < 1000 || hz > 384000) bad("expected a rate from 1000 to 384000 Hz");
            else own.ResampleHz = static_cast<uint32_t>(hz);
        } else if (name == "--rate" && has_value) {
            // The factor is the rate as a multiple of 11025 Hz: 22050 gives 2 and 44100 gives 4.
            // The texts are compared as they stand, so "011" is refused.
            if (value == "11" || value == "11025") own.MixRateFactor = 1;
            else if (value == "22" || value == "22050") own.MixRateFactor = 2;
            else if (value == "44" || value == "44100") own.MixRateFactor = 4;
            else bad("expected 11, 22 or 44 (kHz)");
        } else if (name == "--screen" && has_value) {
            for (uint16_t mode = MainMode; mode <= FireworksMode; ++mode)
                if (value == ScreenNames[mode]) own.Screen = mode;
            if (own.Screen == 0) bad("expected main, instructions, samples, pattern, scope, waveform or fireworks");
        } else if (name == "--playlist" && has_value) {
            if (value.empty()) bad("expected a file name");
            own.PlaylistOut = std::string(value);
        } else {
            return false;
        }
        return true;
    });
    return own;
}

// The options, limits and key names in this text are written out by hand; a change to
// ShortOptions, ScreenNames or the accepted rates has to be repeated here.
std::string PlayerHelpText() {
    std::string text =
        "usage: vyxplay [options] SONG|PLAYLIST... [/11KHZ|/22KHZ] [/BLASTERpppid] [/NOLOOP]\n"
        "               [/SCOPE|/SMPDETAILS|/PATTERN|/WAVEFORM|/FIREWORKS]\n"
        "       vyxplay -o FILE [options] SONG...\n"
        "       vyxplay --info [--json] SONG...\n"
        "\n"
        "Plays VYX songs, one after the other, or renders them into a sound file. SONG gets\n"
        ".vyx added unless it has a three-letter extension; an .m3u or .m3u8 playlist plays\n"
        "the songs it lists; a tracker module (MOD, S3M, XM, IT, ...) plays as vyximport\n"
        "would import it. Options and switches may come in any order among the songs;\n"
        "after \"--\" every argument is a song.\n"
        "\n"
        "options:\n"
        "  -o, --output=FILE                  render into FILE instead of playing (- : WAV on\n"
        "                                     standard output); the format from its extension\n"
        "      --format=NAME                  the format whatever the extension: wav, rf64,\n"
        "                                     w64, flac, ogg, opus, mp3\n"
        "      --resample=HZ                  the file's rate (default: the card's own, 43478 Hz\n"
        "                                     at 44 kHz; opus is made 48000 Hz, mp3 44100 Hz)\n"
        "  -n, --no-loop                      end at the song's end (as /NOLOOP)\n"
        "  -l, --loops=N                      play a looping song N times, then end (0: for\n"
        "                                     ever; default: once into a file, else for ever)\n"
        "  -t, --time=SECONDS                 end after that much sound\n"
        "  -r, --rate=11|22|44                the mixing rate in kHz (as /11KHZ, /22KHZ)\n"
        "      --screen=NAME                  the screen to start with: main, instructions,\n"
        "                                     samples, pattern, scope, waveform, fireworks\n"
        "  -Z, --shuffle                      play the songs in a random order\n"
        "  -R, --repeat                       play the whole list again after its end\n"
        "      --playlist=FILE                write the songs played to FILE (M3U)\n"
        "  -q, --quiet                        no status line and no notices, only errors\n"
        "  -v, --verbose                      say what is played, and how, as it starts\n"
        "      --info                         print each song's header, sizes, playing time\n"
        "                                     and message, then end\n"
        "      --json                         with --info: the same facts as JSON\n"
        "\n"
        "DOS switches (any letter case):\n"
        "  /11KHZ, /22KHZ      mix at 11025 or 22050 Hz (default: 44100 Hz)\n"
        "  /BLASTERpppid       the card's port ppp, interrupt i and DMA channel d, in\n"
        "                      hexadecimal (e.g. /BLASTER22071); default: BLASTER variable\n"
        "  /NOLOOP             end at the song's end instead of playing its loop again\n"
        "  /SCOPE /SMPDETAILS /PATTERN /WAVEFORM /FIREWORKS\n"
        "                      the screen to start with (default: the main screen)\n"
        "  Unknown switches are ignored with a warning.\n"
        "\n"
        "keys while playing:\n"
        "  PgDn next song      PgUp previous song     Esc or Q stop     Enter pause/resume\n"
        "  0-9, A-F            mute or unmute that channel; Space unmutes all\n"
        "  + and -             next and previous pattern\n"
        "  V                   output volume\n"
        "  M main  I instructions  T sample details  P pattern  S oscilloscope (H holds it)\n"
        "  W waveform history  K fireworks\n"
        "\n"
        "exit codes:\n"
        "  0 next song (PgDn, or the end of the song)   15 previous song (PgUp)\n"
        "  99 stop (Esc or Q)   1 bad command line, song or output   100 read error\n"
        "  203 out of memory   128+N ended by signal N (e.g. 143 for SIGTERM)\n"
        "\n";
    text += HostOptionsHelp();
    return text;
}

std::string PlayerVersionText() {
    // Starting from a std::string makes every following + a string concatenation; two plain
    // character pointers could not be added.
    return std::string("vyxplay ") + VyxVersion + "\nlibraries: " + HostLibraryVersions() + "\n";
}

}  // namespace vyx
