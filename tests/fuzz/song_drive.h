// Plays arbitrary bytes the way the player would: load, build the derived tables,
// prime the sequencer, step it row by row as the block renderer does until the heard
// row first shows a wrap of the song loop (bounded), then jump about a little. Used by
// the fuzz target and by the test that replays the checked-in inputs; any breach of
// what the mixer and the screens rely on stops the program at once.
#pragma once

#include <cstdlib>

#include "player/sequencer/sequencer.h"

namespace vyx::fuzz {

constexpr int MaxRows = 300000;

class CheckingVoices : public VoiceControl {
public:
    void RestartVoice(int channel) override { Check(channel); }
    void SetChannelLooped(int channel, bool) override { Check(channel); }

private:
    static void Check(int channel) {
        if (channel < 0 || channel >= ChannelCount) std::abort();
    }
};

inline void CheckHeardRow(const SongStore& song, const Sequencer& seq) {
    for (const ChannelEvent& e : seq.HeardRow()) {
        if (e.Sample > song.Header.SampleCount || e.Volume > 15) std::abort();
    }
    const SequencerSnapshot& heard = seq.HeardSnapshot();
    if (heard.Position > song.Header.PositionCount || heard.RowSamples == 0) std::abort();
}

inline void StepRow(Sequencer& seq) {
    if (seq.RowCounter == seq.LastRowIndex + 1u) seq.AdvancePosition();
    seq.DecodeRow();
}

// Returns the number of rows stepped, or -1 when the bytes are not a playable song.
inline int DriveSong(const uint8_t* data, size_t size) {
    static constexpr uint8_t Factors[] = {1, 2, 4};
    SongStore song;
    song.MixRateFactor = Factors[size % 3];
    if (LoadSongBytes(song, data, size).Result != LoadResult::Loaded) return -1;
    FindHighestChannel(song);
    BuildPatternList(song);
    RescalePitches(song);
    CheckingVoices voices;
    Sequencer seq(song, &voices);
    BuildTimeTable(song, seq);
    seq.EnterPattern(1);
    seq.DecodeAhead(PlaybackSlot);

    int rows = 0;
    while (rows < MaxRows && seq.HeardSnapshot().LoopCount == 0) {
        StepRow(seq);
        ++rows;
        CheckHeardRow(song, seq);
        (void)seq.BytesIntoPattern();
    }
    // A few jumps either way, with some rows heard after each.
    for (int jump = 0; jump < 6; ++jump) {
        if (jump % 3 == 2) {
            seq.PreviousPattern();
        } else {
            seq.NextPattern();
        }
        for (int k = 0; k < 20; ++k, ++rows) {
            StepRow(seq);
            CheckHeardRow(song, seq);
        }
        (void)seq.BytesIntoPattern();
    }
    FreeSong(song);
    return rows;
}

}  // namespace vyx::fuzz
