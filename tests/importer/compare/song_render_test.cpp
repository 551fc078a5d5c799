// VYX songs rendered with the player's mixer: the whole song once at the mixing rate,
// its last row in full, the same bytes the player's whole-song render makes, and a
// one-line reason for bytes that are not a song.
#include <gtest/gtest.h>

#include "importer/compare/compare.h"
#include "player/mixer/render_song.h"
#include "tests/mixer/song_fixture.h"

namespace vyx {
namespace {

constexpr uint32_t One = 0x10000;

// Three rows of 1000 samples at 22050 Hz: a square wave from the first row on.
SongBuilder ThreeRows() {
    SongBuilder b;
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i % 32 < 16 ? 60 : -60;
    b.AddSample(SampleFromWave(square, 0, {One / 2}));
    PatternSpec p;
    p.RowDuration = 1000;
    p.Rows.resize(3);
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    b.Play({b.AddPattern(p)});
    return b;
}

RenderResult Render(const std::vector<uint8_t>& bytes, uint8_t factor = 4,
                    double limitSeconds = DefaultRenderLimitSeconds) {
    return RenderSongBytes(bytes.data(), bytes.size(), factor, limitSeconds);
}

TEST(SongRender, LastsTheWholeSongAtEachMixingRate) {
    const std::vector<uint8_t> bytes = ThreeRows().Bytes();
    for (const auto& [factor, rate, samples] :
         {std::tuple{4, 43478u, 6000u}, {2, 22222u, 3000u}, {1, 10989u, 1500u}}) {
        const RenderResult r = Render(bytes, static_cast<uint8_t>(factor));
        ASSERT_TRUE(r.Sound) << r.Error;
        EXPECT_FALSE(r.Truncated);
        EXPECT_EQ(r.Sound->RateHz, rate);
        EXPECT_EQ(r.Sound->Samples.size(), samples) << "factor " << factor;
    }
}

TEST(SongRender, IsThePlayersOutputWithTheLastRowInFull) {
    const SongBuilder built = ThreeRows();
    const RenderResult r = Render(built.Bytes());
    ASSERT_TRUE(r.Sound) << r.Error;
    auto song = test::LoadBuilt(built, 4);
    const RenderedSong player = RenderSong(*song, 1000);
    ASSERT_LT(player.Output.size(), r.Sound->Samples.size())
        << "the player's render ends as the last row starts to be heard";
    for (size_t i = 0; i < player.Output.size(); ++i) {
        ASSERT_EQ(r.Sound->Samples[i], (player.Output[i] - 128) / 128.0f) << "at " << i;
    }
    float peak = 0.0f;
    for (size_t i = player.Output.size(); i < r.Sound->Samples.size(); ++i) {
        peak = std::max(peak, std::abs(r.Sound->Samples[i]));
    }
    EXPECT_GT(peak, 0.1f) << "the square wave goes on to the end of the last row";
}

TEST(SongRender, StopsAtTheLimitAndSaysSo) {
    const RenderResult r = Render(ThreeRows().Bytes(), 4, 0.1);
    ASSERT_TRUE(r.Sound) << r.Error;
    EXPECT_TRUE(r.Truncated);
    EXPECT_EQ(r.Sound->Samples.size(), 4347u);  // 0.1 s at the card's 43478 Hz
}

TEST(SongRender, RefusesWithAReason) {
    const std::vector<uint8_t> good = ThreeRows().Bytes();
    std::vector<uint8_t> other = good, old = good, cut = good;
    other[0] = 'X';
    old[4] = 3;
    cut.resize(60);
    struct Case {
        const char* What;
        RenderResult Result;
        const char* Reason;
    } cases[] = {
        {"other magic", Render(other), "not a VYX song"},
        {"version 3", Render(old), "not a VYX version 4 song"},
        {"rate factor 3", Render(good, 3), "mixing rate factor 3 is not 1, 2 or 4"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.Result.Sound) << c.What;
        EXPECT_EQ(c.Result.Error, c.Reason) << c.What;
    }
    const RenderResult truncated = Render(cut);
    EXPECT_FALSE(truncated.Sound);
    EXPECT_FALSE(truncated.Error.empty());
}

}  // namespace
}  // namespace vyx
