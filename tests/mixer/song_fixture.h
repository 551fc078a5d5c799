// Songs for the mixer tests: built with the song builder, loaded from bytes with their
// derived tables, and played from the start the way the player primes its sequencer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"
#include "authoring/song_builder.h"

namespace vyx::test {

inline std::unique_ptr<SongStore> LoadBuilt(const SongBuilder& builder, uint8_t factor) {
    auto song = std::make_unique<SongStore>();
    song->MixRateFactor = factor;
    const std::vector<uint8_t> bytes = builder.Bytes();
    const LoadStatus status = LoadSongBytes(*song, bytes.data(), bytes.size());
    EXPECT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    FindHighestChannel(*song);
    BuildPatternList(*song);
    RescalePitches(*song);
    Sequencer pass(*song);
    BuildTimeTable(*song, pass);
    return song;
}

// A loaded song with a sequencer and a mixer primed as at the player's start.
struct Player {
    std::unique_ptr<SongStore> Song;
    TwoHalves Halves;
    Sequencer Seq;
    Mixer Mix;

    Player(const SongBuilder& builder, uint8_t factor)
        : Song(LoadBuilt(builder, factor)),
          Halves(static_cast<uint16_t>(factor * BlockSamplesPerFactor)),
          Seq(*Song),
          Mix(*Song, Seq, &Halves) {
        Seq.EnterPattern(1);
        Seq.DecodeAhead(PlaybackSlot);
        Mix.AllocateMixer(static_cast<uint16_t>(factor * BlockSamplesPerFactor));
    }

    std::vector<uint8_t> Block() {
        Mix.RenderBlock();
        return std::vector<uint8_t>(Mix.FillHalf, Mix.FillHalf + Mix.BlockLength);
    }
};

}  // namespace vyx::test
