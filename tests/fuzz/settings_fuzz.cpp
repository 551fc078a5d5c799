// Fuzz target: any bytes as the starter's settings file. Whatever it holds, the values
// that come out are ones the starter can work with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "starter/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > vyx::MaxSettingsFileBytes) return 0;  // never read that far
    vyx::StarterSettings settings;
    settings.Blaster = vyx::BlasterSettings{0x220, 7, 1};
    vyx::ReadSettingsText(settings, std::string_view(reinterpret_cast<const char*>(data), size));
    if (settings.SavedPlaylistNames.size() > vyx::MaxPlaylist) std::abort();
    if (settings.ModeIndex >= vyx::ModeNames.size()) std::abort();
    if (settings.MixRateFactor != 1 && settings.MixRateFactor != 2 && settings.MixRateFactor != 4)
        std::abort();
    vyx::LocateChoices(settings);
    vyx::BuildBlasterOption(settings);
    vyx::BuildMixRateOption(settings);
    if (settings.BlasterOption.size() != 14 || settings.MixRateOption.size() != 7) std::abort();
    return 0;
}
