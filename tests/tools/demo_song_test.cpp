// The demo song the build writes loads cleanly and has what it promises: at least
// eight channels, looped and one-shot samples, a message, an intro before the loop and
// about a minute of music.
#include <gtest/gtest.h>

#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"

namespace vyx {
namespace {

TEST(DemoSong, LoadsWithItsPromisedShape) {
    SongStore song;
    song.MixRateFactor = 2;
    const LoadStatus status = LoadSong(song, DEMO_SONG_PATH);
    ASSERT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    FindHighestChannel(song);
    BuildPatternList(song);
    Sequencer sequencer(song);
    BuildTimeTable(song, sequencer);

    EXPECT_GE(song.HighestChannel, 7);
    EXPECT_GT(song.Header.LoopStartPosition, 1);
    EXPECT_EQ(song.Header.LoopEndPosition, song.Header.PositionCount);
    const double seconds = song.SongLength / 22050.0;
    EXPECT_GT(seconds, 45);
    EXPECT_LT(seconds, 75);
    int looped = 0, once = 0;
    for (int s = 1; s <= song.Header.SampleCount; ++s) {
        const SampleInfo& info = song.SampleTable[s];
        EXPECT_GT(info.Length, 0);
        EXPECT_GT(song.PitchCounts[s], 0);
        (info.LoopStart < info.Length ? looped : once) += 1;
    }
    EXPECT_GE(looped, 2);
    EXPECT_GE(once, 3);
    ASSERT_FALSE(song.MessageBlock.empty());
    EXPECT_GE(song.MessageBlock[0], 3);
    EXPECT_LT(song.DistinctPatternCount, song.Header.PositionCount);  // some patterns are shared
}

}  // namespace
}  // namespace vyx
