// The output stage and meters: conversion at all six attenuation settings, clipping,
// the peak and its scaling, the scope capture and the zero-crossing count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "player/mixer/mixer.h"

namespace vyx {
namespace {

// Feeds single stages of the mixer by hand and checks their results against arithmetic done in the
// tests. A test calls AllocateMixer first, writes MixBuffer and the attenuation fields, points
// FillHalf at its own vector where bytes go in or out, then calls one stage and reads the bytes or
// the meter field. The RenderBlock tests instead hold one voice at a constant level, so the whole
// chain runs on a known value and the halves come from TwoHalves. The mixer is built from the
// song, the sequencer and the halves, so these members must stay declared before it.
struct Bench {
    SongStore Song;
    Sequencer Seq{Song};
    TwoHalves Halves{1536};
    Mixer Mix{Song, Seq, &Halves};
};

// floor(m / 2^k), written with real numbers.
int FloorShift(int m, int k) {
    // Rounds towards minus infinity, unlike integer division: FloorShift(-1, 2) is -1 where -1 / 4
    // is 0. Dividing by a power of two is exact in a double, so the floor sees no rounding error.
    return static_cast<int>(std::floor(m / std::pow(2.0, k)));
}

int ExpectedOutput(int m, int shift, bool cut) {
    // The cut comes before the shift and takes off a floored quarter: 4096 becomes 3072 and, at
    // shift 1, 3072 / 64 + 128 = 176. For -1 the floored quarter is -1 too, which leaves 0.
    if (cut) m -= FloorShift(m, 2);
    const int y = FloorShift(m, shift + 5) + 128;
    return y < 0 ? 0 : (y > 255 ? 255 : y);
}

TEST(ConvertToOutput, EverySettingOverTheWholeRange) {
    Bench b;
    b.Mix.AllocateMixer(1536);
    std::vector<uint8_t> out(1536);
    b.Mix.FillHalf = out.data();
    for (int shift = 0; shift <= 2; ++shift) {
        for (bool cut : {false, true}) {
            b.Mix.AttenuationShift = static_cast<uint8_t>(shift);
            b.Mix.AttenuationQuarterCut = cut;
            // Blocks of 1536 do not divide the 65536 values evenly: the 43rd block starts at 31744
            // and would run past 32767, so its tail repeats 32767.
            for (int base = -32768; base < 32768; base += 1536) {
                for (int k = 0; k < 1536; ++k)
                    b.Mix.MixBuffer[k] = static_cast<int16_t>(std::min(base + k, 32767));
                b.Mix.ConvertToOutput();
                for (int k = 0; k < 1536; ++k) {
                    // The expected byte is worked out from MixBuffer after the conversion, so the
                    // check relies on ConvertToOutput leaving the mix as it was.
                    ASSERT_EQ(out[k], ExpectedOutput(b.Mix.MixBuffer[k], shift, cut))
                        << "m " << b.Mix.MixBuffer[k] << " shift " << shift << " cut " << cut;
                }
            }
        }
    }
}

TEST(ConvertToOutput, Examples) {
    struct Case {
        int16_t m;
        uint8_t shift;
        bool cut;
        uint8_t out;
    };
    // At shift 0 one output level is 32 mix units. 4064 / 32 + 128 = 255 is the top without
    // clipping, 1023 gives 31 + 128 = 159, and -32768 gives -896, which clips to 0.
    const Case cases[] = {
        {32767, 0, false, 255}, {-32768, 0, false, 0}, {-1, 0, false, 127},  {-1, 1, false, 127},
        {-1, 2, false, 127},    {-1, 1, true, 128},  // -1 - (-1 >> 2) = 0 with the cut
        {0, 0, false, 128},     {0, 2, true, 128},     {4096, 1, true, 176}, {-4096, 1, true, 80},
        {4064, 0, false, 255},  {1023, 0, false, 159},
    };
    Bench b;
    b.Mix.AllocateMixer(384);
    std::vector<uint8_t> out(384);
    b.Mix.FillHalf = out.data();
    for (const Case& c : cases) {
        b.Mix.MixBuffer.assign(384, c.m);
        b.Mix.AttenuationShift = c.shift;
        b.Mix.AttenuationQuarterCut = c.cut;
        b.Mix.ConvertToOutput();
        EXPECT_EQ(out[0], c.out) << c.m << " " << int(c.shift) << " " << c.cut;
        EXPECT_EQ(out[383], c.out);
    }
}

TEST(MeasurePeak, LooksAtEveryFourthSample) {
    Bench b;
    b.Mix.AllocateMixer(384);
    for (int i = 0; i < 384; ++i) b.Mix.MixBuffer[i] = i % 4 == 0 ? 0 : -32768;
    b.Mix.MeasurePeak();
    EXPECT_EQ(b.Mix.PeakLevel, 0);
    // Index 380 is the last multiple of 4 below 384, so this also shows that the scan reaches the
    // final stride point.
    b.Mix.MixBuffer[380] = -32768;
    b.Mix.MeasurePeak();
    EXPECT_EQ(b.Mix.PeakLevel, 2048) << "-32768 counts as 32768";
    b.Mix.MixBuffer.assign(384, 0);
    b.Mix.MixBuffer[0] = 32767;
    b.Mix.MeasurePeak();
    EXPECT_EQ(b.Mix.PeakLevel, 2047);
    // The level is the magnitude shifted right by 4, so 15 still reads as 0 and 16, set below at
    // the second stride point, is the smallest magnitude that reads as 1.
    b.Mix.MixBuffer[0] = -15;
    b.Mix.MeasurePeak();
    EXPECT_EQ(b.Mix.PeakLevel, 0);
    b.Mix.MixBuffer[4] = -16;
    b.Mix.MeasurePeak();
    EXPECT_EQ(b.Mix.PeakLevel, 1);
}

TEST(MeasurePeak, LargestMagnitudeAtTheStridePointsOfAnyLength) {
    std::mt19937 rng(7);
    for (const uint16_t length : {384, 768, 1536, 1000, 13, 7, 4}) {
        for (int round = 0; round < 50; ++round) {
            Bench b;
            b.Mix.AllocateMixer(length);
            for (int16_t& m : b.Mix.MixBuffer) {
                m = static_cast<int16_t>(rng() % 8 == 0 ? -32768 : static_cast<int>(rng()) >> (rng() % 16));
            }
            // The stride is length / points, which is not 4 for each length: 13 gives 3 points at
            // 0, 4 and 8, while 7 gives one point with stride 7, so just sample 0 counts.
            const uint32_t points = length >> 2;
            uint32_t peak = 0;
            for (uint32_t i = 0; i < points; ++i) {
                const int m = b.Mix.MixBuffer[i * (length / points)];
                peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(m)));
            }
            b.Mix.MeasurePeak();
            ASSERT_EQ(b.Mix.PeakLevel, peak >> 4) << "length " << length << " round " << round;
        }
    }
}

TEST(ConvertToOutput, BlocksOfLengthsNotAMultipleOfSixteen) {
    std::mt19937 rng(8);
    for (const uint16_t length : {1000, 389, 17, 15, 1}) {
        Bench b;
        b.Mix.AllocateMixer(length);
        std::vector<uint8_t> out(length);
        b.Mix.FillHalf = out.data();
        for (int16_t& m : b.Mix.MixBuffer) m = static_cast<int16_t>(rng());
        // The shifts 9 and 200 lie beyond the three settings and pin down what an oversized shift
        // gives.
        for (const uint8_t shift : {0, 1, 2, 9, 200}) {
            for (bool cut : {false, true}) {
                b.Mix.AttenuationShift = shift;
                b.Mix.AttenuationQuarterCut = cut;
                b.Mix.ConvertToOutput();
                for (int k = 0; k < length; ++k) {
                    // A shift of 10 divides by 32768, which leaves 0 or -1 for any 16-bit value
                    // and so the bytes 128 or 127. Larger shifts floor to the same two results,
                    // hence the cap.
                    ASSERT_EQ(out[k], ExpectedOutput(b.Mix.MixBuffer[k], std::min(shift, uint8_t{10}), cut))
                        << "length " << length << " k " << k << " shift " << int(shift);
                }
            }
        }
    }
}

// A voice that holds a contribution for ever: a looped sample at step 0 that has not
// decoded anything yet adds its last contribution to every output sample.
void HoldEverywhere(Bench& b, int16_t contribution) {
    b.Song.SampleTable[1] = SampleInfo{4, 0, 0, 0};
    b.Song.SampleData[1] = {0, 0};
    b.Mix.AllocateMixer(384);
    b.Seq.RowRing[PlaybackSlot][0] = ChannelEvent{1, 0, 15, 0, 1};
    b.Mix.ChannelActive[0] = true;
    b.Mix.ChannelLooped[0] = true;
    // Both positions of the voice stand at 0, so no code is decoded and this value is not worked
    // out again. A test can change it between two blocks to change the level of the next one.
    b.Mix.VoiceStates[0].LastContribution = contribution;
    b.Mix.RowSamplesLeft = 60000;  // the block stays in one row
}

TEST(RenderBlock, PeakIsScaledByTheAttenuation) {
    struct Case {
        uint8_t shift;
        bool cut;
        uint16_t peak;
    };
    // The cut keeps three quarters of the peak, rounded down: 2047 x 3 / 4 = 1535.25 gives 1535.
    // Taking off a floored quarter, as the output bytes do, would give 2047 - 511 = 1536.
    const Case cases[] = {{0, false, 2047}, {0, true, 1535}, {1, false, 1023},
                          {1, true, 767},   {2, false, 511}, {2, true, 383}};
    for (const Case& c : cases) {
        Bench b;
        HoldEverywhere(b, 32767);
        b.Mix.AttenuationShift = c.shift;
        b.Mix.AttenuationQuarterCut = c.cut;
        b.Mix.RenderBlock();
        EXPECT_EQ(b.Mix.PeakLevel, c.peak) << int(c.shift) << " " << c.cut;
    }
}

TEST(CaptureScope, TakesEveryStrideOfTheHalfBeingPlayed) {
    for (uint16_t length : {384, 768, 1536}) {
        Bench b;
        b.Mix.AllocateMixer(length);
        std::vector<uint8_t> half(length);
        for (int i = 0; i < length; ++i) half[i] = static_cast<uint8_t>(i * 7 + 3);
        b.Mix.FillHalf = half.data();
        b.Mix.CaptureScope();
        // The strides are 1, 3 and 6. At length 384 the 256 points therefore cover just the first
        // 256 samples, while at 1536 the last point is sample 1530.
        const int stride = length / 256;
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(b.Mix.ScopeCapture[i], half[i * stride] >> 1) << length << " " << i;
    }
}

TEST(CaptureScope, ShowsTheBlockRenderedBeforeOnly) {
    Bench b;
    HoldEverywhere(b, 2048);  // at the start setting: 128 + (2048 - 512) / 64 = 152
    b.Mix.CaptureWanted = true;
    b.Mix.RenderBlock();
    for (uint8_t point : b.Mix.ScopeCapture) ASSERT_EQ(point, 64) << "no half played yet";
    EXPECT_EQ(b.Mix.FillHalf[0], 152);
    b.Mix.VoiceStates[0].LastContribution = 0;
    // This block writes 128, yet the capture shows 76, so RenderBlock has to capture before it
    // moves on to the next half. Capturing afterwards would show the wrong block.
    b.Mix.RenderBlock();
    for (uint8_t point : b.Mix.ScopeCapture) ASSERT_EQ(point, 76) << "the first block, 152 / 2";
    EXPECT_EQ(b.Mix.FillHalf[0], 128);
    // Had the capture still been wanted, the silent second block would have brought the points to
    // 128 / 2 = 64.
    b.Mix.CaptureWanted = false;
    b.Mix.RenderBlock();
    EXPECT_EQ(b.Mix.ScopeCapture[0], 76) << "kept while not wanted";
}

TEST(CountZeroCrossings, CountsDownwardCrossingsOnly) {
    Bench b;
    b.Mix.AllocateMixer(384);
    b.Mix.CountZeroCrossings();
    EXPECT_EQ(b.Mix.ZeroCrossingCount, 0) << "silence";
    for (int i = 0; i < 384; ++i) b.Mix.MixBuffer[i] = i % 2 == 0 ? 1 : -1;
    b.Mix.CountZeroCrossings();
    // Of the 383 neighbouring pairs 192 go from 1 to -1 and count; the 191 that go from -1 to 1 do
    // not.
    EXPECT_EQ(b.Mix.ZeroCrossingCount, 192);
    b.Mix.MixBuffer.assign(384, 0);
    b.Mix.MixBuffer[10] = -1;   // 0 then -1: one
    b.Mix.MixBuffer[20] = -5;   // -5 then 0: none upward
    b.Mix.MixBuffer[383] = -1;  // the last pair counts
    b.Mix.CountZeroCrossings();
    EXPECT_EQ(b.Mix.ZeroCrossingCount, 3);
}

TEST(TwoHalves, HandsOutTheHalvesInTurn) {
    TwoHalves halves(8);
    uint8_t* first = halves.NextFillHalf();
    uint8_t* second = halves.NextFillHalf();
    EXPECT_EQ(first, halves.Halves[0].data());
    EXPECT_EQ(second, halves.Halves[1].data());
    // With two halves the third call returns the first pointer again, so what was rendered there
    // is overwritten by the block after next.
    EXPECT_EQ(halves.NextFillHalf(), first);
    EXPECT_EQ(first[0], 128) << "silent until rendered";
}

}  // namespace
}  // namespace vyx
