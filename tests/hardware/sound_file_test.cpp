// The sound file a render writes: the format from the name or --format, every format
// read back by libsndfile against the card's bytes, resampling, the switch to RF64
// for a render planned past WAV's 4 GiB and the error for one that outgrows it
// unplanned (both with a small limit standing in for 4 GiB), and the WAV stream
// written into a pipe.
#include "platform/host_audio/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

#include "tests/e2e/test_directory.h"

namespace vyx {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t CardRate = 43478;

// One second of the card's bytes: a 440 Hz tone at about half scale, and a quieter
// 3 kHz one, so a lossy coder has something to keep and a resampler something to move.
std::vector<uint8_t> CardBytes(size_t count = CardRate) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / CardRate;
        const double v = 60 * std::sin(2 * std::numbers::pi * 440 * t) + 20 * std::sin(2 * std::numbers::pi * 3000 * t);
        bytes[i] = static_cast<uint8_t>(128 + std::lround(v));
    }
    return bytes;
}

struct ReadBack {
    bool Opened = false;
    int RateHz = 0;
    int Format = 0;
    std::vector<float> Samples;
};

ReadBack Read(const fs::path& path) {
    ReadBack result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return result;
    result.Opened = true;
    result.RateHz = info.samplerate;
    result.Format = info.format;
    result.Samples.resize(static_cast<size_t>(info.frames));
    result.Samples.resize(static_cast<size_t>(sf_read_float(file, result.Samples.data(), info.frames)));
    sf_close(file);
    return result;
}

// The strength of one frequency in a stretch of samples (Goertzel), relative to the
// stretch's own power.
double Share(const std::vector<float>& samples, size_t from, size_t count, double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0, power = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = samples[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        power += double{samples[i]} * samples[i];
    }
    const double tone = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return tone / (power * static_cast<double>(count) / 2);
}

class SoundFileTest : public test::TestDirectory {
protected:
    SoundFileTest() : TestDirectory("vyx_sound_") {}
};

TEST_F(SoundFileTest, FormatFromTheNameOrAsked) {
    struct Case {
        const char* Path;
        const char* Format;
        const char* Chosen;  // nullptr: an error
    };
    const Case cases[] = {
        {"out.wav", "", "wav"},     {"OUT.FLAC", "", "flac"}, {"a.b/out", "", "wav"},
        {"out.oga", "", "ogg"},     {"out.ogg", "", "ogg"},   {"out.opus", "", "opus"},
        {"out.mp3", "", "mp3"},     {"out.w64", "", "w64"},   {"-", "", "wav"},
        {"out.wav", "FLAC", "flac"}, {"out.xyz", "", nullptr}, {"out.wav", "aiff", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const SoundFormat* format = ChooseSoundFormat(c.Path, c.Format, error);
        if (c.Chosen == nullptr) {
            EXPECT_EQ(format, nullptr) << c.Path;
            EXPECT_NE(error.find("formats: wav"), std::string::npos) << error;
        } else {
            ASSERT_NE(format, nullptr) << c.Path << ": " << error;
            EXPECT_EQ(format->Name, c.Chosen) << c.Path;
        }
    }
}

// Every format holds the card's sound: the lossless ones sample for sample, the lossy
// ones at the right rate and length with the tones where they were.
TEST_F(SoundFileTest, EveryFormatReadsBackAsTheCardPlayedIt) {
    const std::vector<uint8_t> bytes = CardBytes();
    for (const SoundFormat& format : SoundFormats()) {
        const fs::path path = Dir / ("out." + std::string(format.Name));
        {
            SoundFile file;
            std::string error;
            ASSERT_TRUE(file.Open({path.string(), "", 0}, error)) << error;
            // In pieces, as the card's pulls come.
            for (size_t at = 0; at < bytes.size(); at += 4096)
                file.Write(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at), CardRate);
            ASSERT_TRUE(file.Close(error)) << format.Name << ": " << error;
        }
        const ReadBack back = Read(path);
        ASSERT_TRUE(back.Opened) << format.Name;
        const uint32_t rate = format.FixedRateHz != 0 ? format.FixedRateHz : CardRate;
        EXPECT_EQ(back.RateHz, static_cast<int>(rate)) << format.Name;
        const bool lossless = format.Name == "wav" || format.Name == "rf64" || format.Name == "w64" || format.Name == "flac";
        if (lossless) {
            ASSERT_EQ(back.Samples.size(), bytes.size()) << format.Name;
            for (size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(back.Samples[i], (bytes[i] - 128) / 128.0f) << format.Name << " at " << i;
            continue;
        }
        // Coders add a little at the ends; the length is the second the card played.
        EXPECT_NEAR(static_cast<double>(back.Samples.size()) / rate, 1.0, 0.06) << format.Name;
        const size_t middle = back.Samples.size() / 4;
        EXPECT_GT(Share(back.Samples, middle, rate / 2, 440, rate), 0.7) << format.Name;
        EXPECT_LT(Share(back.Samples, middle, rate / 2, 1000, rate), 0.01) << format.Name;
    }
}

TEST_F(SoundFileTest, ResamplingKeepsTheLengthAndThePitch) {
    const std::vector<uint8_t> bytes = CardBytes();
    for (uint32_t rate : {22050u, 48000u}) {
        const fs::path path = Dir / ("out" + std::to_string(rate) + ".wav");
        SoundFile file;
        std::string error;
        ASSERT_TRUE(file.Open({path.string(), "", rate}, error)) << error;
        file.Write(bytes.data(), bytes.size(), CardRate);
        ASSERT_TRUE(file.Close(error)) << error;
        const ReadBack back = Read(path);
        ASSERT_TRUE(back.Opened);
        EXPECT_EQ(back.RateHz, static_cast<int>(rate));
        EXPECT_EQ(back.Format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // Every input sample is accounted for once the resampler is drained.
        EXPECT_NEAR(static_cast<double>(back.Samples.size()), rate, 2.0);
        EXPECT_GT(Share(back.Samples, rate / 4, rate / 2, 440, rate), 0.8) << rate;
        EXPECT_GT(Share(back.Samples, rate / 4, rate / 2, 3000, rate), 0.05) << rate;
    }
}

// A small limit stands in for WAV's 4 GiB.
TEST_F(SoundFileTest, PastTheWavLimitRf64WhenPlannedAndAnErrorOtherwise) {
    const std::vector<uint8_t> bytes = CardBytes(5000);
    const fs::path planned = Dir / "planned.wav";
    {
        SoundFile file(4000);
        std::string error;
        ASSERT_TRUE(file.Open({planned.string(), "", 0}, error)) << error;
        file.Plan(5000);
        file.Write(bytes.data(), bytes.size(), CardRate);
        EXPECT_EQ(file.WrittenFormat(), "rf64");
        ASSERT_TRUE(file.Close(error)) << error;
    }
    const ReadBack back = Read(planned);
    ASSERT_TRUE(back.Opened);
    EXPECT_EQ(back.Format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(back.Samples.size(), bytes.size());

    const fs::path unplanned = Dir / "unplanned.wav";
    { std::ofstream(unplanned) << "older render"; }
    SoundFile file(4000);
    std::string error;
    ASSERT_TRUE(file.Open({unplanned.string(), "", 0}, error)) << error;
    file.Write(bytes.data(), 3000, CardRate);
    EXPECT_TRUE(file.Failure().empty());
    file.Write(bytes.data() + 3000, 2000, CardRate);
    EXPECT_NE(file.Failure().find("outgrew the 4 GiB a WAV file can hold"), std::string::npos) << file.Failure();
    EXPECT_FALSE(file.Close(error));
    // The older file stays, and no partial render is left beside it.
    std::ifstream in(unplanned);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older render");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

// A pipe gets a WAV stream: the right rate and sample size, and sizes that say "up to
// the end" (sox's own value for a stream it cannot seek back in).
TEST_F(SoundFileTest, PipeGetsAStreamWithTheRightRate) {
    for (uint32_t resample : {0u, 22050u}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::string received;
        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(got));
        });
        {
            SoundFile file;
            std::string error;
            EXPECT_TRUE(file.Open({"/dev/fd/" + std::to_string(ends[1]), "", resample}, error)) << error;
            file.Plan(CardRate);
            const std::vector<uint8_t> bytes = CardBytes();
            file.Write(bytes.data(), bytes.size(), CardRate);
            EXPECT_TRUE(file.Close(error)) << error;
        }
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
        ASSERT_GE(received.size(), 44u);
        const auto le32 = [&](size_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(received[at + size_t(i)]);
            return v;
        };
        const uint32_t rate = resample != 0 ? resample : CardRate;
        const uint32_t bytes_per_sample = resample != 0 ? 2 : 1;
        EXPECT_EQ(received.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(24), rate);
        EXPECT_EQ(le32(28), rate * bytes_per_sample);
        EXPECT_EQ(le32(32) & 0xFFFF, bytes_per_sample);
        EXPECT_EQ(le32(32) >> 16, 8 * bytes_per_sample);
        EXPECT_EQ(le32(40), 0x7FFFF000u);
        EXPECT_EQ(le32(4), 0x7FFFF000u + 36);
        if (resample == 0) EXPECT_EQ(received.size(), 44u + CardRate);
        else EXPECT_NEAR(static_cast<double>(received.size() - 44), 2.0 * rate, 4.0);
    }
    // Only WAV goes into a pipe.
    SoundFile flac;
    std::string error;
    EXPECT_FALSE(flac.Open({"/dev/null", "flac", 0}, error));
    EXPECT_NE(error.find("only WAV"), std::string::npos) << error;
}

}  // namespace
}  // namespace vyx
