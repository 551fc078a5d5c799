// The comparison's picture: two spectrograms and a strip of per-second bars whose colour
// tells where the candidate stops sounding like the reference, written as a PNG file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "importer/compare/plot.h"
#include "tests/importer/compare/synthetic_music.h"

namespace vyx {
namespace {

// Both tunes are made at this rate and length. The splice below relies on that, because it copies
// by sample index from one tune into the other.
constexpr uint32_t Rate = 22050;
constexpr double Length = 12.0;

// The two tests get the same sound for the same root, so a picture drawn twice from it has the
// same size.
MonoSound Tune(int root) {
    return test::Synthesise(test::Melody(root, {2, 2, 1, -3, 4, -5, 7}, 0.25, 47), Length, Rate);
}

// The colour of the strip's bar at the bottom row of column x.
uint32_t BarColour(const Picture& picture, int x) {
    // Pixels lie row after row, Width to a row, so the last row starts at (Height - 1) * Width. x
    // must stay below Width.
    return picture.Pixels[static_cast<size_t>(picture.Height - 1) * picture.Width + x];
}

TEST(ComparisonPlot, ShowsWhereTheCandidateGoesWrong) {
    const MonoSound reference = Tune(64);
    MonoSound candidate = reference;
    const MonoSound other = test::Synthesise(test::Melody(57, {5, -2, 3, 3, -7, 1}, 0.375, 32), Length, Rate, 0.75);
    // Only the second half is replaced: Rate * 6 is sample 132300, six seconds in. The first half
    // stays bit for bit the reference. The candidate must be at least as long as the other tune,
    // since the copy writes without growing it.
    std::copy(other.Samples.begin() + Rate * 6, other.Samples.end(), candidate.Samples.begin() + Rate * 6);
    const Similarity s = CompareSounds(reference, candidate);
    const Picture picture = DrawComparison(reference, candidate, s);
    ASSERT_EQ(picture.Pixels.size(), static_cast<size_t>(picture.Width) * picture.Height);
    EXPECT_GE(picture.Width, 400);
    // A sixth of the width is about second 2 of 12 and five sixths about second 10, both far from
    // the change at second 6, so a bar's rounding cannot tip the result.
    EXPECT_EQ(BarColour(picture, picture.Width / 6), 0x30C030u) << "green while alike";
    EXPECT_EQ(BarColour(picture, picture.Width * 5 / 6), 0xD03020u) << "red where it differs";
    // The spectrograms are drawn: the loudest colours appear in both halves.
    const auto brightest = [&](int top) {
        // The sum of red, green and blue, at most 765. The top byte of a pixel must be zero, as
        // red is taken without a mask. The two bar colours above each sum to 288, so they cannot
        // pass the 600 asked for below.
        uint32_t most = 0;
        for (int y = top; y < top + 150; ++y) {
            for (int x = 0; x < picture.Width; ++x) {
                const uint32_t p = picture.Pixels[static_cast<size_t>(y) * picture.Width + x];
                most = std::max(most, (p >> 16) + ((p >> 8) & 0xFF) + (p & 0xFF));
            }
        }
        return most;
    };
    // Rows 0 to 149 and 200 to 349 are searched, so the picture must be at least 350 rows high.
    EXPECT_GT(brightest(0), 600u);
    EXPECT_GT(brightest(200), 600u);
}

TEST(ComparisonPlot, IsWrittenAsAPngFile) {
    const MonoSound reference = Tune(64);
    const Similarity s = CompareSounds(reference, reference);
    // The process number keeps test runs going on at the same time from writing to one file.
    const std::filesystem::path file = testing::TempDir() + "plot_" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(WriteComparisonPlot(reference, reference, s, file.string(), error)) << error;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed once its bytes are in memory, so a failed check below leaves no file behind.
    std::filesystem::remove(file);
    // The width read below sits at bytes 16 to 19, after the eight-byte signature and the length
    // and type of the first chunk.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    const Picture picture = DrawComparison(reference, reference, s);
    // PNG numbers have their high byte first: a width of 400 is 0, 0, 1, 144, that is 256 + 144.
    const uint32_t width = bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    EXPECT_EQ(width, static_cast<uint32_t>(picture.Width));
    EXPECT_FALSE(WriteComparisonPlot(reference, reference, s, "/nonexistent/dir/x.png", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vyx
