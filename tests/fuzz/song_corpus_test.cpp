// Replays every checked-in fuzz input through the whole load-and-play path, so the
// inputs that once broke something keep being tried in every sanitizer build, with
// or without libFuzzer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/fuzz/render_drive.h"
#include "tests/fuzz/song_drive.h"

namespace vyx {
namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path CorpusDir() {
    const char* dir = std::getenv("VYX_TEST_DATA");
    return std::filesystem::path(dir != nullptr ? dir : ".") / "corpus";
}

TEST(SongCorpus, EveryInputLoadsAndPlaysSafely) {
    int files = 0, playable = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        const std::vector<uint8_t> bytes = ReadFile(entry.path());
        const int rows = fuzz::DriveSong(bytes.data(), bytes.size());
        ++files;
        if (rows >= 0) ++playable;
    }
    EXPECT_GE(files, 8);
    EXPECT_GE(playable, 3) << "the valid seeds still play";
}

TEST(SongCorpus, EveryInputRendersAndDrawsSafely) {
    int rendered = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        const std::vector<uint8_t> bytes = ReadFile(entry.path());
        if (fuzz::RenderAndDraw(bytes.data(), bytes.size()) > 0) ++rendered;
    }
    EXPECT_GE(rendered, 3) << "the valid seeds still render";
}

// What each seed was made to be: the playable ones play, the broken ones are refused.
TEST(SongCorpus, SeedsKeepTheirMeaning) {
    const std::map<std::string, bool> playable = {
        {"one_row.vyx", true},           {"two_patterns_loop.vyx", true},
        {"palettes_and_flags.vyx", true}, {"rows_beyond_data.vyx", true},
        {"truncated_pattern.vyx", false}, {"offset_past_data.vyx", false},
        {"palette_17.vyx", false},        {"samples_64.vyx", false},
        {"no_positions.vyx", false},      {"short_header.vyx", false},
    };
    for (const auto& [name, expected] : playable) {
        const std::vector<uint8_t> bytes = ReadFile(CorpusDir() / name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(fuzz::DriveSong(bytes.data(), bytes.size()) >= 0, expected) << name;
    }
}

}  // namespace
}  // namespace vyx
