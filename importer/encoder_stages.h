// The encoder's stages, in the order EncodeCapture runs them: each a function of the
// capture and the results before it, returning a value of its own.
//
//   channel plan  which voice each of the 16 channels plays at each tick
//   sample set    the song's samples, and which one each channel plays at each tick
//   pitch tables  the pitch entries of each song sample
//   layout        rows and patterns, at the coarsest row length that still fits
//
// Internal to the importer; declared here so the tests reach each stage alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/mix_rate.h"
#include "authoring/song_builder.h"
#include "importer/capture.h"
#include "importer/encoder.h"

namespace vyx::import {

// What a stage has to tell: warnings for everyone, details for -v.
struct StageReport {
    std::vector<std::string> Warnings;
    std::vector<std::string> Details;
    void Add(const StageReport& other);
};

bool Audible(const VoiceTick& v);

// ---- Long samples ---------------------------------------------------------------------

// A sample whose notes play more of it than a song sample holds is split into
// consecutive parts, each a sample of its own that a song sample holds whole: a note goes
// on in the next part (VoiceTick::GoesOn) at the tick nearest to where its position
// passes the part's top, where the most heard note stands exactly; notes layered in
// unisons or octaves go on exactly, from where they stand (a start offset into the part).
// A looped sample with a lead-in longer than a song sample holds plays the lead-in from
// one-shot parts and then its loop from a looped part, entered a little before the loop
// starts; a looped sample whose loop no note comes round plays once, as far as its notes
// reach. Split is unset when no sample needs it; samples that would need too many parts,
// loops that are most of their sample, and long loops layered or bent are left to be
// resampled.
struct LongSamples {
    std::optional<Capture> Split;
    StageReport Report;
};

LongSamples SplitLongSamples(const Capture& c, size_t codesPerSample);

// A note of a short looped sample that the module starts unheard (at volume 0) and that is heard
// later, before its voice starts another, starts instead on the tick it is first heard,
// from the frame it has reached by then, so it keeps its phase beside other voices.
// Unset when no note needs it.
std::optional<Capture> StartUnheardNotesWhenHeard(const Capture& c);

// ---- Channel plan ---------------------------------------------------------------------

// What a channel is busy with when a new note wants one.
struct ChannelUse {
    size_t BusyUntil = 0;  // the tick after its note's last audible tick
    int Voice = -1;        // the voice it played last
    int Sample = -1;       // the sample of its note
    double Left = 0;       // how much of its note is still to be heard (see NoteWorth)
};

struct NoteClaim {
    int Voice = -1;
    int Sample = -1;
    size_t Start = 0;
    double Worth = 0;  // how much the note is heard if it plays (see NoteWorth)
};

// The channel a starting note takes: a free one (the channel its voice had, if free),
// else the one whose note loses least by being cut here, if that is less than the new
// note is worth; -1 when the new note gives way. A note that shares its sample with
// other sounding channels (a chord of a pad) loses that much less by a cut.
int PickChannel(const std::vector<ChannelUse>& channels, const NoteClaim& note);

struct ChannelPlan {
    std::vector<std::vector<int>> VoiceAt;  // per channel, per tick: the voice, or -1
    StageReport Report;
    int Channels() const { return static_cast<int>(VoiceAt.size()); }
};

// Voices keep channels of their own when no more than `channels` sound; else notes are
// dealt out as they start (PickChannel).
ChannelPlan PlanChannels(const Capture& c, int channels);

// The tick of voice `voice` that channel `ch` plays (a silent tick where it plays none).
const VoiceTick& TickOf(const Capture& c, const ChannelPlan& plan, size_t ch, size_t t);
// A note starts on the channel: the voice starts its sample, or another voice takes over.
bool StartsOn(const Capture& c, const ChannelPlan& plan, size_t ch, size_t t);

// The loudest full-volume index at which the channels' summed peaks stay within the
// output's range at the player's start setting.
int FullVolumeIndex(const Capture& c, const ChannelPlan& plan);

// ---- Sample set -----------------------------------------------------------------------

// A sample as the song needs it: a module sample from a start frame, or a bent note of a
// one-shot sample rendered as it sounds (a glide), to be played at BaseHz unbent.
struct Instance {
    int Source = -1;
    uint32_t Start = 0;
    double Weight = 0;
    int Song = 0;           // song sample number, 0: not in the song
    bool Fallback = false;  // no note starts it: its glides fall back to it if they must
    bool Glide = false;
    float BaseHz = 0;
    std::vector<float> Ratio;    // per tick of the note: its rate over BaseHz
    std::vector<double> Frames;  // per tick: the frames the tick lasts at BaseHz
    bool Cycle = false;          // Ratio and Frames are a cycle of the note, looped
};

enum class SampleKind : uint8_t { Plain, Start, Glide };

struct SongSample {
    std::vector<int8_t> Wave;
    std::optional<uint16_t> LoopStart;
    double CodesPerFrame = 1.0;  // resampling ratio
    double WaveGain = 1.0;       // how much the wave was raised (the volume lowered to match)
    bool ShortWave = false;      // a short looped wave: restarting it is not a new note
    double Weight = 0;           // how much it is heard
    SampleKind Kind = SampleKind::Plain;
};

struct SampleSet {
    std::vector<Instance> Instances;
    std::vector<std::vector<int>> InstanceAt;  // per channel, per tick: instance or -1
    std::vector<SongSample> Samples;           // song sample n at index n - 1
    size_t OptionalBytes = 0;                  // of sample starts and bent notes
    StageReport Report;

    int SongSampleAt(size_t ch, size_t t) const;
    const SongSample& Song(int number) const { return Samples[static_cast<size_t>(number - 1)]; }
    // Sample codes a second that channel `ch` plays at tick `t` (a glide: its base rate).
    double CodesPerSecond(const VoiceTick& v, size_t ch, size_t t) const;
};

// Sample starts and bent notes rendered as samples of their own take at most
// `optionalBytes`; those heard least for their bytes play from their sample's top.
SampleSet ChooseSamples(const Capture& c, const ChannelPlan& plan, const EncodeOptions& options,
                        size_t optionalBytes = SIZE_MAX);

// ---- Pitch tables ---------------------------------------------------------------------

struct PitchTables {
    std::vector<std::vector<uint32_t>> Entries;  // per song sample (index n - 1), ascending
    // The entry of song sample `number` nearest to `entry`.
    int Nearest(int number, uint32_t entry) const;
};

// At most `cap` entries for the entries wanted: exact when they fit, else clusters in
// the log domain, each the mean of its members.
std::vector<uint32_t> PitchTable(std::vector<uint32_t> wanted, int cap);

PitchTables BuildPitchTables(const Capture& c, const ChannelPlan& plan, const SampleSet& samples,
                             const EncodeOptions& options);

// ---- Layout ---------------------------------------------------------------------------

struct RowSpan {
    size_t FirstTick = 0;
    int Ticks = 0;
    uint16_t Duration = 0;
};

struct PatternPlan {
    std::vector<RowSpan> Rows;
    bool StartsLoop = false;
};

// Ticks fall into segments of one module position and one tick length; each segment
// becomes patterns of rows of `ticksPerRow` ticks (a shorter last row in a pattern of its
// own), each pattern with one row duration (TimeRows).
std::vector<PatternPlan> PlanPatterns(const Capture& c, const MixRate& rate, int ticksPerRow,
                                      int maxRows);
void TimeRows(std::vector<PatternPlan>& plans, const Capture& c, const MixRate& rate);

// The volume index whose gain is nearest to `gain` times that of index `full`; -1 for
// silence.
int VolumeIndexFor(double gain, int full);

struct Layout {
    std::vector<PatternSpec> Patterns;        // unique
    std::vector<std::vector<uint8_t>> Bytes;  // of each unique pattern
    std::vector<uint16_t> Order;              // per position
    std::vector<double> PositionSeconds;
    int LoopPosition = 1;  // 1-based
    int TicksPerRow = 1;
    bool Shortened = false;
    StageReport Report;

    // Bytes of the distinct patterns the first `positions` positions use.
    size_t PatternBytes(size_t positions) const;
    double Seconds() const;
};

// The finest rows that fit the budget, or the coarsest rows cut to the longest start
// that fits.
Layout LayOut(const Capture& c, const ChannelPlan& plan, const SampleSet& samples,
              const PitchTables& pitches, int fullVolume, const EncodeOptions& options);

}  // namespace vyx::import
