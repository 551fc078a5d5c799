// VYX songs rendered as the player's WAV file holds them: the same bytes `vyxplay
// --audio=wav:` writes at each mixing rate, labelled with the card's real rate, cut at
// the render limit, and a one-line reason for bytes that are not a song.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "importer/compare/compare.h"
#include "tests/mixer/song_fixture.h"

namespace vyx {
namespace {

constexpr uint32_t One = 0x10000;

// Three rows of 1000 samples at 22050 Hz: a square wave from the first row on.
SongBuilder ThreeRows() {
    SongBuilder b;
    std::vector<int8_t> square(64);
    // 16 samples up and 16 down, twice over in 64 samples. These are whole periods, so the end
    // meets the start without a break in the wave.
    for (size_t i = 0; i < square.size(); ++i) square[i] = i % 32 < 16 ? 60 : -60;
    b.AddSample(SampleFromWave(square, 0, {One / 2}));
    PatternSpec p;
    p.RowDuration = 1000;
    // Only the first row gets a note; the other two stay empty so that it rings on. The song lasts
    // 3000 / 22050 s, about 0.136 s, which must stay above the 0.1 s limit used further down.
    p.Rows.resize(3);
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    b.Play({b.AddPattern(p)});
    return b;
}

// The factor picks the mixing rate and must be 1, 2 or 4; the default of 4 is the one matched with
// /44KHZ below.
RenderResult Render(const std::vector<uint8_t>& bytes, uint8_t factor = 4,
                    double limitSeconds = DefaultRenderLimitSeconds) {
    return RenderSongBytes(bytes.data(), bytes.size(), factor, limitSeconds);
}

// The sound data and rate of the WAV file the player writes for `song`.
struct WavFile {
    uint32_t RateHz = 0;
    std::vector<uint8_t> Data;
};
// Runs the real player in a child process, waits for it to end and reads the file it wrote. The
// file goes beside the song, so that directory must be writable. If the output is shorter than a
// header, the result has rate 0 and no data, which fails the caller's comparison.
WavFile PlayerWav(const std::filesystem::path& song, const char* rateSwitch) {
    const std::filesystem::path wav = song.parent_path() / "out.wav";
    const std::string audio = "--audio=wav:" + wav.string();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        execl(VYXPLAY_PATH, "vyxplay", "--video=none", audio.c_str(), song.c_str(), rateSwitch,
              static_cast<char*>(nullptr));
        // Reached only when the player could not be started. _exit leaves without running the exit
        // handlers or flushing the buffers copied from the test process, and 127 makes the status
        // check below fail.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "vyxplay " << rateSwitch;
    std::ifstream in(wav, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavFile file;
    if (bytes.size() < 44) return file;
    // The rate is stored low byte first: 43478 is 214, 169, 0, 0, that is 214 + 169 * 256. The top
    // byte is widened before the shift so that it cannot run into the sign bit of an int.
    file.RateHz = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t{bytes[27]} << 24;
    file.Data.assign(bytes.begin() + 44, bytes.end());
    return file;
}

TEST(SongRender, IsThePlayersWavFileAtTheCardsRate) {
    const std::vector<uint8_t> bytes = ThreeRows().Bytes();
    const std::filesystem::path dir = testing::TempDir() + "song_render_wav_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path song = dir / "three.vyx";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the player opens it.
    std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    for (const auto& [factor, rateSwitch, cardRate] :
         {std::tuple{4, "/44KHZ", 43478u}, {2, "/22KHZ", 22222u}, {1, "/11KHZ", 10989u}}) {
        // The factor and the switch of each row must ask for the same mixing rate, or the two byte
        // streams compared below would differ in length.
        const CardRender heard = RenderSongThroughCard(bytes.data(), bytes.size(), static_cast<uint8_t>(factor));
        ASSERT_TRUE(heard.Error.empty()) << heard.Error;
        EXPECT_FALSE(heard.Truncated);
        EXPECT_EQ(heard.RateHz, cardRate);
        const WavFile wav = PlayerWav(song, rateSwitch);
        EXPECT_EQ(wav.RateHz, cardRate) << rateSwitch;
        EXPECT_EQ(heard.Bytes, wav.Data) << rateSwitch;
        // The mono samples are those bytes at that rate.
        const RenderResult r = Render(bytes, static_cast<uint8_t>(factor));
        ASSERT_TRUE(r.Sound) << r.Error;
        EXPECT_EQ(r.Sound->RateHz, cardRate);
        // The sizes must agree before the loop uses one index for both.
        ASSERT_EQ(r.Sound->Samples.size(), heard.Bytes.size());
        float peak = 0.0f;
        for (size_t i = 0; i < heard.Bytes.size(); ++i) {
            // The bytes are unsigned with silence at 128: 0 becomes -1 and 255 becomes 0.992.
            // Division by 128 is exact in a float, so the values can be compared without a
            // tolerance.
            ASSERT_EQ(r.Sound->Samples[i], (heard.Bytes[i] - 128) / 128.0f) << "at " << i;
            peak = std::max(peak, std::abs(r.Sound->Samples[i]));
        }
        // Two silent renders would also match byte for byte; this shows that there was something
        // to compare.
        EXPECT_GT(peak, 0.1f) << "the square wave is heard";
    }
    std::filesystem::remove_all(dir);
}

TEST(SongRender, StopsAtTheLimitAndSaysSo) {
    const RenderResult r = Render(ThreeRows().Bytes(), 4, 0.1);
    ASSERT_TRUE(r.Sound) << r.Error;
    EXPECT_TRUE(r.Truncated);
    // 0.1 s at the card's 43478 Hz is 4347.8 samples, and only whole samples within the limit are
    // kept. Counted at 44100 Hz it would be 4410.
    EXPECT_EQ(r.Sound->Samples.size(), 4347u);
}

TEST(SongRender, RefusesWithAReason) {
    const std::vector<uint8_t> good = ThreeRows().Bytes();
    std::vector<uint8_t> other = good, old = good, cut = good;
    // Each copy is spoiled in one place: the first byte belongs to the magic and byte 4 holds the
    // version. The copy cut to 60 bytes keeps both, so it must be refused by a later check.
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
    // Any reason will do here, as its wording depends on where the reading runs out of bytes.
    EXPECT_FALSE(truncated.Error.empty());
}

}  // namespace
}  // namespace vyx
