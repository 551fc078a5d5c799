// Notes that go on in the background. An IT instrument may let a note sound on when a
// new note takes its channel (its new-note action: continue, note off or fade), but
// libxmp reports the module's channels only, so such a note would stop dead in the
// capture. Here it is moved to a voice of its own and continued from what is known when
// the new note comes: its sample, rate and volume, and its instrument's volume envelope
// and fade-out, followed tick by tick as libxmp follows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "importer/capture.h"

namespace vyx::import {

enum class NewNoteAction : uint8_t { Cut, Continue, NoteOff, Fade };
// Which notes in the background a new note of the instrument counts as its duplicates.
enum class DuplicateCheck : uint8_t { Off, Note, Sample, Instrument };

struct VolumeEnvelope {
    bool On = false;
    bool Loop = false;
    bool SustainLoop = false;
    int LoopStart = 0, LoopEnd = 0;  // point indices
    int SustainStart = 0, SustainEnd = 0;
    std::vector<std::pair<int, int>> Points;  // (tick, volume 0-64)
};

struct NoteRelease {
    NewNoteAction Action = NewNoteAction::Cut;
    int FadePerTick = 0;  // of 65536, each tick of a fade
    VolumeEnvelope Envelope;
    // A new note with a duplicate check gives the channel's notes of its instrument in
    // the background its own action (cutting them where that is Cut), and its duplicates
    // this one.
    DuplicateCheck Check = DuplicateCheck::Off;
    NewNoteAction OnDuplicate = NewNoteAction::Cut;
};

// A note in the background, tick by tick.
class FadingNote {
  public:
    // ticksSounded: how long the note played before it went to the background.
    FadingNote(const NoteRelease& release, int ticksSounded);
    void Act(NewNoteAction action);
    // The share of its loudness before it went to the background, for the next tick;
    // negative once it is over.
    float Step();
    bool IsReleased() const { return Released; }

  private:
    const NoteRelease* Release;
    NewNoteAction Action;
    int Base = 0;  // the envelope's level when it went
    int X = -1;    // the envelope's tick
    int Fade = 0;
    bool Released = false;
    bool EnvelopeFading = false;
    bool Over = false;
};

// How loud a note left in the background is on each tick after the new note, as a share
// of how loud it was on the tick before: the envelope walked on from where `ticksSounded`
// ticks of the note left it, released for a note off, and the fade-out where the action
// or the envelope's end starts it. Ends where the note falls silent, or after maxTicks.
std::vector<float> BackgroundLoudness(const NoteRelease& release, int ticksSounded,
                                      size_t maxTicks);

// The release a voice's note has: its instrument (libxmp's index) and sample; null where
// the module says nothing (every note is cut).
using ReleaseOf = std::function<const NoteRelease*(int instrument, int sample)>;

// Moves every note whose new-note action keeps it sounding onto a voice of its own, from
// its start to where it falls silent, and widens the capture by the voices needed (at most
// maxVoices more). The per-voice, per-tick tables (the capture's layout) hold libxmp's
// instrument and note of every voice, the ticks where a row's note took the channel, and
// the row's past-note function where it has one (S70-S76: cut, off or fade the channel's
// notes in the background; set the new-note action of its own note to cut, continue, off
// or fade), else -1.
struct VoiceEvents {
    std::vector<int16_t> Instruments;
    std::vector<int16_t> Keys;
    std::vector<bool> NewNotes;
    std::vector<int8_t> NoteFunctions;
};
void MoveBackgroundNotes(Capture& capture, const VoiceEvents& events, const ReleaseOf& releaseOf,
                         int maxVoices = 32);

}  // namespace vyx::import
