// Loads a module with libxmp and steps its player tick by tick, recording each voice's
// sample, start, playback rate and final volume into a Capture. The player runs from the
// start of the module to the end of its sequence (where a looping player would go back to
// the restart point); the limits bound how long a module may make it run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "importer/capture.h"

namespace vyx::import {

struct CaptureLimits {
    double MaxSeconds = 30.0 * 60.0;      // music time; a longer sequence is cut (Truncated)
    size_t MaxVoiceTicks = 8'000'000;     // ticks x voices kept in memory
    double MaxWallSeconds = 30.0;         // the capture is abandoned after this long
};

struct CaptureResult {
    std::optional<Capture> Value;
    std::string Error;  // one line, when Value is empty
};

CaptureResult CaptureModule(const uint8_t* data, size_t size, const CaptureLimits& limits = {});

// Rates at which libxmp plays a period's frames: frequency = constant / period. Formats
// tuned to the PAL Amiga use the first, those tuned to 8363 Hz at middle C the second.
constexpr double PalPeriodHz = 428.0 * 8287.0;
constexpr double NtscPeriodHz = 428.0 * 8363.0;

}  // namespace vyx::import
