// The scaling maps and the 4:3 fitting that the window back end draws with.
#include <gtest/gtest.h>

#include <string>

#include "platform/host_video/render.h"

namespace vyx {
namespace {

struct ScaleCase {
    int source;
    int dest;
};

class ScaleMapTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleMapTest, EverySourcePixelGetsOneRunOfDestinationPixels) {
    auto [source, dest] = GetParam();
    ScaleMap map = MakeScaleMap(source, dest);
    ASSERT_EQ(map.SourceOf.size(), static_cast<std::size_t>(dest));
    ASSERT_EQ(map.FirstDest.size(), static_cast<std::size_t>(source) + 1);
    EXPECT_EQ(map.FirstDest.front(), 0);
    EXPECT_EQ(map.FirstDest.back(), dest);
    for (int s = 0; s < source; ++s) {
        int from = map.FirstDest[s], to = map.FirstDest[s + 1];
        ASSERT_LE(from, to) << "source " << s;
        for (int d = from; d < to; ++d) ASSERT_EQ(map.SourceOf[d], s) << "dest " << d;
        // Enlarging shows every source pixel, each on the whole or next number of pixels.
        if (dest >= source) {
            int run = to - from;
            EXPECT_TRUE(run == dest / source || run == (dest + source - 1) / source) << "source " << s << " run " << run;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleMapTest,
                         ::testing::Values(ScaleCase{640, 960}, ScaleCase{400, 720}, ScaleCase{320, 1280},
                                           ScaleCase{200, 960}, ScaleCase{640, 640}, ScaleCase{640, 500},
                                           ScaleCase{400, 300}, ScaleCase{320, 7}, ScaleCase{200, 1}),
                         [](const ::testing::TestParamInfo<ScaleCase>& param_info) {
                             return std::to_string(param_info.param.source) + "to" + std::to_string(param_info.param.dest);
                         });

TEST(ScaleMap, SamplesAtPixelCentres) {
    // 640 to 960: destination pixel d covers source 2d/3 to 2(d+1)/3, centre (2d+1)/3.
    ScaleMap wide = MakeScaleMap(640, 960);
    const int expected[] = {0, 1, 1, 2, 3, 3, 4};
    for (int d = 0; d < 7; ++d) EXPECT_EQ(wide.SourceOf[d], expected[d]) << "dest " << d;
    // Shrinking 4 to 2 takes the pixels whose centre is at 1 and 3.
    ScaleMap narrow = MakeScaleMap(4, 2);
    EXPECT_EQ(narrow.SourceOf, (std::vector<int>{1, 3}));
    EXPECT_EQ(narrow.FirstDest, (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST(ScaleMap, EmptyDestinationMapsEverythingToNothing) {
    ScaleMap map = MakeScaleMap(320, 0);
    EXPECT_TRUE(map.SourceOf.empty());
    EXPECT_EQ(map.FirstDest, std::vector<int>(321, 0));
}

TEST(FitFourThree, CentresTheLargestFourThreeArea) {
    struct Case {
        int width, height, x, y, w, h;
    };
    const Case cases[] = {
        {960, 720, 0, 0, 960, 720},   // exactly 4:3
        {1000, 600, 100, 0, 800, 600},  // wide: borders left and right
        {800, 900, 0, 150, 800, 600},   // tall: borders above and below
        {1001, 600, 100, 0, 800, 600},  // an odd border pixel goes to the right
        {1, 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        PictureArea area = FitFourThree(c.width, c.height);
        EXPECT_EQ(area.X, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(area.Y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(area.Width, c.w) << c.width << "x" << c.height;
        EXPECT_EQ(area.Height, c.h) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace vyx
