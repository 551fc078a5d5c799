// The encoder: a pure function from a capture to a song that fits the format.
//
// Voices keep channels of their own when no more than 16 sound; else notes are dealt out
// to the 16 channels as they start, the least heard giving way; the samples (and the
// sample offsets the module starts them at) that sound most become the 63 song samples;
// every note's rate becomes a pitch entry of its sample; the ticks become rows, one tick a
// row when the pattern budget allows, else several ticks a row. A note that the module
// bends is started again at the new pitch where the sample is a short looped wave; a
// bent note of a one-shot sample becomes a sample of its own, rendered as it sounds (one
// for each distinct bend); a long looped sample keeps the pitch the note started at.
// Identical patterns are stored once. When even the coarsest rows do not fit, the song
// is shortened and a warning says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/mix_rate.h"
#include "authoring/song_builder.h"
#include "importer/capture.h"

namespace vyx::import {

// The format's limits, as budgets the encoder spends; tests shrink them.
struct FormatBudget {
    int Channels = 16;
    int Samples = 63;
    int PitchesPerSample = 255;
    size_t PitchTableBytes = 65535;
    size_t CodesPerSample = 65535;
    int RowsPerPattern = 256;
    size_t PatternDataBytes = 65535;
    int Positions = 1023;
};

enum class SongLoop : uint8_t {
    FromRestart,  // the module's restart point starts the loop, its sequence end ends it
    Silence,      // the song plays once, then loops a silent row
};

struct EncodeOptions {
    FormatBudget Budget;
    MixRate Rate;  // the mixing rate the song is tuned and timed for
    // Bytes the song should keep within (the module's size): sample starts and bent notes
    // give way to keep it so. 0: no limit.
    size_t SizeBudget = 0;
    SongLoop Loop = SongLoop::FromRestart;
    std::optional<std::string> Title;     // code page 437; unset: the module's title
    std::optional<std::string> Composer;  // code page 437
    uint16_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
};

struct EncodedSong {
    SongBuilder Song;
    std::vector<std::string> Warnings;  // one line each, without the file name
    std::vector<std::string> Details;   // what was lost or bought where, for -v
    int TicksPerRow = 1;
    int Channels = 0;  // channels that carry notes
    int Samples = 0;
    int Positions = 0;
    size_t PatternBytes = 0;
    double Seconds = 0;  // the music the song holds, once through
    bool Shortened = false;
};

// Throws nothing for any capture; an empty or silent capture gives a song of one silent row.
EncodedSong EncodeCapture(const Capture& capture, const EncodeOptions& options = {});

}  // namespace vyx::import
