// How alike an imported song sounds to its source module. Both sides are rendered to
// mono sound (the module with libxmp, without interpolation, one pass through its
// sequence; the song with the player's own mixer, to the end of its loop), then compared
// frame by frame (23 ms frames) after aligning them by their onsets, the alignment
// followed through the song so that a candidate a fraction of a percent faster or slower
// stays lined up:
//
//   Spectrum  cosine similarity of the frames' log-mel spectra, each frame's mean removed
//             (timbre and pitch, independent of gain)
//   Chroma    cosine similarity of the frames' 12-class pitch profiles (harmony)
//   Loudness  correlation of the two loudness envelopes, power to the 0.3 as loudness
//             is heard (rhythm and dynamics)
//
// Mean is the mean of the three. Beside them, what a listener hears at once: the pitch
// offset in cents and the tempo ratio; DurationRatio is the candidate's length over the
// reference's. Two good renderings of the same music agree at about 0.99 on the mean;
// unrelated music scores about 0.3.
//
// Every function is pure and may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyx {

struct MonoSound {
    uint32_t RateHz = 0;
    std::vector<float> Samples;  // -1 to 1

    double Seconds() const { return RateHz ? double(Samples.size()) / RateHz : 0.0; }
};

// The longest rendering either side makes: a module that never reaches the end of its
// sequence (or a song whose loop is that long) is cut here and marked Truncated.
constexpr double DefaultRenderLimitSeconds = 30.0 * 60.0;

struct RenderResult {
    std::optional<MonoSound> Sound;  // empty when the input could not be rendered
    std::string Error;               // one line, when Sound is empty
    bool Truncated = false;          // the render limit ended it
};

// A module in any format libxmp loads, at rateHz (8000 to 48000), 16-bit mono without
// interpolation, from the start to the end of its sequence (where a player that loops
// would go back to the restart position), each tick 2.5 / BPM seconds long to the
// sample however the rate divides it.
RenderResult RenderModuleFile(const std::string& path, uint32_t rateHz = 44100,
                              double limitSeconds = DefaultRenderLimitSeconds);
RenderResult RenderModuleBytes(const uint8_t* data, size_t size, uint32_t rateHz = 44100,
                               double limitSeconds = DefaultRenderLimitSeconds);

// A VYX song as the player's WAV file holds it (`vyxplay --audio=wav:`): played by the
// player's driver on the emulated card at mixRateFactor (1, 2 or 4) x 11025 Hz, which the
// card really plays at 1,000,000 / (256 - time constant) Hz (43,478 Hz at 44 kHz), from
// the start-up silence to the song's first wrap. 8-bit unsigned, 128 silence.
struct CardRender {
    uint32_t RateHz = 0;         // the card's real rate
    std::vector<uint8_t> Bytes;  // the WAV file's sound data
    std::string Error;           // one line, when the song cannot be played
    bool Truncated = false;      // the render limit ended it
};
CardRender RenderSongThroughCard(const uint8_t* data, size_t size, uint8_t mixRateFactor = 4,
                                 double limitSeconds = DefaultRenderLimitSeconds);

// The same sound as mono samples, labelled with the card's real rate.
RenderResult RenderSongBytes(const uint8_t* data, size_t size, uint8_t mixRateFactor = 4,
                             double limitSeconds = DefaultRenderLimitSeconds);

struct Similarity {
    double Spectrum = 0.0;
    double Chroma = 0.0;
    double Loudness = 0.0;
    double Mean = 0.0;
    double DurationRatio = 0.0;  // candidate seconds / reference seconds
    double OffsetSeconds = 0.0;  // the candidate is this much later than the reference
    // How much higher the candidate sounds, in cents (100 a semitone; negative: flat):
    // where the two long-term spectra line up best on a log-frequency axis, looked for
    // within 80 cents either way (a tune moved by whole semitones lines up with its own
    // notes there and reads about 0).
    double PitchCents = 0.0;
    // How fast the candidate plays against the reference (0.986: 1.4 % slow), from how
    // the offset of its onsets grows through the song; 0 when the sounds are too short
    // or too bare of onsets to tell.
    double TempoRatio = 0.0;
    // How far the candidate gets out of step with the reference somewhere in the song
    // (seconds its onsets come earlier or later than at the start; a slow tempo adds up
    // here, and so does a row whose length is rounded the same way again and again).
    double DriftSeconds = 0.0;
    // The candidate's offset for each stretch of AlignmentStretchSeconds of the
    // reference, as followed through the song.
    std::vector<double> StretchOffsets;
    // The mean of the three figures for each second of the reference, from the frames
    // that start in it (1 where both sides are silent).
    std::vector<double> PerSecond;
};

constexpr double AlignmentStretchSeconds = 4.0;

// Compares a candidate rendering with the reference it should sound like. Sounds of
// different rates are compared on the frequencies both hold. An empty side, or a silent
// one beside one that is not, scores 0 on every figure; two silent sounds score 1.
Similarity CompareSounds(const MonoSound& reference, const MonoSound& candidate);

// One line for summaries, e.g. "similarity 0.981 (spectrum 0.974, chroma 0.991,
// loudness 0.978), pitch -0.4 cents, tempo 1.0000, duration 1.000, drift 2 ms"
std::string FormatSimilarity(const Similarity& similarity);

}  // namespace vyx
