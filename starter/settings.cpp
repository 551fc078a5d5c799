// The starter's settings. Reading the BLASTER variable and the settings file, and
// writing the settings file, keep the start-up defaults for now: there is no card
// setting from the environment and no saved file.
#include "starter/settings.h"

#include "starter/playlist.h"

namespace vyx {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

void ReadBlasterVariable(StarterSettings& settings, const DosEnvironment& /*environment*/) {
    settings.Blaster.BasePort = 0;
}

void LoadSettings(StarterSettings& /*settings*/, const DosFileSystem& /*files*/) {}

void LocateChoices(StarterSettings& settings) {
    for (std::size_t i = 0; i < IrqChoices.size(); ++i) {
        if (IrqChoices[i] == settings.Blaster.IrqNumber) {
            settings.IrqChoice = static_cast<uint8_t>(i + 1);
            break;
        }
    }
    for (std::size_t i = 0; i < DmaChoices.size(); ++i) {
        if (DmaChoices[i] == settings.Blaster.DmaChannel) {
            settings.DmaChoice = static_cast<uint8_t>(i + 1);
            break;
        }
    }
    // From here on the table entries are in force, so the numbers always have a choice.
    settings.Blaster.IrqNumber = IrqChoices[settings.IrqChoice - 1];
    settings.Blaster.DmaChannel = DmaChoices[settings.DmaChoice - 1];
}

void BuildBlasterOption(StarterSettings& settings) {
    const uint16_t port = settings.Blaster.BasePort;
    settings.BlasterOption = " /BLASTER";
    settings.BlasterOption += HexDigits[(port >> 8) & 15];
    settings.BlasterOption += HexDigits[(port >> 4) & 15];
    settings.BlasterOption += HexDigits[port & 15];
    settings.BlasterOption += HexDigits[settings.Blaster.IrqNumber & 15];
    settings.BlasterOption += HexDigits[settings.Blaster.DmaChannel & 15];
}

void BuildMixRateOption(StarterSettings& settings) {
    settings.MixRateOption = " /" + std::to_string(11 * settings.MixRateFactor) + "KHZ";
}

void RestorePlaylist(StarterState& state) {
    Playlist& playlist = state.Songs;
    const FileTable& table = state.Files;
    playlist.Length = 0;
    for (const std::string& name : state.Settings.SavedPlaylistNames) {
        if (playlist.Length >= MaxPlaylist) break;
        for (int j = 1; j <= table.FileCount; ++j) {
            if (table.FileName[j] == name) {
                playlist.PlaylistIds[++playlist.Length] = table.FileId[j];
                break;
            }
        }
    }
    ResolvePlaylist(state);
    ResetPlayOrder(playlist);
}

void SaveSettings(const StarterState& /*state*/, Console& /*console*/, const DosFileSystem& /*files*/) {}

}  // namespace vyx
