// The starter's settings: the BLASTER variable, the settings file "vyxstart.cfg",
// the card choices and the option texts handed to the player.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"
#include "starter/starter_state.h"

namespace vyx {

constexpr char SettingsFileName[] = "vyxstart.cfg";

// The longest song file name without its extension that a directory can hold.
constexpr std::size_t LongestSavedName = 255 - 4;
// The most a settings file the starter writes can hold: a full playlist of the longest
// names and every number at its widest. LoadSettings reads no further, whatever the
// file's size.
constexpr std::size_t MaxSettingsFileBytes =
    5 + 100 * (LongestSavedName + 2) + 3 + 3 + 5 + 4 + 3;

// False for a name that the file's line format cannot hold (one with a line feed or a
// carriage return): such a song plays, but is left out of the saved playlist.
bool CanBeSaved(std::string_view name);

// Sets Blaster.BasePort (0 when there is none), IrqNumber and DmaChannel from BLASTER:
// three hexadecimal digits after the first "A", one after the first "I" and one after
// the first "D", in either case.
void ReadBlasterVariable(StarterSettings& settings, const DosEnvironment& environment);

// Takes the saved playlist names, mode, mixing factor, IRQ and DMA from the settings
// file when there is one. A value the starter would never have written keeps the one
// in force before.
void LoadSettings(StarterSettings& settings, const DosFileSystem& files);
// The same from the file's content. Lines end where the file ends them: at CR LF when
// the file has any, else at LF, else at CR, so a stray line end inside one line never
// moves the lines after it.
void ReadSettingsText(StarterSettings& settings, std::string_view text);

// Finds the IRQ and DMA choices for IrqNumber and DmaChannel in their tables.
void LocateChoices(StarterSettings& settings);

// " /BLASTER" with the port's three hexadecimal digits, the IRQ as one hexadecimal
// digit and the DMA channel; " /" with the rate in kHz and "KHZ".
void BuildBlasterOption(StarterSettings& settings);
void BuildMixRateOption(StarterSettings& settings);

// Rebuilds the playlist from the saved names against the file table.
void RestorePlaylist(StarterState& state);

// The settings file's content: lines ended by CR LF, the card's lines only when
// BlasterSet. Playlist places whose names cannot be saved are left out.
std::string SettingsFileText(const StarterState& state);

// Replaces the settings file as a whole; says "failed to save cfg." and returns false
// when it cannot be written.
bool SaveSettings(const StarterState& state, Console& console, const DosFileSystem& files);

}  // namespace vyx
