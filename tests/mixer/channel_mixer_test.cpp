// MixChannels over the sixteen channels: the sum and its 16-bit wrap, the values the
// displays read, muted channels, one-shot ends, zero-length chunks, and the start state.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "player/mixer/mixer.h"
#include "player/mixer/voice_rule.h"

namespace vyx {
namespace {

// Fills samples by hand, puts notes straight into the heard row and calls MixChannels chunk by
// chunk, with no row decoding in between. A test allocates the mixer before it plays notes, and
// Bench holds the song, sequencer and mixer that share the state. ChunkLength says how far a call
// goes and MixOffset where in the block it starts, so calls follow one another unless a test
// resets the offset. Many tests use volume 5, whose gain is 1, to read running values directly
// from the mix.
constexpr uint32_t One = 0x10000;

// Packs codes two to a byte, the first in the high nibble.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& codes) {
    // The size is rounded up, so an odd count leaves the last low nibble 0: codes 1, 2, 3 give
    // 0x12, 0x30.
    std::vector<uint8_t> data((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i)
        data[i / 2] |= static_cast<uint8_t>(codes[i] << (i % 2 == 0 ? 4 : 0));
    return data;
}

// The members' order matters: the sequencer is built on the song, and the mixer on both.
struct Bench {
    SongStore Song;
    Sequencer Seq{Song};
    Mixer Mix{Song, Seq};

    explicit Bench(uint8_t factor = 2) { Song.MixRateFactor = factor; }

    void SetSample(int n, const std::vector<uint8_t>& codes, int loopStart = -1,
                   uint8_t loopValue = 0) {
        Song.SampleTable[n].Length = static_cast<uint16_t>(codes.size());
        // A loop start below the length is what marks a loop, so a one-shot gets its own length
        // here; Play makes the same test.
        Song.SampleTable[n].LoopStart =
            loopStart < 0 ? static_cast<uint16_t>(codes.size()) : static_cast<uint16_t>(loopStart);
        Song.SampleTable[n].LoopValue = loopValue;
        Song.SampleData[n] = Pack(codes);
    }
    // Puts a note on a channel of the heard row, as the row decoder and RenderBlock would.
    void Play(int channel, uint8_t sample, uint32_t step, uint8_t volume) {
        Seq.RowRing[PlaybackSlot][channel] = ChannelEvent{sample, step, volume, 0, 1};
        // Position and loop flag live in the mixer, not in the event. The restart makes a second
        // note on the same channel begin at position 0.
        Mix.RestartVoice(channel);
        const SampleInfo& info = Song.SampleTable[sample];
        Mix.SetChannelLooped(channel, info.LoopStart < info.Length);
        Mix.ChannelActive[channel] = sample != 0;
    }
    void Chunk(uint16_t length) {
        Mix.ChunkLength = length;
        Mix.MixChannels();
    }
};

// Codes +64 +32 +16 +8 +4 +2 +1: the running value reaches 127 at position 7 and the loop
// of zero codes after it holds it there.
const std::vector<uint8_t> TopCodes = {7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0};

// Volume 15 has gain 32. The sum wraps and is not clamped: from position 7 on it is 65024 - 65536
// = -512. Sample 0 is still 0, because a looped voice outputs position 0 before any code is added.
TEST(MixChannels, SixteenLoudChannelsWrapTheSixteenBitSum) {
    Bench b;
    b.SetSample(1, TopCodes, 7, 127);
    b.Mix.AllocateMixer(384);
    for (int c = 0; c < ChannelCount; ++c) b.Play(c, 1, One, 15);
    b.Chunk(20);
    EXPECT_EQ(b.Mix.MixBuffer[0], 0);
    EXPECT_EQ(b.Mix.MixBuffer[1], -32768) << "16 x 64 x 32 = 32768 wraps";
    for (int j = 7; j < 20; ++j)
        EXPECT_EQ(b.Mix.MixBuffer[j], -512) << "16 x 4064 = 65024 wraps, at " << j;
    EXPECT_EQ(b.Mix.MixBuffer[20], 0);
    EXPECT_EQ(b.Mix.MixOffset, 20);
}

// The empty chunk in the middle must move neither the offset nor the voice, so the values run on
// from 2 to 3.
TEST(MixChannels, ChunksFollowOneAnotherInTheBlock) {
    Bench b;
    b.SetSample(1, std::vector<uint8_t>(50, 1), 0, 0);
    b.Mix.AllocateMixer(384);
    b.Play(0, 1, One, 5);  // volume 5: the contribution equals the running value
    b.Chunk(3);
    b.Chunk(0);
    b.Chunk(4);
    const std::vector<int16_t> expected = {0, 1, 2, 3, 4, 5, 6, 0};
    EXPECT_EQ(std::vector<int16_t>(b.Mix.MixBuffer.begin(), b.Mix.MixBuffer.begin() + 8), expected);
    EXPECT_EQ(b.Mix.MixOffset, 7);
}

TEST(MixChannels, PublishesWhatTheDisplaysShow) {
    Bench b(1);
    b.SetSample(2, std::vector<uint8_t>(400, 1), 0, 0);
    b.SetSample(5, std::vector<uint8_t>(400, 1));
    b.Mix.AllocateMixer(384);
    // Channels 1 and 4 share sample 2. The higher channel's volume, rate and position replace the
    // lower one's, while the voice count takes in both.
    b.Play(1, 2, 0x18000, 9);
    b.Play(4, 2, 0xB9D, 11);  // 500.14 Hz at 11025: 500 Hz, 0.5 kHz rounds up
    b.Play(6, 5, 0xB9A, 3);   // 499.6 Hz: 499 Hz, 0 kHz
    b.Play(7, 5, One, 4);
    // If this channel were mixed, sample 5 would count two voices and show 11025 Hz.
    b.Mix.ChannelEnabled[7] = false;
    b.Chunk(100);

    EXPECT_EQ(b.Mix.ChannelSampleNow[1], 2);
    EXPECT_EQ(b.Mix.ChannelVolumeNow[1], 9);
    EXPECT_EQ(b.Mix.ChannelSampleNow[7], 0) << "muted: not mixed";
    EXPECT_EQ(b.Mix.ChannelVolumeNow[7], 0);
    EXPECT_EQ(b.Mix.ChannelSampleNow[0], 0);
    EXPECT_EQ(b.Mix.SampleVoiceCount[2], 2);
    EXPECT_EQ(b.Mix.SampleVoiceCount[5], 1);
    EXPECT_EQ(b.Mix.SampleVolumeNow[2], 11) << "the highest channel's volume";
    EXPECT_EQ(b.Mix.SampleRateHz[2], 500u);
    EXPECT_EQ(b.Mix.SampleRateKHz[2], 1);
    EXPECT_EQ(b.Mix.SampleRateHz[5], 499u);
    EXPECT_EQ(b.Mix.SampleRateKHz[5], 0);
    // Positions after 100 samples: channel 4 at 100 x 0xB9D / 65536 = 4.5, channel 6 at
    // 100 x 0xB9A / 65536 (one-shot: the last sample's position) = 4.5.
    EXPECT_EQ(b.Mix.SamplePositionNow[2], 4);
    EXPECT_EQ(b.Mix.SamplePositionNow[5], 4);
    // trunc(1.5 x 100 / 2) + trunc(0.0454 x 50) + trunc(0.0453 x 50) = 75 + 2 + 2.
    EXPECT_EQ(b.Mix.SampleBytesPerBlock, 79u);

    // Without channel 4, sample 2 shows channel 1's volume again. Voice counts and positions start
    // afresh in each pass, but the byte count grows over the block: two codes make a byte, so
    // trunc(1.5 x 10 / 2) = 7 are added.
    b.Mix.ChannelActive[4] = false;
    b.Mix.ChannelActive[6] = false;
    b.Chunk(10);
    EXPECT_EQ(b.Mix.SampleVoiceCount[2], 1);
    EXPECT_EQ(b.Mix.SampleVolumeNow[2], 9);
    EXPECT_EQ(b.Mix.SampleVoiceCount[5], 0) << "cleared by every pass";
    EXPECT_EQ(b.Mix.SamplePositionNow[5], 0);
    EXPECT_EQ(b.Mix.SampleRateHz[5], 499u) << "kept until overwritten";
    EXPECT_EQ(b.Mix.SampleBytesPerBlock, 79u + 7u);
}

// At 44100 Hz fast notes reach rates of 256 kHz and more: the kilohertz byte keeps the
// low 8 bits of the rounded value, halves going up.
TEST(MixChannels, RateInKilohertzKeepsItsLowEightBits) {
    struct Case {
        uint32_t Step;
        uint32_t Hz;   // floor(step / 65536 x 44100)
        uint8_t KHz;   // round(Hz / 1000) mod 256
    };
    const Case cases[] = {
        {379692, 255499, 255},  // 255.499 kHz
        {379693, 255500, 0},    // 255.5 rounds to 256
        {381179, 256500, 1},    // 256.5 rounds to 257
        {0x60000, 264600, 9},   // 264.6 rounds to 265
    };
    constexpr int Count = static_cast<int>(std::size(cases));
    Bench b(4);
    // The rate is kept by sample, so each case needs a sample of its own.
    for (int c = 0; c < Count; ++c) b.SetSample(c + 1, std::vector<uint8_t>(40, 1), 0, 0);
    b.Mix.AllocateMixer(1536);
    for (int c = 0; c < Count; ++c) b.Play(c, static_cast<uint8_t>(c + 1), cases[c].Step, 5);
    b.Chunk(10);
    for (int c = 0; c < Count; ++c) {
        EXPECT_EQ(b.Mix.SampleRateHz[c + 1], cases[c].Hz) << cases[c].Step;
        EXPECT_EQ(b.Mix.SampleRateKHz[c + 1], cases[c].KHz) << cases[c].Step;
    }
}

TEST(MixChannels, MutedChannelStandsStillAndResumes) {
    Bench plain;
    Bench muted;
    for (Bench* b : {&plain, &muted}) {
        b->SetSample(3, std::vector<uint8_t>{1,  2,  3,  4,  5, 6, 7, 9, 10, 11,
                                             12, 13, 14, 15, 1, 1, 1, 1, 1,  1},
                     4, 9);
        b->Mix.AllocateMixer(384);
        b->Play(2, 3, 0x14000, 13);
        b->Chunk(10);
    }
    muted.Mix.ChannelEnabled[2] = false;
    const VoiceState frozen = muted.Mix.VoiceStates[2];
    muted.Chunk(50);
    EXPECT_EQ(muted.Mix.VoiceStates[2], frozen);
    for (int j = 10; j < 60; ++j) ASSERT_EQ(muted.Mix.MixBuffer[j], 0) << j;
    muted.Mix.ChannelEnabled[2] = true;
    muted.Chunk(60);
    plain.Chunk(60);
    for (int j = 0; j < 60; ++j)
        ASSERT_EQ(muted.Mix.MixBuffer[60 + j], plain.Mix.MixBuffer[10 + j]) << j;
    EXPECT_EQ(muted.Mix.VoiceStates[2], plain.Mix.VoiceStates[2]);
}

// A one-shot moves on before it outputs, so ten codes give nine values. The end must be noticed in
// the chunk that reaches it, not in the next one.
TEST(MixChannels, OneShotEndMakesTheChannelInactive) {
    Bench b;
    b.SetSample(1, std::vector<uint8_t>(10, 1));
    b.Mix.AllocateMixer(384);
    b.Play(0, 1, One, 5);
    b.Chunk(5);
    EXPECT_TRUE(b.Mix.ChannelActive[0]);
    b.Chunk(4);  // positions 6 to 9: ends exactly with the chunk
    EXPECT_FALSE(b.Mix.ChannelActive[0]);
    b.Chunk(5);
    EXPECT_EQ(b.Mix.ChannelSampleNow[0], 0);
    for (int j = 0; j < 9; ++j) EXPECT_EQ(b.Mix.MixBuffer[j], j + 1);
    for (int j = 9; j < 14; ++j) EXPECT_EQ(b.Mix.MixBuffer[j], 0);
}

// A row with no samples left gives an empty chunk. The looped and the one-shot voice both stand at
// a fractional position, and the one-shot must not be taken as ended.
TEST(MixChannels, ZeroLengthChunkLeavesMixAndVoicesAlone) {
    Bench b;
    b.SetSample(1, std::vector<uint8_t>(40, 3), 5, 0);
    b.SetSample(2, std::vector<uint8_t>(40, 3));
    b.Mix.AllocateMixer(384);
    b.Play(0, 1, 0x12345, 15);
    b.Play(1, 2, 0x12345, 15);
    b.Chunk(7);
    const auto buffer = b.Mix.MixBuffer;
    const auto voices = b.Mix.VoiceStates;
    b.Chunk(0);
    EXPECT_EQ(b.Mix.MixBuffer, buffer);
    EXPECT_EQ(b.Mix.VoiceStates, voices);
    EXPECT_EQ(b.Mix.MixOffset, 7);
    EXPECT_TRUE(b.Mix.ChannelActive[0]);
    EXPECT_TRUE(b.Mix.ChannelActive[1]);
}

// The chunk is cut to 16 - 10 = 6 samples at positions 0 to 5; uncut, the mix would run past the
// buffer.
TEST(MixChannels, StopsAtTheEndOfTheBlock) {
    Bench b;
    b.SetSample(1, std::vector<uint8_t>(40, 1), 0, 0);
    b.Mix.AllocateMixer(16);
    b.Play(0, 1, One, 5);
    b.Mix.MixOffset = 10;
    b.Chunk(100);
    EXPECT_EQ(b.Mix.MixBuffer[15], 5);
    EXPECT_EQ(b.Mix.VoiceStates[0].PlayPosition, 6 * One) << "only the six samples that fit";
}

TEST(AllocateMixer, SetsTheStartState) {
    Bench b;
    // Set to another value first, so the 1 found below comes from AllocateMixer.
    b.Mix.AttenuationShift = 2;
    b.Mix.AllocateMixer(768);
    EXPECT_EQ(b.Mix.BlockLength, 768);
    EXPECT_EQ(b.Mix.MixBuffer.size(), 768u);
    for (const VoiceState& v : b.Mix.VoiceStates) {
        EXPECT_EQ(v.RunningValue, -128);
        EXPECT_EQ(v.PlayPosition, 0u);
    }
    EXPECT_EQ(b.Mix.AttenuationShift, 1);
    EXPECT_TRUE(b.Mix.AttenuationQuarterCut);
    for (uint8_t point : b.Mix.ScopeCapture) EXPECT_EQ(point, 64);
    for (int c = 0; c < ChannelCount; ++c) {
        EXPECT_FALSE(b.Mix.ChannelActive[c]);
        EXPECT_TRUE(b.Mix.ChannelEnabled[c]);
    }
    EXPECT_EQ(b.Seq.Voices, &b.Mix) << "the sequencer restarts the mixer's voices";
}

// The fields are set to non-zero values first, so one left out of the restart would show. Both
// calls ignore a channel outside 0 to 15.
TEST(RestartVoice, ClearsEveryField) {
    Bench b;
    b.Mix.VoiceStates[9] = VoiceState{0x12345678, 7, 8, -5, 3, true, -300};
    b.Mix.RestartVoice(9);
    EXPECT_EQ(b.Mix.VoiceStates[9], VoiceState{});
    b.Mix.RestartVoice(16);  // outside the channels: nothing happens
    b.Mix.SetChannelLooped(-1, true);
}

// The values 1 to 9 need both the new data and the new length: eight zero codes would give only
// zeros, and the old length would end the voice after 7 samples.
TEST(MixChannels, SampleDataChangedAfterAllocationIsStillReadCorrectly) {
    Bench b;
    b.SetSample(1, std::vector<uint8_t>(8, 0));
    b.Mix.AllocateMixer(384);
    b.SetSample(1, std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1});  // new data block
    b.Play(0, 1, One, 5);
    b.Chunk(9);
    for (int j = 0; j < 9; ++j) EXPECT_EQ(b.Mix.MixBuffer[j], j + 1);
}

// Short loops are played through copies of themselves made when the mixer is
// allocated; a loop changed afterwards is played as it now is.
TEST(MixChannels, ShortLoopsMatchTheReferenceAlsoAfterTheLoopChanges) {
    std::mt19937 rng(12);
    std::vector<uint8_t> codes(40);
    for (uint8_t& c : codes) c = static_cast<uint8_t>(rng() % 16);
    Bench b(4);
    b.SetSample(1, codes, 33, 17);
    b.Mix.AllocateMixer(1536);
    // With 40 codes the loops are 7, 10 and 2 codes long; the mixer was allocated with the first.
    for (const int loopStart : {33, 30, 38}) {
        b.Song.SampleTable[1].LoopStart = static_cast<uint16_t>(loopStart);
        rule::Sample ref;
        ref.Data = b.Song.SampleData[1];
        ref.Length = b.Song.SampleTable[1].Length;
        ref.LoopStart = b.Song.SampleTable[1].LoopStart;
        ref.LoopValue = b.Song.SampleTable[1].LoopValue;
        for (const uint32_t step : {0x9000u, One, 0x1C000u}) {
            b.Play(0, 1, step, 9);
            VoiceState slow;
            // Both voices carry on through 6000 samples; at step One the loop of 7 comes round
            // about 852 times, so an error at its seam would show. The offset goes back to 0 each
            // time, as the block holds only 1536.
            for (int chunk = 0; chunk < 4; ++chunk) {
                std::fill(b.Mix.MixBuffer.begin(), b.Mix.MixBuffer.end(), 0);
                b.Mix.MixOffset = 0;
                b.Chunk(1500);
                std::vector<int16_t> want(1500, 0);
                rule::PlayLooped(slow, ref, step, 9, want.data(), 1500);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), b.Mix.MixBuffer.begin()))
                    << "loop start " << loopStart << " step " << step << " chunk " << chunk;
            }
        }
    }
}

}  // namespace
}  // namespace vyx
