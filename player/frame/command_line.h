// The player's command line beyond its DOS-style parameters: its own long options
// (--info, --json, --loops, --time), the --help text and the --version text.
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
};

// Takes the player's own options out of host.Unknown; a bad value becomes a line in
// host.Errors.
PlayerOwnOptions TakePlayerOwnOptions(HostOptions& host);

// The text after the usage text in --help: the switches, keys, exit codes and every
// long option, each line ending in a newline.
std::string PlayerHelpText();

// What --version prints.
std::string PlayerVersionText();

}  // namespace vyx
