// The starter's settings: the BLASTER variable, the settings file "vyxstart.cfg",
// the card choices and the option texts handed to the player.
#pragma once

#include <string>

#include "platform/console/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/file_system.h"
#include "starter/starter_state.h"

namespace vyx {

constexpr char SettingsFileName[] = "vyxstart.cfg";

// Sets Blaster.BasePort (0 when there is none), IrqNumber and DmaChannel from BLASTER:
// three hexadecimal digits after the first "A", one after the first "I" and one after
// the first "D", in either case.
void ReadBlasterVariable(StarterSettings& settings, const DosEnvironment& environment);

// Takes the saved playlist names, mode, mixing factor, IRQ and DMA from the settings
// file when there is one. A value the starter would never have written keeps the one
// in force before.
void LoadSettings(StarterSettings& settings, const DosFileSystem& files);

// Finds the IRQ and DMA choices for IrqNumber and DmaChannel in their tables.
void LocateChoices(StarterSettings& settings);

// " /BLASTER" with the port's three hexadecimal digits, the IRQ as one hexadecimal
// digit and the DMA channel; " /" with the rate in kHz and "KHZ".
void BuildBlasterOption(StarterSettings& settings);
void BuildMixRateOption(StarterSettings& settings);

// Rebuilds the playlist from the saved names against the file table.
void RestorePlaylist(StarterState& state);

// The settings file's content: lines ended by CR LF, the card's lines only when
// BlasterSet.
std::string SettingsFileText(const StarterState& state);

// Replaces the settings file as a whole; says "failed to save cfg." and returns false
// when it cannot be written.
bool SaveSettings(const StarterState& state, Console& console, const DosFileSystem& files);

}  // namespace vyx
