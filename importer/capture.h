// The capture: what a module's player did, tick by tick and voice by voice, in plain
// numbers. The module side (module_capture.h) fills it by stepping libxmp's player; the
// encoder (encoder.h) turns it into a song. Nothing in it refers to a module format, so
// tests build captures by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyx::import {

struct CapturedSample {
    std::string Name;          // as the module has it, bytes unchanged
    std::vector<int8_t> Wave;  // 8-bit signed sound (16-bit sources rounded)
    bool Looped = false;
    bool PingPong = false;   // the loop runs forwards and backwards
    bool ShortTurn = false;  // a ping-pong loop plays its first frame once a turn
                             // (2n - 1 frames, as libxmp plays IT), not twice (2n)
    uint32_t LoopStart = 0;  // sample frames; the loop is [LoopStart, LoopEnd)
    uint32_t LoopEnd = 0;
    int16_t SustainOf = -1;  // a copy looped in a sustain loop, which held notes
                             // play: the sample a released note goes on in
    // A part of this module sample, which was split to fit song samples; of a looped
    // one, the notes go on from part to part into its loop (no part is bent or restarted
    // on its own).
    int PartOf = -1;
    bool PartOfLoop = false;
};

// One voice in one tick. A voice that is silent has Sample -1.
struct VoiceTick {
    int16_t Sample = -1;      // index into Capture::Samples
    bool Trigger = false;     // the sample started again in this tick
    uint32_t StartFrame = 0;  // where it started (a sample offset), with Trigger
    float FrequencyHz = 0;    // rate at which the sample's frames are played
    float Volume = 0;         // linear, 0 to 1, everything applied (envelopes,
                              // fades, global volume); panning is folded away
    bool GoesOn = false;      // with Trigger: the note goes on into the next part of a
                              // sample split to fit, where it stands (not a new note)
};

struct Capture {
    std::string Title;    // bytes as the module has them
    std::string Message;  // the module's comment, lines separated by '\n'
    std::string Format;   // a name for the summary, e.g. "Protracker M.K."
    std::vector<CapturedSample> Samples;
    std::vector<std::string> Names;  // instrument (or sample) names in module order

    int Voices = 0;                      // voices per tick
    std::vector<double> TickSeconds;     // one per tick
    std::vector<VoiceTick> Ticks;        // TickSeconds.size() x Voices, tick-major
    std::vector<uint32_t> TickPosition;  // module position of each tick
    std::vector<bool> RowStart;          // the tick starts a module row

    size_t LoopTick = 0;     // where the module's restart point lies in the ticks
    bool Truncated = false;  // the capture hit its limit before the sequence ended

    size_t TickCount() const { return TickSeconds.size(); }
    const VoiceTick& At(size_t tick, int voice) const {
        return Ticks[tick * static_cast<size_t>(Voices) + static_cast<size_t>(voice)];
    }
    VoiceTick& At(size_t tick, int voice) {
        return Ticks[tick * static_cast<size_t>(Voices) + static_cast<size_t>(voice)];
    }
    double Seconds() const {
        double s = 0;
        for (double t : TickSeconds) s += t;
        return s;
    }
};

// Appends a tick of silent voices and returns its index (for builders of captures).
inline size_t AddTick(Capture& capture, double seconds, uint32_t position = 0,
                      bool rowStart = true) {
    capture.TickSeconds.push_back(seconds);
    capture.TickPosition.push_back(position);
    capture.RowStart.push_back(rowStart);
    capture.Ticks.resize(capture.Ticks.size() + static_cast<size_t>(capture.Voices));
    return capture.TickSeconds.size() - 1;
}

}  // namespace vyx::import
