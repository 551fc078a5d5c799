// Loads a module with libxmp and steps its player tick by tick, recording each voice's
// sample, start, playback rate and final volume into a Capture. The player runs from the
// start of the module to the end of its sequence (where a looping player would go back to
// the restart point); the limits bound how long a module may make it run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "importer/capture.h"

namespace vyx::import {

struct CaptureLimits {
    double MaxSeconds = 30.0 * 60.0;   // music time; a longer sequence is cut (Truncated)
    size_t MaxVoiceTicks = 8'000'000;  // ticks x voices kept in memory
    double MaxWallSeconds = 30.0;      // the capture is abandoned after this long
};

// A module's bytes, and the file they came from when there is one: libxmp unpacks packed
// modules (gzip, bzip2, xz, zip, ...) only when it reads them from a file, and some
// formats find further files beside it. With a Path the module is read from there.
struct ModuleInput {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::string Path;  // empty: only the bytes
};

struct CaptureResult {
    std::optional<Capture> Value;
    std::string Error;                  // one line, when Value is empty
    std::vector<std::string> Warnings;  // what the module lacks, one line each
    bool UnknownFormat = false;         // libxmp knows no format for the file
};

CaptureResult CaptureModule(const ModuleInput& module, const CaptureLimits& limits = {});
CaptureResult CaptureModule(const uint8_t* data, size_t size, const CaptureLimits& limits = {});

// Rates at which libxmp plays a period's frames: frequency = constant / period. Formats
// tuned to the PAL Amiga use the first, those tuned to 8363 Hz at middle C the second; a
// module may tune a sample to any other.
constexpr double PalPeriodHz = 428.0 * 8287.0;
constexpr double NtscPeriodHz = 428.0 * 8363.0;

// libxmp reports periods multiplied by this.
constexpr double LibxmpPeriodScale = 4096.0;

// Where a voice stood at the start of a tick, as libxmp reports it.
struct VoicePlace {
    uint32_t Position = 0;  // sample frame
    double FrequencyHz = 0;
};

// Whether a voice that played `sample` from `before` and now stands at `now` was started
// again in between, rather than carried on: `framesPlayed` is how far it would have moved
// (frequency x the tick's length); loops are followed, except ping-pong ones, where only
// a jump back before the loop counts.
bool SampleRestarted(const CapturedSample& sample, const VoicePlace& before, const VoicePlace& now,
                     double framesPlayed);

// The period constant of one sample from how far its voices moved: `frames` moved in all
// and `periodTicks` the sum of ticks' output samples / period, at `mixRateHz`. Snapped to
// the PAL or the NTSC constant where it lies within what the measure can tell apart.
double PeriodConstantFrom(double frames, double periodTicks, double mixRateHz);

}  // namespace vyx::import
