// The voice inner loops: the contribution and delta tables, the worked examples of the
// looped and one-shot voices, and a comparison with the literal reference over many
// random samples, steps, volumes, chunk cuts and voice states.
#include "player/mixer/voice_mix.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "player/mixer/mix_tables.h"
#include "player/mixer/voice_rule.h"

namespace vyx {
namespace {


// Checks the looped and one-shot voice mixers, and the tables under them, first on short code
// lists with hand-worked sums and then against the plain rule players on random input. A sample is
// built from a list of codes, which packs the bytes and prepares the running values, and is lent
// to the mixer as a view. The voice state carries a note from one call to the next, so a note can
// be cut into chunks at any sample. The comparisons give a fast and a slow state the same mix,
// step and volume, and compare both the sums and the states after each chunk, so a wrong state
// shows in the chunk that caused it.
struct TestSample {
    rule::Sample Ref;
    std::vector<uint8_t> Values;

    // The view borrows pointers into Ref.Data and Values, so this sample must outlive it, and
    // neither vector may be resized while the view is in use. The value count and the loop window
    // table keep their defaults; a test that wants them sets them on the view.
    SampleView View() const {
        SampleView view;
        view.Data = Ref.Data.data();
        view.DataSize = static_cast<uint32_t>(Ref.Data.size());
        view.RunningValues = Values.data();
        view.Length = Ref.Length;
        view.LoopStart = Ref.LoopStart;
        view.LoopValue = Ref.LoopValue;
        return view;
    }
};

// Packs codes two to a byte, the first in the high nibble. A one-shot sample unless a
// loop start below the length is given.
TestSample FromCodes(const std::vector<uint8_t>& codes, int loopStart = -1, uint8_t loopValue = 0) {
    TestSample s;
    s.Ref.Length = static_cast<uint16_t>(codes.size());
    // Rounded up, so five codes take three bytes. The zero fill matters: the nibbles are ORed in
    // below, and the unused low nibble of an odd length must stay 0.
    s.Ref.Data.assign((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        // Codes 7, 7, 8 become 0x77 and 0x80.
        s.Ref.Data[i / 2] |= static_cast<uint8_t>((codes[i] & 15) << (i % 2 == 0 ? 4 : 0));
    }
    s.Ref.LoopStart = loopStart < 0 ? s.Ref.Length : static_cast<uint16_t>(loopStart);
    s.Ref.LoopValue = loopValue;
    // One value before the first code and one after each nibble: entry i is the value once i codes
    // are applied. The padding nibble of an odd length gets an entry too, and an empty sample
    // still has one.
    s.Values.assign(2 * s.Ref.Data.size() + 1, 0);
    BuildRunningValues(s.Ref.Data.data(), static_cast<uint32_t>(s.Ref.Data.size()),
                       s.Values.data());
    return s;
}

constexpr uint32_t One = 0x10000;  // step 1.0
// For volume 5 the formula gives R x 256 / 2^(10 - 2) = R, so expected sums below can be read
// directly as running values.
constexpr uint8_t UnitGain = 5;    // volume index whose contribution equals R

// The mix starts at zero, so what comes back is the voice's contributions alone. The state is
// updated in place: a second call with the same v continues the note.
std::vector<int16_t> MixLooped(VoiceState& v, const TestSample& s, uint32_t step, uint8_t volume,
                               uint32_t count) {
    std::vector<int16_t> mix(count, 0);
    MixLoopedVoice(v, s.View(), step, volume, mix.data(), count);
    return mix;
}

TEST(MixTables, ContributionFollowsTheFloorFormulaEverywhere) {
    for (int v = 0; v < 16; ++v) {
        for (int r = -128; r < 128; ++r) {
            // The table is indexed by the value's bit pattern, so R = -1 is found at entry 255 and
            // R = -128 at entry 128.
            ASSERT_EQ(ContributionTable[v][static_cast<uint8_t>(r)], rule::Contribution(r, v))
                << "volume " << v << " value " << r;
        }
    }
}

TEST(MixTables, GainPerVolumeStepAndExtremes) {
    // Gains 3/16, 1/4, 3/8, ... 32 applied to R = 16.
    const int atSixteen[16] = {3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512};
    for (int v = 0; v < 16; ++v) EXPECT_EQ(ContributionTable[v][16], atSixteen[v]) << v;
    // Gain 32 is the largest: 127 x 32 = 4064 and -128 x 32 = -4096, so a single contribution
    // stays well inside 16 bits.
    EXPECT_EQ(ContributionTable[15][127], 4064);
    EXPECT_EQ(ContributionTable[15][0x80], -4096);
    EXPECT_EQ(ContributionTable[0][0xFF], -1) << "floor of -3/16";
    EXPECT_EQ(ContributionTable[0][1], 0) << "floor of 3/16";
}

// The high byte of an entry is the delta of the high nibble, which is played first, and the low
// byte that of the low nibble, both in two's complement. For 0xF8, code 15 is -1 (0xFF) and code 8
// is -128 (0x80), giving 0xFF80.
TEST(MixTables, ByteDeltasHoldBothNibbles) {
    EXPECT_EQ(ByteDeltaTable[0x12], 0x0102);
    EXPECT_EQ(ByteDeltaTable[0xF8], 0xFF80);
    EXPECT_EQ(ByteDeltaTable[0x00], 0x0000);
    EXPECT_EQ(ByteDeltaTable[0x7F], 0x40FF);
}

TEST(BuildRunningValues, ValueAfterEachCode) {
    const TestSample s = FromCodes({7, 7, 8, 15, 1});              // +64 +64 -128 -1 +1
    // Values wrap at 8 bits: 64 + 64 is 128, adding -128 gives 0, then -1 gives 255 and +1 returns
    // to 0. Five codes fill three bytes, hence seven entries.
    const std::vector<int> expected = {0, 64, 128, 0, 255, 0, 0};  // last: the padding nibble 0
    ASSERT_EQ(s.Values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s.Values[i], expected[i]) << i;
}

// The number of samples left is (Length - 1 - position) / step, which is 0 here. The mix is
// prefilled with 5 to show that nothing is added or cleared, and the state must stay as it was at
// the start.
TEST(OneShotVoice, LengthOneEndsAtOnceWithoutSound) {
    const TestSample s = FromCodes({7});
    VoiceState v;
    std::vector<int16_t> mix(8, 5);
    EXPECT_TRUE(MixOneShotVoice(v, s.View(), One, 15, mix.data(), 8));
    EXPECT_EQ(mix, std::vector<int16_t>(8, 5));
    EXPECT_EQ(v, VoiceState{});
}

// A one-shot voice steps first and adds afterwards, so position 0 is not heard and the first sum
// already holds code 0. (10 - 1 - 0) / 1.0 gives nine samples, and the rest of the mix is left
// alone.
TEST(OneShotVoice, LengthTenAtStepOnePlaysNineSamples) {
    const TestSample s = FromCodes({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    VoiceState v;
    std::vector<int16_t> mix(20, 0);
    EXPECT_TRUE(MixOneShotVoice(v, s.View(), One, UnitGain, mix.data(), 20));
    const std::vector<int16_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mix, expected) << "positions 1 to 9, then nothing";
    EXPECT_EQ(v.PlayPosition, 9u * One);
    EXPECT_EQ(v.DecoderPosition, 9);
    EXPECT_EQ(v.RunningValue, 9);
}

TEST(OneShotVoice, EndingExactlyAtTheChunkEndStillEnds) {
    const TestSample s = FromCodes(std::vector<uint8_t>(10, 1));
    VoiceState v;
    std::vector<int16_t> mix(9, 0);
    // Nine samples remain and nine are asked for, so the end is reported by this call and not by a
    // later empty one.
    EXPECT_TRUE(MixOneShotVoice(v, s.View(), One, UnitGain, mix.data(), 9)) << "K = N";
    VoiceState w;
    std::vector<int16_t> longer(8, 0);
    // Eight of the nine are played here, which leaves the voice at position 8; the next call finds
    // (10 - 1 - 8) = 1 sample left and ends.
    EXPECT_FALSE(MixOneShotVoice(w, s.View(), One, UnitGain, longer.data(), 8)) << "K > N";
    EXPECT_TRUE(MixOneShotVoice(w, s.View(), One, UnitGain, longer.data(), 8)) << "the last one";
}

// Both cases return before touching the state, so one v serves for the two calls. A step of 0 has
// to be caught before the samples left are worked out, since that divides by the step.
TEST(OneShotVoice, EmptySampleOrZeroStepStaysActiveAndSilent) {
    const TestSample empty = FromCodes({});
    const TestSample some = FromCodes({1, 1, 1});
    VoiceState v;
    std::vector<int16_t> mix(4, 0);
    EXPECT_FALSE(MixOneShotVoice(v, empty.View(), One, 15, mix.data(), 4));
    EXPECT_FALSE(MixOneShotVoice(v, some.View(), 0, 15, mix.data(), 4));
    EXPECT_EQ(mix, std::vector<int16_t>(4, 0));
    EXPECT_EQ(v, VoiceState{});
}

TEST(OneShotVoice, ZeroLengthChunkChangesNothing) {
    const TestSample s = FromCodes(std::vector<uint8_t>(10, 1));
    VoiceState v;
    // The decoder stays at 0 while the position is past 3, so a call that brought the decoder up
    // to date without playing anything would be seen in the comparison.
    v.PlayPosition = 3 * One + 0x1234;
    const VoiceState before = v;
    int16_t cell = 77;
    EXPECT_FALSE(MixOneShotVoice(v, s.View(), One, 15, &cell, 0));
    EXPECT_EQ(v, before);
    EXPECT_EQ(cell, 77);
}

TEST(OneShotVoice, HalfSpeedRepeatsEachValueTwice) {
    const TestSample s = FromCodes(std::vector<uint8_t>(8, 1));
    VoiceState v;
    std::vector<int16_t> mix(8, 0);
    MixOneShotVoice(v, s.View(), 0x8000, UnitGain, mix.data(), 8);
    // The first step ends at 0.5, where no code has been passed and the last contribution is still
    // 0; after that each whole position lasts two samples.
    EXPECT_EQ(mix, (std::vector<int16_t>{0, 1, 1, 2, 2, 3, 3, 4}));
}

TEST(OneShotVoice, EveryCodeOfALargeAdvanceIsApplied) {
    const TestSample s = FromCodes(std::vector<uint8_t>(200, 1));
    VoiceState v;
    std::vector<int16_t> mix(13, 0);
    // 199 / 15 gives 13 samples, exactly the count asked for, so the voice ends. The running value
    // wraps on the way: after nine steps it is 135, heard as -121.
    EXPECT_TRUE(MixOneShotVoice(v, s.View(), 15 * One, UnitGain, mix.data(), 13));
    for (int j = 0; j < 13; ++j) EXPECT_EQ(mix[j], static_cast<int8_t>(15 * (j + 1))) << j;
}

TEST(OneShotVoice, VolumeIndexZeroFloorsTowardsMinusInfinity) {
    for (const auto& [code, expected] : {std::pair<uint8_t, int16_t>{15, -1}, {1, 0}}) {
        // The extra code 0 makes the length 2. With the tested code alone the voice would end
        // before its first sample.
        const TestSample s = FromCodes({code, 0});
        VoiceState v;
        int16_t cell = 0;
        MixOneShotVoice(v, s.View(), One, 0, &cell, 1);
        // Code 15 is -1 and code 1 is +1, and the gain is 3/16. Rounding towards zero would give 0
        // for both; the floor gives -1 for the first.
        EXPECT_EQ(cell, expected) << "code " << int(code);
    }
}

TEST(LoopedVoice, LoopOfThreeFromZeroRepeatsAtTheWrap) {
    const TestSample s = FromCodes({1, 1, 1, 1}, 0, 0);
    VoiceState v;
    // Positions 0 1 2 | 0 1 2 | 0 1 2 ...: the wrap sample repeats the contribution before
    // it, and after a wrap the loop start's code is already applied.
    const std::vector<int16_t> expected = {0, 1, 2, 2, 2, 3, 3, 2, 3, 3, 2, 3, 3};
    // The wrap comes at position Length - 1 = 3, so four codes make a loop of three positions. At
    // the wrap the running value becomes the loop value plus the start's code, 0 + 1, which is why
    // position 1 gives 1 on the first pass and 2 on later ones.
    EXPECT_EQ(MixLooped(v, s, One, UnitGain, 13), expected);
}

TEST(LoopedVoice, HalfSpeedTakesTheSampleBeforeAdvancing) {
    const TestSample s = FromCodes(std::vector<uint8_t>(20, 1), 0, 0);
    VoiceState v;
    // The looped voice adds before it steps, the reverse of the one-shot voice, so both samples at
    // positions 0 and 0.5 are 0.
    EXPECT_EQ(MixLooped(v, s, 0x8000, UnitGain, 8), (std::vector<int16_t>{0, 0, 1, 1, 2, 2, 3, 3}));
}

TEST(LoopedVoice, NewVolumeIsHeardFromTheNextDecodedCode) {
    const TestSample s = FromCodes(std::vector<uint8_t>(20, 3), 0, 0);  // +4 per code
    VoiceState v;
    // The scaled contribution is kept in the voice and worked out again when a code is decoded.
    // Samples that stay on the same position repeat it, whatever volume the call is given.
    EXPECT_EQ(MixLooped(v, s, 0x4000, UnitGain, 6), (std::vector<int16_t>{0, 0, 0, 0, 4, 4}));
    // Same position for two more samples, then code 2: only then the new gain of 2.
    EXPECT_EQ(MixLooped(v, s, 0x4000, 7, 4), (std::vector<int16_t>{4, 4, 16, 16}));
}

TEST(LoopedVoice, FullVolumeAtTheTopAddsFourThousandSixtyFour) {
    // The first seven codes add up to 127, reached at position 7. The loop starts there on a zero
    // code, and its loop value must also be 127 or the level would jump at the first wrap.
    const TestSample s = FromCodes({7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0}, 7, 127);
    VoiceState v;
    const std::vector<int16_t> mix = MixLooped(v, s, One, 15, 40);
    EXPECT_EQ(mix[7], 4064);
    EXPECT_EQ(mix.back(), 4064) << "the loop holds 127";
}

TEST(LoopedVoice, LoopAtTheLastCodeHoldsInsteadOfStalling) {
    // Length 1 with loop start 0: nothing is ever decoded.
    const TestSample one = FromCodes({7}, 0, 50);
    VoiceState v;
    v.LastContribution = 0;
    // With Length - 1 = 0 every sample wraps. The position after each goes 1.5, 2.0, 1.5, 2.0,
    // 1.5, since the fraction of one half is kept and then carried.
    EXPECT_EQ(MixLooped(v, one, 0x18000, 15, 5), std::vector<int16_t>(5, 0));
    // Each sample wraps back to 0 keeping the fraction, then steps on by 1.5.
    EXPECT_EQ(v.PlayPosition, 0x18000u);
    // A loop starting at Length - 1 plays to Length - 2 and then holds that contribution.
    const TestSample tail = FromCodes({1, 1, 1, 1}, 3, 3);
    VoiceState w;
    // At position 3 the wrap leads back to position 3, which is again at the limit. It is taken
    // once per output sample; repeating it until the position falls below the limit would not end.
    // No code lies between decoder and position afterwards, so the 2 is held.
    EXPECT_EQ(MixLooped(w, tail, One, UnitGain, 8), (std::vector<int16_t>{0, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(MixLooped(w, tail, One, UnitGain, 3), (std::vector<int16_t>{2, 2, 2}));
    EXPECT_EQ(w.DecoderPosition, 3);
}

TEST(LoopedVoice, ZeroLengthChunkChangesNothing) {
    const TestSample s = FromCodes(std::vector<uint8_t>(10, 1), 2, 0);
    VoiceState v;
    v.PlayPosition = 4 * One;
    // One code behind the position, so there is a decode waiting that a call for no samples must
    // not carry out.
    v.DecoderPosition = 3;
    const VoiceState before = v;
    int16_t cell = -3;
    MixLoopedVoice(v, s.View(), One, 9, &cell, 0);
    EXPECT_EQ(v, before);
    EXPECT_EQ(cell, -3);
}

// ---- Against the reference -----------------------------------------------------------

void ExpectSameVoice(const VoiceState& got, const VoiceState& want, const std::string& where) {
    EXPECT_EQ(got.PlayPosition, want.PlayPosition) << where;
    EXPECT_EQ(got.DecoderPosition, want.DecoderPosition) << where;
    EXPECT_EQ(got.DataIndex, want.DataIndex) << where;
    EXPECT_EQ(got.RunningValue, want.RunningValue) << where;
    EXPECT_EQ(got.NibblePending, want.NibblePending) << where;
    // The pending delta has a meaning only while its nibble is still to be applied. Afterwards it
    // is a leftover, and the two mixers may leave different ones.
    if (want.NibblePending) {
        EXPECT_EQ(got.PendingDelta, want.PendingDelta) << where;
    }
    EXPECT_EQ(got.LastContribution, want.LastContribution) << where;
}

// Steps are 16.16 codes per output sample. The kinds are mixed so that slow steps that repeat a
// position, whole steps whose fraction stays put, and steps that skip many codes all come up
// often.
uint32_t RandomStep(std::mt19937& rng) {
    switch (rng() % 6) {
        case 0:
            return (rng() % 4 + 1) * One;  // whole steps
        case 1:
            return rng() % 0x8000 + 1;  // slower than 1/2
        case 2:
            // A step of 0 leaves a looped voice on its position, and a one-shot voice silent but
            // still active.
            return rng() % (3 * One);  // up to 3, may be 0
        case 3:
            return rng() % (16 * One);  // larger advances
        case 4:
            return rng() & 0xFFFFFF;  // anything a pitch entry holds
        default:
            return 0x8000;
    }
}

TestSample RandomSample(std::mt19937& rng, bool looped, uint32_t maxLength) {
    const uint32_t length = 1 + rng() % maxLength;
    std::vector<uint8_t> codes(length);
    for (uint8_t& c : codes) c = static_cast<uint8_t>(rng() % 16);
    if (!looped) return FromCodes(codes);
    // A quarter of the loops start on one of the last two codes, where the wrap leads straight
    // back to the limit or one position before it. The min keeps the start from going below 0 when
    // the length is 1.
    const int start = rng() % 4 == 0
                          ? static_cast<int>(length - 1 - rng() % std::min<uint32_t>(length, 2))
                          : static_cast<int>(rng() % length);
    // The loop value is random, so it need not match what decoding up to the loop start gives, and
    // a wrap may change the level.
    return FromCodes(codes, start, static_cast<uint8_t>(rng()));
}

// Random chunks of one note, from its restart, with the volume changing between chunks.
void CompareNotes(bool looped, uint32_t maxLength, int notes, uint32_t seed) {
    // A fixed seed gives the same notes on each run, so the note and chunk in a failure message
    // can be found again.
    std::mt19937 rng(seed);
    for (int note = 0; note < notes; ++note) {
        const TestSample s = RandomSample(rng, looped, maxLength);
        const uint32_t step = RandomStep(rng);
        VoiceState fast;
        VoiceState slow;
        for (int chunk = 0; chunk < 12; ++chunk) {
            // One chunk in five has 0 to 2 samples, so cuts fall close together as well as far
            // apart.
            const uint32_t count = rng() % 5 == 0 ? rng() % 3 : rng() % 700;
            const auto volume = static_cast<uint8_t>(rng() % 16);
            std::vector<int16_t> mixFast(count);
            // The voices add to what is there. Random 16-bit contents make sums overflow now and
            // then, and both mixers must wrap them alike.
            for (int16_t& m : mixFast) m = static_cast<int16_t>(rng());
            std::vector<int16_t> mixSlow = mixFast;
            const std::string where =
                "note " + std::to_string(note) + " chunk " + std::to_string(chunk) + " length " +
                std::to_string(s.Ref.Length) + " loop " + std::to_string(s.Ref.LoopStart) +
                " step " + std::to_string(step);
            if (looped) {
                MixLoopedVoice(fast, s.View(), step, volume, mixFast.data(), count);
                rule::PlayLooped(slow, s.Ref, step, volume, mixSlow.data(), count);
            } else {
                const bool endedFast =
                    MixOneShotVoice(fast, s.View(), step, volume, mixFast.data(), count);
                const bool endedSlow =
                    rule::PlayOneShot(slow, s.Ref, step, volume, mixSlow.data(), count);
                // The chunks go on after a one-shot note has ended, so the two must also agree on
                // calls made for an ended voice.
                ASSERT_EQ(endedFast, endedSlow) << where;
            }
            ASSERT_EQ(mixFast, mixSlow) << where;
            ExpectSameVoice(fast, slow, where);
            // The state check does not stop the test by itself. Without this return, a state that
            // has gone wrong would be carried into the following chunks and fail them too.
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(VoiceAgainstReference, LoopedNotesOverRandomChunks) {
    CompareNotes(true, 300, 1500, 1);
}
TEST(VoiceAgainstReference, OneShotNotesOverRandomChunks) {
    CompareNotes(false, 3000, 1500, 2);
}
TEST(VoiceAgainstReference, LongSamplesNearThePositionLimit) {
    // 65535 is the largest length the 16-bit field holds.
    CompareNotes(true, 65535, 40, 3);
    CompareNotes(false, 65535, 40, 4);
}

// Loops of a few codes wrap every few output samples; at steps up to 1.0 loops shorter
// than UnrolledLoopCodes are played through an unrolled copy, over chunks longer than one
// pass through it, and longer ones as runs from wrap to wrap; above 1.0 a wrap may skip
// codes, one, two, three or more output samples after the last, and loops shorter than
// ShortLoopCodes take the loop windows. Loop lengths either side of both limits come up
// often. The mixer's own
// tables carry readable padding after the values, which lets every group of output
// samples take the wide form; the tests' tables have none. Above 1.0 the mixer gives a
// voice a loop window table; then whole steps, whose fraction never carries, are tried too.
struct ShortLoopCase {
    const char* Name;
    uint32_t MaxLoopCodes;
    uint32_t MaxStep;
    uint32_t MaxChunk;
    bool Padded;
    bool Windows = false;
};

class ShortLoops : public testing::TestWithParam<ShortLoopCase> {};

TEST_P(ShortLoops, MatchTheReference) {
    const ShortLoopCase& c = GetParam();
    // The seed comes from the case's own limits, so a case plays the same notes alone as in the
    // whole suite.
    std::mt19937 rng(c.MaxLoopCodes * 7 + c.MaxStep + c.MaxChunk + (c.Padded ? 1 : 0));
    // Loop lengths one below, at and one above each limit, as far as the case allows them. The
    // list can be empty, which is checked below before a remainder is taken by its size.
    std::vector<uint32_t> limits;
    for (const uint32_t limit : {ShortLoopCodes, UnrolledLoopCodes})
        for (const uint32_t near : {limit - 1, limit, limit + 1})
            if (near <= c.MaxLoopCodes) limits.push_back(near);
    for (int note = 0; note < 300; ++note) {
        const uint32_t loop = !limits.empty() && rng() % 4 == 0 ? limits[rng() % limits.size()]
                                                                : 1 + rng() % c.MaxLoopCodes;
        const uint32_t before = rng() % 3 == 0 ? 0 : rng() % 200;
        // One code more than the lead-in and the loop, because the wrap comes at Length - 1: a
        // lead-in of 0 and a loop of 3 need four codes.
        std::vector<uint8_t> codes(before + loop + 1);
        for (uint8_t& code : codes) code = static_cast<uint8_t>(rng() % 16);
        // The loop value: the true one, or any, which moves the steady cursor's offset.
        TestSample s = FromCodes(codes, static_cast<int>(before), static_cast<uint8_t>(rng()));
        // This must come before the view is taken, since resizing may move the values and leave
        // the view's pointer dangling.
        if (c.Padded) s.Values.resize(s.Values.size() + 16, 0);
        SampleView view = s.View();
        if (c.Padded) view.RunningValueCount = static_cast<uint32_t>(s.Values.size());
        // From 1 up to and including MaxStep, so a step of 0 does not occur here.
        uint32_t step = 1 + rng() % c.MaxStep;
        // Whole steps up to the case's limit: 1.0 to 6.0 for a limit of 6.0, but just 1.0 for a
        // limit of 1.25.
        if (c.Windows && rng() % 5 == 0) step = (1 + rng() % (c.MaxStep / One)) * One;
        // A new table for each note, kept through its six chunks, so later chunks meet what
        // earlier ones left in it.
        const auto windows = std::make_unique<LoopWindowTable>();
        if (c.Windows) view.LoopWindows = windows.get();
        VoiceState fast;
        VoiceState slow;
        for (int chunk = 0; chunk < 6; ++chunk) {
            const uint32_t count = rng() % c.MaxChunk;
            const auto volume = static_cast<uint8_t>(rng() % 16);
            std::vector<int16_t> mixFast(count);
            for (int16_t& m : mixFast) m = static_cast<int16_t>(rng());
            std::vector<int16_t> mixSlow = mixFast;
            MixLoopedVoice(fast, view, step, volume, mixFast.data(), count);
            rule::PlayLooped(slow, s.Ref, step, volume, mixSlow.data(), count);
            const std::string where = "note " + std::to_string(note) + " chunk " +
                                      std::to_string(chunk) + " loop " + std::to_string(loop) +
                                      " from " + std::to_string(before) + " step " +
                                      std::to_string(step);
            ASSERT_EQ(mixFast, mixSlow) << where;
            ExpectSameVoice(fast, slow, where);
            if (HasFailure()) return;
        }
    }
}

// The two cases that allow loops up to UnrolledLoopCodes + 8 reach all three lengths around that
// limit. The names replace the index in the test's name, so each must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    VoiceAgainstReference, ShortLoops,
    testing::Values(ShortLoopCase{"TinyLoopsSlowSteps", 8, One / 2, 3000, false},
                    ShortLoopCase{"TinyLoopsUpToOne", 8, One, 3000, true},
                    ShortLoopCase{"ShortLoopsLongChunks", 80, One, 6000, true},
                    ShortLoopCase{"ShortLoopsFastSteps", 80, 3 * One, 1500, true},
                    ShortLoopCase{"TinyLoopsFastSteps", 12, 6 * One, 1500, true},
                    ShortLoopCase{"ShortLoopsFastStepsLongChunks", 64, 2 * One, 6000, false},
                    ShortLoopCase{"ShortLoopsUnpadded", 80, One, 1500, false},
                    ShortLoopCase{"TinyLoopsFastStepsWindows", 12, 6 * One, 1500, true, true},
                    ShortLoopCase{"TinyLoopsNearOneWindows", 6, One + One / 4, 1500, false, true},
                    ShortLoopCase{"ShortLoopsFastStepsWindows", 64, 3 * One, 3000, false, true},
                    ShortLoopCase{"LongLoopsUpToOne", UnrolledLoopCodes + 8, One, 6000, true},
                    ShortLoopCase{"LongLoopsFastSteps", 4 * ShortLoopCodes, 3 * One, 3000, true,
                                  true},
                    ShortLoopCase{"LongLoopsUnpadded", UnrolledLoopCodes + 8, One + One / 2,
                                  3000, false}),
    [](const testing::TestParamInfo<ShortLoopCase>& param) { return param.param.Name; });

// A channel keeps one loop window table for all its notes: a note of another sample, loop
// start, loop value or step plays as the rules say, whatever the notes before it left.
TEST(VoiceAgainstReference, OneLoopWindowTableForNotesOfManyLoops) {
    std::mt19937 rng(7);
    std::vector<TestSample> samples;
    for (int n = 0; n < 2; ++n) {
        std::vector<uint8_t> codes(60);
        for (uint8_t& code : codes) code = static_cast<uint8_t>(rng() % 16);
        samples.push_back(FromCodes(codes, 50, static_cast<uint8_t>(rng())));
    }
    // Made once, outside the note loop, so each note after the first finds the table as the notes
    // before it left it.
    const auto windows = std::make_unique<LoopWindowTable>();
    // One step is listed three times, so notes in a row often share it and differ just in sample,
    // loop start or loop value.
    const uint32_t steps[] = {0x1E35A, 0x1E35A, 0x2C000, 0x11111, 0x1E35A};
    for (int note = 0; note < 60; ++note) {
        // A reference, so a changed loop start or loop value stays with the sample for later
        // notes.
        TestSample& s = samples[rng() % 2];
        // Starts from 30 to 57 in 60 codes give loops of 2 to 29 positions, the wrap being at 59.
        s.Ref.LoopStart = static_cast<uint16_t>(30 + rng() % 28);
        if (rng() % 3 == 0) s.Ref.LoopValue = static_cast<uint8_t>(rng());
        SampleView view = s.View();
        view.LoopWindows = windows.get();
        const uint32_t step = steps[rng() % std::size(steps)];
        VoiceState fast;
        VoiceState slow;
        for (int chunk = 0; chunk < 3; ++chunk) {
            // Even the slowest step, a little over 1.06, covers more than 100 codes in 100
            // samples, so the first chunk always gets past the first wrap at 59.
            const uint32_t count = 100 + rng() % 500;
            std::vector<int16_t> mixFast(count, 0);
            std::vector<int16_t> mixSlow(count, 0);
            MixLoopedVoice(fast, view, step, 9, mixFast.data(), count);
            rule::PlayLooped(slow, s.Ref, step, 9, mixSlow.data(), count);
            const std::string where = "note " + std::to_string(note) + " chunk " +
                                      std::to_string(chunk) + " loop " +
                                      std::to_string(s.Ref.LoopStart) + " step " +
                                      std::to_string(step);
            ASSERT_EQ(mixFast, mixSlow) << where;
            ExpectSameVoice(fast, slow, where);
            if (HasFailure()) return;
        }
    }
}

// States that no note reaches by playing (fields set by hand, a decoder ahead of or
// behind the position, a position beyond the sample) still mix exactly as the rules say.
TEST(VoiceAgainstReference, ArbitraryStates) {
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        const bool looped = rng() % 2 == 0;
        const TestSample s = RandomSample(rng, looped, 200);
        VoiceState fast;
        // Positions and decoder positions can lie up to 39 codes past the length.
        const uint32_t span = s.Ref.Length + 40;
        fast.PlayPosition = (rng() % span) << 16 | (rng() & 0xFFFF);
        fast.DecoderPosition = static_cast<uint16_t>(rng() % span);
        // Drawn independently of the decoder position, so the byte to be read next need not be the
        // one that position implies, and may lie past the data.
        fast.DataIndex = static_cast<uint16_t>(rng() % (span / 2 + 2));
        fast.RunningValue = static_cast<int8_t>(rng());
        fast.PendingDelta = static_cast<int8_t>(rng());
        fast.NibblePending = rng() % 2 == 0;
        fast.LastContribution = static_cast<int16_t>(rng());
        if (rng() % 2 == 0) {  // a decoder that matches the position, with any history
            // Two independent draws would seldom be equal, so about half the rounds are made so
            // here.
            fast.DecoderPosition = static_cast<uint16_t>(fast.PlayPosition >> 16);
        }
        // Copied after the last field is set, so both mixers start from the same state, stale
        // delta included.
        VoiceState slow = fast;
        const uint32_t step = RandomStep(rng);
        const auto volume = static_cast<uint8_t>(rng() % 16);
        const uint32_t count = rng() % 400;
        std::vector<int16_t> mixFast(count, 0);
        std::vector<int16_t> mixSlow(count, 0);
        const std::string where = "round " + std::to_string(round);
        if (looped) {
            MixLoopedVoice(fast, s.View(), step, volume, mixFast.data(), count);
            rule::PlayLooped(slow, s.Ref, step, volume, mixSlow.data(), count);
        } else {
            // Each call works on its own state and its own mix, so the order in which the two
            // arguments are evaluated makes no difference.
            ASSERT_EQ(MixOneShotVoice(fast, s.View(), step, volume, mixFast.data(), count),
                      rule::PlayOneShot(slow, s.Ref, step, volume, mixSlow.data(), count))
                << where;
        }
        ASSERT_EQ(mixFast, mixSlow) << where;
        ExpectSameVoice(fast, slow, where);
        if (HasFailure()) return;
    }
}

// Without prepared running values the loops decode code by code; the result is the same.
TEST(VoiceAgainstReference, WithoutRunningValues) {
    std::mt19937 rng(6);
    for (int round = 0; round < 300; ++round) {
        const bool looped = rng() % 2 == 0;
        const TestSample s = RandomSample(rng, looped, 500);
        SampleView bare = s.View();
        // The bytes stay in the view, and the codes have to be decoded from them. The slow player
        // reads the same sample as in the other tests.
        bare.RunningValues = nullptr;
        const uint32_t step = RandomStep(rng);
        VoiceState fast;
        VoiceState slow;
        for (int chunk = 0; chunk < 5; ++chunk) {
            const uint32_t count = rng() % 500;
            std::vector<int16_t> mixFast(count, 0);
            std::vector<int16_t> mixSlow(count, 0);
            if (looped) {
                MixLoopedVoice(fast, bare, step, 9, mixFast.data(), count);
                rule::PlayLooped(slow, s.Ref, step, 9, mixSlow.data(), count);
            } else {
                MixOneShotVoice(fast, bare, step, 9, mixFast.data(), count);
                rule::PlayOneShot(slow, s.Ref, step, 9, mixSlow.data(), count);
            }
            ASSERT_EQ(mixFast, mixSlow) << round;
            // The fields of the nibble decoder, such as the data index and the pending delta, must
            // come out the same here as when the values are looked up.
            ExpectSameVoice(fast, slow, std::to_string(round));
        }
    }
}

}  // namespace
}  // namespace vyx
