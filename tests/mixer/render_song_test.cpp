// Whole-song rendering: from the first row to the first wrap of the song loop, the
// block limit, and songs whose output can be told sample by sample.
#include "player/mixer/render_song.h"

#include <gtest/gtest.h>

#include "tests/mixer/song_fixture.h"

namespace vyx {
namespace {

constexpr uint32_t One = 0x10000;

SongBuilder SteadySong(uint16_t rowDuration, int rows) {
    SongBuilder b;
    // +16, then a loop over zero codes: the running value stays 16 from position 1 on.
    b.AddSample(SampleFromCodes({5, 0, 0, 0, 0, 0, 0, 0}, 1, {One}));
    PatternSpec p;
    p.RowDuration = rowDuration;
    p.Rows.resize(rows);
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    b.AddPattern(p);
    b.Order = {0};
    return b;
}

TEST(RenderSong, EndsInTheBlockWhereTheLastRowBeforeTheWrapIsHeard) {
    // Four rows of 2646 samples at 22050 Hz: row 3 is heard from sample 7938, in block 10.
    auto song = test::LoadBuilt(SteadySong(2646, 4), 2);
    const RenderedSong rendered = RenderSong(*song, 1000);
    EXPECT_TRUE(rendered.LoopHeard);
    EXPECT_EQ(rendered.BlockLength, 768);
    EXPECT_EQ(rendered.BlockCount, 11u);
    ASSERT_EQ(rendered.Output.size(), 11u * 768u);
    EXPECT_EQ(rendered.Output[0], 128) << "a new note adds nothing at position 0";
    for (size_t t = 1; t < rendered.Output.size(); ++t) {
        ASSERT_EQ(rendered.Output[t], 134) << "512 at shift 1 with the quarter cut, at " << t;
    }
}

TEST(RenderSong, StopsAtTheBlockLimit) {
    auto song = test::LoadBuilt(SteadySong(2646, 4), 1);
    const RenderedSong rendered = RenderSong(*song, 3);
    EXPECT_FALSE(rendered.LoopHeard);
    EXPECT_EQ(rendered.BlockCount, 3u);
    EXPECT_EQ(rendered.Output.size(), 3u * 384u);
}

TEST(RenderSong, SixteenLoudChannelsWrapAndClip) {
    SongBuilder b;
    // +64 +32 +16 +8 +4 +2 +1, then a loop of zeros holding 127.
    b.AddSample(SampleFromCodes({7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0}, 7, {One}));
    PatternSpec p;
    p.RowDuration = 5000;
    p.Rows.resize(1);
    for (Cell& cell : p.Rows[0]) cell = Cell::Note(1, 0, 15);
    b.AddPattern(p);
    b.Order = {0};
    auto song = test::LoadBuilt(b, 2);
    const RenderedSong rendered = RenderSong(*song, 2);
    // Sums 0, 16 x 2048, 16 x 3072, ... wrap to 0, -32768, -16384, -8192, -4096, -2048,
    // -1024 and then -512 for ever; the quarter cut and shift 1 bring them to these bytes.
    const uint8_t expected[] = {128, 0, 0, 32, 80, 104, 116, 122};
    for (size_t t = 0; t < 8; ++t) EXPECT_EQ(rendered.Output[t], expected[t]) << t;
    for (size_t t = 8; t < rendered.Output.size(); ++t) ASSERT_EQ(rendered.Output[t], 122) << t;
}

}  // namespace
}  // namespace vyx
