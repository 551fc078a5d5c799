// The envelope is walked as libxmp walks IT envelopes: one step a tick, interpolated
// between points, held in the sustain loop until the note is released, the loop taken
// after it; past the last point a silent envelope ends the note and any other starts
// the fade-out.
#include "importer/background_voices.h"

#include <algorithm>
#include <cmath>

namespace vyx::import {
namespace {

constexpr int FullFade = 65536;
constexpr int FullEnvelope = 64;
// A note this much quieter than it was in the foreground is over (about -60 dB), and so
// is one quieter than the song's softest volume step can play.
constexpr float SilentShare = 1.0f / 1024;
constexpr float InaudibleVolume = 1.0f / 32;

int PointTick(const VolumeEnvelope& e, int index) {
    return e
        .Points[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(e.Points.size()) - 1))]
        .first;
}

int EnvelopeAt(const VolumeEnvelope& e, int x) {
    if (!e.On || e.Points.empty() || x < 0) return FullEnvelope;
    const auto& last = e.Points.back();
    if (x >= last.first || e.Points.size() == 1) return last.second;
    size_t i = e.Points.size() - 1;
    while (i > 0 && e.Points[i].first > x) --i;
    const auto [x1, y1] = e.Points[i];
    const auto [x2, y2] = e.Points[i + 1];
    return x2 == x1 ? y2 : (y2 - y1) * (x - x1) / (x2 - x1) + y1;
}

int NextEnvelopeTick(const VolumeEnvelope& e, int x, bool released) {
    ++x;
    if (!e.On || e.Points.empty()) return x;
    if (e.SustainLoop && !released) {
        if (x == PointTick(e, e.SustainEnd) + 1) x = PointTick(e, e.SustainStart);
    } else if (e.Loop && x > PointTick(e, e.LoopEnd)) {
        x = PointTick(e, e.LoopStart);
    }
    return x;
}

}  // namespace

FadingNote::FadingNote(const NoteRelease& release, int ticksSounded)
    : Release(&release), Action(release.Action), Fade(FullFade) {
    // Where the envelope stands: walked from the note's start, held in its sustain loop.
    const VolumeEnvelope& e = release.Envelope;
    for (int i = 0; i <= ticksSounded && i < (1 << 16); ++i) X = NextEnvelopeTick(e, X, false);
    Base = EnvelopeAt(e, X);
    Over = Base <= 0 || Action == NewNoteAction::Cut;
    Act(Action);
}

void FadingNote::Act(NewNoteAction action) {
    Action = action;
    if (action == NewNoteAction::Cut) Over = true;
    if (action == NewNoteAction::NoteOff) Released = true;
}

float FadingNote::Step() {
    if (Over) return -1;
    const VolumeEnvelope& e = Release->Envelope;
    // A note off fades at once where no envelope (or a looping one) would end the note.
    const bool fading = EnvelopeFading || Action == NewNoteAction::Fade ||
                        (Action == NewNoteAction::NoteOff && (!e.On || e.Loop));
    if (fading) {
        Fade -= Release->FadePerTick;
        if (Fade <= 0) Over = true;
    }
    if (!Over && e.On && !e.Points.empty() && X > e.Points.back().first) {
        if (e.Points.back().second == 0) Over = true;
        EnvelopeFading = true;
    }
    if (Over) return -1;
    X = NextEnvelopeTick(e, X, Released);
    const int level = EnvelopeAt(e, X);
    if (e.On && !e.Loop && !e.Points.empty() && X >= e.Points.back().first && level == 0)
        Over = true;
    const float share = static_cast<float>(level) / Base * static_cast<float>(Fade) / FullFade;
    if (share < SilentShare) Over = true;
    return Over ? -1 : share;
}

std::vector<float> BackgroundLoudness(const NoteRelease& release, int ticksSounded,
                                      size_t maxTicks) {
    std::vector<float> loudness;
    FadingNote note(release, ticksSounded);
    while (loudness.size() < maxTicks) {
        const float share = note.Step();
        if (share < 0) break;
        loudness.push_back(share);
    }
    return loudness;
}

void MoveBackgroundNotes(Capture& capture, const VoiceEvents& events, const ReleaseOf& releaseOf,
                         int maxVoices) {
    const std::vector<int16_t>& instruments = events.Instruments;
    const std::vector<int16_t>& keys = events.Keys;
    const std::vector<bool>& newNotes = events.NewNotes;
    const size_t voices = static_cast<size_t>(capture.Voices);
    const size_t ticks = capture.TickCount();
    struct Note {
        size_t Channel, From, To;  // the note's ticks in the foreground
        int Instrument, Key;
        VoiceTick Last;  // how it sounded on tick To
        FadingNote State;
        double Frames;             // how far its sample has played
        std::vector<float> After;  // its loudness on the ticks after To
        bool Over = false;
        size_t Column = 0;
        // Released out of a sustain loop: the tick of After where it goes on in the
        // sample, and from which frame.
        size_t GoesOn = SIZE_MAX;
        uint32_t GoesOnFrame = 0;
    };
    // The module's sample a capture's sample plays (a sustain loop's copy, its sample).
    auto own = [&](int sample) {
        return sample >= 0 && capture.Samples[static_cast<size_t>(sample)].SustainOf >= 0
                   ? capture.Samples[static_cast<size_t>(sample)].SustainOf
                   : sample;
    };
    std::vector<Note> notes;
    std::vector<size_t> start(voices, ticks);  // the tick each channel's note began, or none
    std::vector<double> frames(voices, 0);
    std::vector<int> ownAction(voices, -1);  // a new-note action set for the channel's note
    auto at = [voices](size_t t, size_t ch) { return t * voices + ch; };
    for (size_t t = 0; t < ticks; ++t) {
        for (size_t ch = 0; ch < voices; ++ch) {
            const VoiceTick& v = capture.At(t, static_cast<int>(ch));
            if (!newNotes[at(t, ch)] || start[ch] >= t) continue;
            const NoteRelease* incoming =
                v.Sample >= 0 ? releaseOf(instruments[at(t, ch)], v.Sample) : nullptr;
            const int instrument = instruments[at(t, ch)];
            // The new note's duplicate check, on the channel's notes of its instrument.
            auto check = [&](int noteInstrument, int noteSample, int noteKey,
                             NewNoteAction& action) {
                if (incoming == nullptr || incoming->Check == DuplicateCheck::Off ||
                    noteInstrument != instrument)
                    return;
                action = incoming->Action;
                if (action == NewNoteAction::Cut) return;
                const bool duplicate =
                    incoming->Check == DuplicateCheck::Instrument ||
                    (incoming->Check == DuplicateCheck::Sample &&
                     own(noteSample) == own(v.Sample)) ||
                    (incoming->Check == DuplicateCheck::Note && noteKey == keys[at(t, ch)]);
                if (!duplicate) return;
                action = incoming->Action == NewNoteAction::NoteOff &&
                                 incoming->OnDuplicate == NewNoteAction::Fade
                             ? NewNoteAction::NoteOff
                             : incoming->OnDuplicate;
            };
            for (Note& n : notes) {
                if (n.Over || n.Channel != ch) continue;
                NewNoteAction action = NewNoteAction::Continue;
                bool checked = incoming != nullptr && incoming->Check != DuplicateCheck::Off &&
                               n.Instrument == instrument;
                check(n.Instrument, n.Last.Sample, n.Key, action);
                if (checked) n.State.Act(action);
            }
            const VoiceTick& last = capture.At(t - 1, static_cast<int>(ch));
            if (last.Sample < 0 || last.Volume <= 0) continue;
            const int lastInstrument = instruments[at(t - 1, ch)];
            const NoteRelease* release = releaseOf(lastInstrument, last.Sample);
            if (release == nullptr) continue;
            NewNoteAction action =
                ownAction[ch] >= 0 ? static_cast<NewNoteAction>(ownAction[ch]) : release->Action;
            check(lastInstrument, last.Sample, keys[at(t - 1, ch)], action);
            if (action == NewNoteAction::Cut) continue;
            Note n{ch,
                   start[ch],
                   t - 1,
                   lastInstrument,
                   keys[at(t - 1, ch)],
                   last,
                   FadingNote(*release, static_cast<int>(t - 1 - start[ch])),
                   frames[ch],
                   {}};
            n.State.Act(action);
            notes.push_back(std::move(n));
        }
        // Past-note functions of the row, after its new notes.
        for (size_t ch = 0; ch < voices; ++ch) {
            const int function = events.NoteFunctions[at(t, ch)];
            if (newNotes[at(t, ch)]) ownAction[ch] = -1;
            if (function >= 3 && function <= 6) ownAction[ch] = function - 3;
            if (function < 0 || function > 2) continue;
            const NewNoteAction past[] = {NewNoteAction::Cut, NewNoteAction::NoteOff,
                                          NewNoteAction::Fade};
            for (Note& n : notes) {
                if (!n.Over && n.Channel == ch) n.State.Act(past[function]);
            }
        }
        // The notes in the background sound on.
        for (Note& n : notes) {
            if (n.Over || n.To >= t) continue;
            const float share = n.State.Step();
            const CapturedSample& s = capture.Samples[static_cast<size_t>(n.Last.Sample)];
            const double advance = n.Last.FrequencyHz * capture.TickSeconds[t];
            // Released in a sustain loop, it runs on past the loop's end into its sample,
            // from the next tick.
            if (s.SustainOf >= 0 && n.State.IsReleased() && n.GoesOn == SIZE_MAX) {
                const double loop = s.LoopEnd - s.LoopStart;
                double place = n.Frames;
                if (place >= s.LoopEnd) place = s.LoopStart + std::fmod(place - s.LoopStart, loop);
                if (place + advance >= s.LoopEnd) {
                    n.GoesOn = n.After.size() + 1;
                    n.GoesOnFrame = s.LoopEnd;  // as a note in the foreground goes on
                    n.Frames = place;
                }
            }
            n.Frames += advance;
            const CapturedSample& playing =
                n.GoesOn == SIZE_MAX ? s : capture.Samples[static_cast<size_t>(s.SustainOf)];
            if (share < 0 || n.Last.Volume * share < InaudibleVolume ||
                (!playing.Looped && n.Frames >= static_cast<double>(playing.Wave.size()))) {
                n.Over = true;
            } else {
                n.After.push_back(share);
            }
        }
        // Where each channel's note stands.
        for (size_t ch = 0; ch < voices; ++ch) {
            const VoiceTick& v = capture.At(t, static_cast<int>(ch));
            if (newNotes[at(t, ch)] || (v.Trigger && start[ch] >= t) || v.Sample < 0)
                start[ch] = v.Sample < 0 ? ticks : t;
            if (v.Trigger) frames[ch] = v.StartFrame;
            if (v.Sample >= 0) frames[ch] += v.FrequencyHz * capture.TickSeconds[t];
        }
    }
    notes.erase(
        std::remove_if(notes.begin(), notes.end(), [](const Note& n) { return n.After.empty(); }),
        notes.end());
    if (notes.empty()) return;

    // Each note takes the first extra voice free from its start on.
    std::sort(notes.begin(), notes.end(),
              [](const Note& a, const Note& b) { return a.From < b.From; });
    std::vector<size_t> freeFrom;
    std::vector<Note> kept;
    for (Note& n : notes) {
        size_t column = 0;
        while (column < freeFrom.size() && freeFrom[column] > n.From) ++column;
        if (column == freeFrom.size()) {
            if (static_cast<int>(column) >= maxVoices) continue;
            freeFrom.push_back(0);
        }
        freeFrom[column] = n.To + 1 + n.After.size();
        n.Column = voices + column;
        kept.push_back(std::move(n));
    }

    const size_t wider = voices + freeFrom.size();
    std::vector<VoiceTick> moved(ticks * wider);
    for (size_t t = 0; t < ticks; ++t) {
        std::copy_n(capture.Ticks.begin() + static_cast<long>(t * voices), voices,
                    moved.begin() + static_cast<long>(t * wider));
    }
    for (const Note& n : kept) {
        for (size_t t = n.From; t <= n.To; ++t) {
            moved[t * wider + n.Column] = moved[t * wider + n.Channel];
            moved[t * wider + n.Channel] = VoiceTick{};
        }
        for (size_t k = 0; k < n.After.size(); ++k) {
            VoiceTick& v = moved[(n.To + 1 + k) * wider + n.Column];
            v.Sample = k >= n.GoesOn ? static_cast<int16_t>(own(n.Last.Sample)) : n.Last.Sample;
            v.Trigger = k == n.GoesOn;
            v.StartFrame = k == n.GoesOn ? n.GoesOnFrame : 0;
            v.FrequencyHz = n.Last.FrequencyHz;
            v.Volume = n.Last.Volume * n.After[k];
        }
    }
    capture.Voices = static_cast<int>(wider);
    capture.Ticks = std::move(moved);
}

}  // namespace vyx::import
