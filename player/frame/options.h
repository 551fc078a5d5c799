// The player's command line: the DOS-style parameters, the song file name and the
// fixed texts the player prints before anything else is set up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/frame/program_state.h"

namespace vyx {

// Reads every parameter, the first one included, upper-cased, into the state; later
// parameters override earlier ones and parameters that match no option are ignored.
void ReadOptions(ProgramState& state, const std::vector<std::string>& parameters);

// Whether a parameter (in any letter case) is one of the switches above, or one the
// starter sends that is meant to be ignored (/MAIN, /44KHZ).
bool IsPlayerSwitch(std::string_view parameter);

// Reads the five hexadecimal digits after "/BLASTER" (already upper-cased). A text with
// fewer than five digits, or with another character among the five, leaves the settings
// unchanged and returns false.
bool ReadBlasterDigits(std::string_view digits, BlasterSettings& settings);

// The two forms of the song's name made from the first parameter (not upper-cased):
// the shown name, cut to 32 characters as the screens expect, and the full name that is
// opened. Each gets ".vyx" unless its fourth character from the end is a full stop.
struct SongNames {
    std::string Shown;
    std::string Opened;
};
SongNames FormSongFileName(const std::string& parameter);

// The usage text, one code page 437 line per entry.
const std::vector<std::string>& UsageText();

// The song's playing time in whole seconds, halves rounded away from zero.
uint16_t ComputeSongSeconds(uint32_t songLength, uint8_t mixRateFactor);

}  // namespace vyx
