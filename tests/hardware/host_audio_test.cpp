// The audio back ends with the driver and the card: the choice text, the WAV clock
// (the file holds exactly what the card played, with a proper header), the paced
// silent device, and the wait for BlockReady with its time-out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host_audio/audio_backend.h"
#include "platform/host_audio/null_audio.h"
#include "platform/host_audio/wav_audio.h"
#include "player/blaster/blaster.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;

TEST(AudioChoice, ParsesTheOptionValues) {
    struct Case {
        const char* text;
        bool ok;
        AudioKind kind;
        const char* path;
    };
    const Case cases[] = {
        {"auto", true, AudioKind::Auto, ""},
        {"sdl", true, AudioKind::Sdl, ""},
        {"null", true, AudioKind::Null, ""},
        {"wav:out.wav", true, AudioKind::Wav, "out.wav"},
        {"wav:a:b.wav", true, AudioKind::Wav, "a:b.wav"},
        {"wav:", false, AudioKind::Auto, ""},
        {"wav", false, AudioKind::Auto, ""},
        {"SDL", false, AudioKind::Auto, ""},
        {"", false, AudioKind::Auto, ""},
    };
    for (const Case& c : cases) {
        const auto choice = ParseAudioChoice(c.text);
        ASSERT_EQ(choice.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(choice->Kind, c.kind) << c.text;
        EXPECT_EQ(choice->WavPath, c.path) << c.text;
    }
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

struct AudioRig {
    Machine machine;
    BlasterCard card{machine};
    Blaster driver{machine, [] { return std::string("A220 I7 D1 T3"); }, [](uint16_t) {}};
};

std::filesystem::path TempPath(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "_" + std::to_string(::getpid()) + ".wav");
}

TEST(WavAudio, FileHoldsExactlyThePlayedBytesBehindAValidHeader) {
    const auto path = TempPath("vyx_wav_exact");
    std::vector<uint8_t> expected;
    {
        AudioRig rig;
        auto opened = OpenAudio(AudioChoice{AudioKind::Wav, path.string()}, rig.machine, rig.card);
        ASSERT_TRUE(opened.Backend) << opened.Error;
        ASSERT_EQ(rig.driver.StartBlaster(384, 44100), BlasterStarted);
        opened.Backend->Start();
        // The main loop: wait, then render block n (all bytes n) into the next half.
        auto wait = WaitForBlockReady(*opened.Backend, rig.machine, rig.driver.BlockReady, 2000ms);
        EXPECT_FALSE(wait.TimedOut);
        // One half at 43478 Hz is 8832 microseconds of card time.
        EXPECT_EQ(wait.Waited.count(), 384 * 1000000 / 43478);
        for (int block = 1; block <= 5; ++block) {
            std::fill_n(rig.driver.NextFillHalf(), 384, static_cast<uint8_t>(block));
            rig.driver.BlockReady.store(0);
            wait = WaitForBlockReady(*opened.Backend, rig.machine, rig.driver.BlockReady, 2000ms);
            ASSERT_FALSE(wait.TimedOut);
        }
        rig.driver.StopBlaster();
        opened.Backend->Stop();
        // Played: half 0's silence twice, then blocks 1 to 4 (block 5 was still due).
        expected.assign(2 * 384, 128);
        for (int block = 1; block <= 4; ++block) expected.insert(expected.end(), 384, block);
    }
    const std::vector<uint8_t> file = ReadFile(path);
    std::filesystem::remove(path);
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(Le16(file, 20), 1);  // PCM
    EXPECT_EQ(Le16(file, 22), 1);  // mono
    EXPECT_EQ(Le32(file, 24), 43478u);
    EXPECT_EQ(Le32(file, 28), 43478u);
    EXPECT_EQ(Le16(file, 32), 1);
    EXPECT_EQ(Le16(file, 34), 8);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(Le32(file, 40), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), expected);
}

TEST(WavAudio, MachineLocksOnlyOutsideItsRunAndUnderOtherBackEnds) {
    // Between Start and Stop the main thread alone drives the card, so the bus and the
    // DMA controller go without their locks; any later back end may have a thread.
    AudioRig rig;
    WavAudio wav(rig.machine, rig.card);
    const auto unlocked = [&] {
        return rig.machine.Ports.SingleThreaded() || rig.machine.Dma.SingleThreaded();
    };
    EXPECT_FALSE(unlocked());
    wav.Start();
    EXPECT_TRUE(rig.machine.Ports.SingleThreaded() && rig.machine.Dma.SingleThreaded());
    wav.Stop();
    EXPECT_FALSE(unlocked());
    NullAudio null(rig.machine, rig.card);
    null.Start();
    EXPECT_FALSE(unlocked());
    null.Stop();
}

TEST(WavAudio, OddLengthGetsItsPadByte) {
    const auto path = TempPath("vyx_wav_odd");
    {
        AudioRig rig;
        WavAudio wav(rig.machine, rig.card);
        std::string error;
        ASSERT_TRUE(wav.Open(path.string(), error)) << error;
        ASSERT_EQ(rig.driver.StartBlaster(383, 44100), BlasterStarted);
        EXPECT_FALSE(WaitForBlockReady(wav, rig.machine, rig.driver.BlockReady, 2000ms).TimedOut);
        EXPECT_EQ(wav.SamplesWritten(), 383u);
    }
    const std::vector<uint8_t> file = ReadFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(Le32(file, 40), 383u);
    ASSERT_EQ(file.size(), 44u + 383 + 1);
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(file.back(), 0);
}

TEST(WavAudio, WrongLineTimesOutOnCardTime) {
    Machine machine;
    BlasterCard card(machine);
    Blaster driver(
        machine, [] { return std::string("A220 I5 D1"); }, [](uint16_t) {});
    ASSERT_EQ(driver.StartBlaster(384, 44100), BlasterStarted);
    WavAudio wav(machine, card);  // not opened: the clock runs, nothing is written
    const auto wait = WaitForBlockReady(wav, machine, driver.BlockReady, 2000ms);
    EXPECT_TRUE(wait.TimedOut);
    EXPECT_GE(wait.Waited, 2000ms);
    EXPECT_LE(wait.Waited, 2001ms);
    EXPECT_EQ(wav.SamplesWritten(), 0u);
}

TEST(WavAudio, UnwritablePathIsAnError) {
    AudioRig rig;
    auto opened =
        OpenAudio(AudioChoice{AudioKind::Wav, "/nonexistent-dir/x.wav"}, rig.machine, rig.card);
    EXPECT_FALSE(opened.Backend);
    EXPECT_NE(opened.Error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

TEST(NullAudio, PacesTheCardSoInterruptsArriveAtItsRate) {
    AudioRig rig;
    NullAudio audio(rig.machine, rig.card);
    ASSERT_EQ(rig.driver.StartBlaster(384, 11025), BlasterStarted);
    audio.Start();
    const auto start = std::chrono::steady_clock::now();
    // Each half of 384 bytes lasts 35 ms at 10989 Hz; eight of them about 280 ms.
    for (int i = 0; i < 8; ++i) {
        rig.driver.BlockReady.store(0);
        int pumps = 0;
        const auto wait = WaitForBlockReady(
            audio, rig.machine, rig.driver.BlockReady, 2000ms, [&] { ++pumps; }, 5ms);
        ASSERT_FALSE(wait.TimedOut);
        EXPECT_LE(wait.Waited.count(), 2000000);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    audio.Stop();
    rig.driver.StopBlaster();
    // Generous bounds: the point is that the pace is the card's, not a free run.
    EXPECT_GE(elapsed, 200ms);
    EXPECT_LE(elapsed, 2000ms);
}

TEST(WaitForBlockReady, ReturnsAtOnceWhenAlreadySetAndTimesOutWithoutInterrupts) {
    AudioRig rig;
    NullAudio audio(rig.machine, rig.card);  // not started: the card never plays
    std::atomic<uint8_t> ready{1};
    auto wait = WaitForBlockReady(audio, rig.machine, ready, 1000ms);
    EXPECT_FALSE(wait.TimedOut);
    EXPECT_EQ(wait.Waited.count(), 0);
    ready = 0;
    int pumps = 0;
    wait = WaitForBlockReady(
        audio, rig.machine, ready, 60ms, [&] { ++pumps; }, 10ms);
    EXPECT_TRUE(wait.TimedOut);
    EXPECT_GE(wait.Waited, 60ms);
    EXPECT_GE(pumps, 5);
}

}  // namespace
}  // namespace vyx
