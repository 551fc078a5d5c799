// The player's command line beyond its DOS-style parameters: its own options, long
// (--info, --loops=N, --output=FILE, ...) and in the short forms other players take
// (-o FILE, -n, -l N, ...), the --help text and the --version text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_video/host_options.h"

namespace vyx {

struct PlayerOwnOptions {
    bool Info = false;  // print the songs' facts instead of playing
    bool Json = false;  // ... as JSON
    // How many times a looping song is played before the run ends; 0 for ever, -1
    // when not given (then a file render plays once and other back ends for ever).
    long Loops = -1;
    // The longest the run plays, in seconds of sound; 0 when not given.
    double TimeLimitSeconds = 0;
    // -o: the file a render writes instead of playing ("-": standard output), its
    // format (empty: from the name) and its rate (0: the card's own).
    std::string Output;
    std::string Format;
    uint32_t ResampleHz = 0;
    // -n, -r and --screen beside their DOS switches: /NOLOOP, /11KHZ or /22KHZ, and
    // the start screen (0 when not given).
    bool NoLoop = false;
    uint8_t MixRateFactor = 0;
    uint16_t Screen = 0;
    bool Quiet = false;    // no status line and no notices, only errors
    bool Verbose = false;  // what is played, and how, as it starts
    bool Shuffle = false;  // the songs in a random order
    bool Repeat = false;   // the whole list again after its end
    // --playlist: the M3U file the songs played are written to.
    std::string PlaylistOut;
};

// Turns the short options and the long ones given their value as the next argument
// (-o FILE, -nq, -l3, --loops 3) into the "--name=value" forms, up to a lone "--",
// which stays; a short option that is not known, or a value that is missing, becomes
// a line in errors.
std::vector<std::string> SpellOutShortOptions(const std::vector<std::string>& args,
                                              std::vector<std::string>& errors);

// Takes the player's own options out of host.Unknown; a bad value becomes a line in
// host.Errors.
PlayerOwnOptions TakePlayerOwnOptions(HostOptions& host);

// The --help text: the forms of the command line, the options, the switches, keys,
// exit codes and host options, each line ending in a newline.
std::string PlayerHelpText();

// What --version prints.
std::string PlayerVersionText();

}  // namespace vyx
