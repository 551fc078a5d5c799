// A loaded song with a sequencer over it, stepped the way the block renderer steps it,
// and a stream writer for channel setups. Field widths are passed in by the tests,
// written out from the width rule rather than computed by the code under test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "player/sequencer/sequencer.h"
#include "tests/song/song_bytes.h"

namespace vyx::test {

struct ChannelSetup {
    std::vector<unsigned> Palette;  // empty: no sample palette
    std::vector<unsigned> Volumes{15};
    bool Repeat = false;
    bool VolumeOnly = false;
};

// Writes one channel's setup; `sampleWidth` is the width of sample numbers.
inline void PutSetup(BitWriter& w, const ChannelSetup& c, unsigned sampleWidth) {
    w.Put(c.Palette.empty() ? 0 : 1, 1);
    if (!c.Palette.empty()) {
        w.Put(static_cast<unsigned>(c.Palette.size() - 1), sampleWidth);
        for (unsigned s : c.Palette) w.Put(s, sampleWidth);
    }
    w.Put(static_cast<unsigned>(c.Volumes.size() - 1), 4);
    for (unsigned v : c.Volumes) w.Put(v, 4);
    w.Put(c.Repeat, 1).Put(c.VolumeOnly, 1);
}

// Records what the decoder asks of the mixer.
struct RecordingVoices : VoiceControl {
    void RestartVoice(int channel) override { Restarts.push_back(channel); }
    void SetChannelLooped(int channel, bool looped) override { Looped.at(channel) = looped; }
    std::vector<int> Restarts;
    std::array<bool, ChannelCount> Looped{};
};

struct Player {
    explicit Player(const TestSong& song, uint8_t factor = 2, VoiceControl* voices = nullptr)
        : Seq(Song, voices) {
        Song.MixRateFactor = factor;
        const std::vector<uint8_t> bytes = song.Build();
        const LoadStatus status = LoadSongBytes(Song, bytes.data(), bytes.size());
        EXPECT_EQ(status.Result, LoadResult::Loaded) << status.Message;
        BuildPatternList(Song);
        RescalePitches(Song);
    }
    // The start-up: the first position entered and PlaybackSlot rows decoded ahead.
    void Start() {
        Seq.EnterPattern(1);
        Seq.DecodeAhead(PlaybackSlot);
    }
    // One row step of the block renderer.
    void Step() {
        if (Seq.RowCounter == Seq.LastRowIndex + 1u) Seq.AdvancePosition();
        Seq.DecodeRow();
    }

    SongStore Song;
    Sequencer Seq;
};

// A song of one sample with one pitch entry 1.0, so a note row of a one-channel
// pattern is the channel flag and one sample bit.
inline TestSong OneSampleSong() {
    TestSong song;
    song.Samples = {TestSample{8, 0xFFFF, 0, {0x010000}, {}}};
    song.Order.clear();
    return song;
}

// A one-channel pattern for OneSampleSong: `notes` tells, row by row, whether the
// channel plays sample 1 (volume 15) or has no event.
inline std::vector<uint8_t> SimplePattern(const std::vector<bool>& notes, unsigned rowDuration = 100) {
    BitWriter w;
    PutSetup(w, ChannelSetup{}, 1);
    w.Put(0, 1);
    for (bool note : notes) {
        w.Put(note, 1);
        if (note) w.Put(1, 1);
    }
    return PatternBytes(static_cast<unsigned>(notes.size() - 1), rowDuration, 0x0001, w);
}

}  // namespace vyx::test
