// RenderBlock: chunks cut at row boundaries, row steps inside and at the end of a block,
// the first block of a song, rows shorter than a block, and a comparison with a literal
// model of the renderer and with every chunk mixed by a call of its own, over random
// songs, mutes and attenuation settings, and where a one-shot note ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "player/mixer/voice_rule.h"
#include "tests/mixer/song_fixture.h"

namespace vyx {
namespace {

using test::Player;

// Renders songs block by block and checks the output bytes, the row steps and the samples left in
// the heard row. The first tests play songs whose output is known sample by sample, some of them
// setting RowSamplesLeft by hand to place a row's end exactly. The random test runs three
// renderers in step on the same song: RenderBlock, ModelRenderer, and BlockOneCallPerChunk on a
// second player. They must get the same mutes before a block, because a voice's state carries over
// and one difference would spread to later blocks.
constexpr uint32_t One = 0x10000;

// A looped sample whose running value is 16 from position 1 on: +16, then zeros, with a
// loop over the zeros from the loop value 16.
SampleSpec SteadySample() {
    // The loop starts past the only non-zero code, so the +16 is never added twice. One is a step
    // of one code per output sample in 16.16 fixed point.
    return SampleFromCodes({5, 0, 0, 0, 0, 0, 0, 0}, 1, {One});
}

// Output bytes of a steady note at the start setting (shift 1, quarter cut): volume 15
// adds 512 (134), volume 13 adds 256 (131); the first sample of a note adds nothing.
constexpr uint8_t Loud = 134;
// The divisor is 2 to the power of shift + 5, here 64. For Loud, 512 less its quarter is 384, and
// 384 / 64 = 6 gives 134; for Soft, 256 less its quarter is 192, and 192 / 64 = 3 gives 131.
constexpr uint8_t Soft = 131;
constexpr uint8_t Silent = 128;

// positions x rows of rowDuration, every row a new steady note on channel 0 with the
// volumes 15 and 13 in turn.
SongBuilder AlternatingSong(uint16_t rowDuration, int rows, int positions) {
    SongBuilder b;
    b.AddSample(SteadySample());
    PatternSpec p;
    p.RowDuration = rowDuration;
    for (int r = 0; r < rows; ++r) {
        BuiltRow row{};
        // A new note starts again from running value 0, so the Silent byte marks a row's start in
        // the output and the volume tells neighbouring rows apart.
        row[0] = Cell::Note(1, 0, r % 2 == 0 ? 15 : 13);
        p.Rows.push_back(row);
    }
    const uint16_t id = b.AddPattern(p);
    // With an even number of rows the volumes still alternate where one position follows another
    // or the song loops. AlternatingAt relies on that.
    for (int k = 0; k < positions; ++k) b.Order.push_back(id);
    return b;
}

// The byte the alternating song plays at output sample t, rows of rowSamples each.
uint8_t AlternatingAt(uint32_t t, uint32_t rowSamples) {
    if (t % rowSamples == 0) return Silent;
    return (t / rowSamples) % 2 == 0 ? Loud : Soft;
}

// RowSamplesLeft is 0 before the first block, so a chunk of no samples comes first and row 0 is
// stepped to before any output. That row then fills the whole block and keeps 1878 samples.
TEST(RenderBlock, FirstBlockStepsToTheFirstRowAtOnce) {
    Player player(AlternatingSong(2646, 4, 1), 2);
    EXPECT_EQ(player.Mix.RowSamplesLeft, 0);
    const uint32_t before = player.Seq.HeardRowSerial;
    const std::vector<uint8_t> block = player.Block();
    EXPECT_EQ(player.Seq.HeardRowSerial, before + 1) << "one row step";
    EXPECT_EQ(player.Seq.HeardRowIndex, 0);
    EXPECT_EQ(player.Mix.RowSamplesLeft, 2646 - 768);
    EXPECT_EQ(block[0], Silent);
    for (int t = 1; t < 768; ++t) ASSERT_EQ(block[t], Loud) << t;
}

TEST(RenderBlock, RowsShorterThanABlockAreCutExactly) {
    // Rows of 100 samples in 768-sample blocks, over the pattern's end and the song's loop.
    Player player(AlternatingSong(100, 10, 3), 2);
    const uint32_t start = player.Seq.HeardRowSerial;
    for (uint32_t blockIndex = 0; blockIndex < 8; ++blockIndex) {
        const std::vector<uint8_t> block = player.Block();
        for (uint32_t t = 0; t < 768; ++t) {
            ASSERT_EQ(block[t], AlternatingAt(blockIndex * 768 + t, 100)) << blockIndex << " " << t;
        }
        // Every row that starts at or before the block's end has been stepped to, also
        // one starting exactly at the end.
        const uint32_t end = (blockIndex + 1) * 768;
        // After the first block end is 768: rows 0 to 7 have started, which makes 768 / 100 + 1 =
        // 8 steps, and row 7 has 100 - 68 = 32 samples left.
        EXPECT_EQ(player.Seq.HeardRowSerial - start, end / 100 + 1) << blockIndex;
        EXPECT_EQ(player.Mix.RowSamplesLeft, 100 - end % 100) << blockIndex;
    }
}

// 769 is the smallest count that renders a block without a row step. The next block mixes 1
// sample, steps, and fits seven whole rows of 100 into the other 767, which makes 8 steps.
TEST(RenderBlock, RowLongerThanTheBlockByOneLeavesOneSample) {
    Player player(AlternatingSong(100, 10, 1), 2);
    player.Block();
    player.Mix.RowSamplesLeft = 769;
    const uint32_t serial = player.Seq.HeardRowSerial;
    player.Block();
    EXPECT_EQ(player.Seq.HeardRowSerial, serial);
    EXPECT_EQ(player.Mix.RowSamplesLeft, 1);
    const std::vector<uint8_t> next = player.Block();
    EXPECT_EQ(player.Seq.HeardRowSerial, serial + 8)
        << "the old row's last sample, then rows of 100";
    EXPECT_NE(next[0], Silent);
    EXPECT_EQ(next[1], Silent) << "the next note starts after one sample";
}

// A count equal to the block length is treated as a row that ends, not as one that lasts longer.
// The step falls in this call although no output of the new row follows in it.
TEST(RenderBlock, RowEndingWithTheBlockStepsInsideTheCall) {
    Player player(AlternatingSong(100, 10, 1), 2);
    player.Block();
    player.Mix.RowSamplesLeft = 768;
    const uint32_t serial = player.Seq.HeardRowSerial;
    const std::vector<uint8_t> block = player.Block();
    EXPECT_EQ(player.Seq.HeardRowSerial, serial + 1);
    EXPECT_EQ(player.Mix.RowSamplesLeft, 100) << "the new row is untouched";
    EXPECT_NE(block[767], Silent);
    const std::vector<uint8_t> next = player.Block();
    EXPECT_EQ(next[0], Silent) << "the next block starts with the new row";
    EXPECT_NE(next[1], Silent);
}

// The empty chunk takes one step, then seven rows of 100 take seven more, and the last 68 samples
// come from a row that keeps 32.
TEST(RenderBlock, NoTimeLeftMixesNothingThenSteps) {
    Player player(AlternatingSong(100, 10, 1), 2);
    player.Block();
    player.Mix.RowSamplesLeft = 0;
    const uint32_t serial = player.Seq.HeardRowSerial;
    const std::vector<uint8_t> block = player.Block();
    EXPECT_EQ(player.Seq.HeardRowSerial, serial + 8);
    EXPECT_EQ(block[0], Silent);
    EXPECT_EQ(block[100], Silent);
    EXPECT_EQ(player.Mix.RowSamplesLeft, 32);
}

TEST(RenderBlock, NewRowLongerThanTheRestOfTheBlockCarriesOver) {
    Player player(AlternatingSong(1000, 4, 1), 2);
    player.Block();  // row 0, 232 samples left
    const std::vector<uint8_t> second = player.Block();
    EXPECT_EQ(second[232], Silent) << "row 1 starts after the rest of row 0";
    EXPECT_EQ(second[233], Soft);
    EXPECT_EQ(player.Mix.RowSamplesLeft, 1000 - (768 - 232));
}

// Block and row lengths scale together, so a block takes the same share of a row at each rate: 384
// of 1323, 768 of 2646, 1536 of 5292.
TEST(RenderBlock, EveryMixingRateKeepsTheBlockTime) {
    for (uint8_t factor : {1, 2, 4}) {
        // RowDuration 2646 is 1323, 2646 or 5292 output samples; the note's step scales too.
        Player player(AlternatingSong(2646, 2, 1), factor);
        const std::vector<uint8_t> block = player.Block();
        EXPECT_EQ(block.size(), factor * 384u);
        EXPECT_EQ(player.Mix.RowSamplesLeft, factor * 1323 - factor * 384);
    }
}

// A one-shot moves on before it outputs, so six codes of +1 give the five values 1 to 5. The
// volume change at sample 10 makes the channel active again; the next mixing call finds no codes
// left, adds nothing and clears the flag.
TEST(RenderBlock, OneShotNoteEndsAndAVolumeChangeWakesItOnlyIfCodesRemain) {
    SongBuilder b;
    b.AddSample(SampleFromCodes(std::vector<uint8_t>(6, 1), std::nullopt, {One}));
    PatternSpec p;
    p.RowDuration = 10;
    p.Rows.resize(3);
    p.Rows[0][0] = Cell::Note(1, 0, 5);
    p.Rows[1][0] = Cell::VolumeChange(7);
    b.AddPattern(p);
    b.Order = {0};
    Player player(b, 2);
    player.Mix.AttenuationShift = 0;
    player.Mix.AttenuationQuarterCut = false;
    player.Block();
    // Values 1 to 5 at gain 1 give 128 + 0; the mix is read back instead of the bytes.
    const std::vector<int16_t> mix(player.Mix.MixBuffer.begin(), player.Mix.MixBuffer.begin() + 30);
    // Only 30 samples are compared, because the song is three rows of 10 and strikes its note
    // again at sample 30.
    const std::vector<int16_t> expected = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mix, expected) << "the ended note is woken by the volume change but has nothing left";
    // 768 = 25 x 30 + 18, so the block ends in the volume change's row, where the voice has been
    // woken and has ended again.
    EXPECT_FALSE(player.Mix.ChannelActive[0]);
}

// The block renderer with one MixChannels call per chunk, through the mixer's own parts:
// what RenderBlock does with its queued voices must not be told apart from it.
void BlockOneCallPerChunk(Mixer& mix, Sequencer& seq) {
    // These start at zero for each block, because MixChannels adds to the buffer and the byte
    // count and moves MixOffset on.
    mix.SampleBytesPerBlock = 0;
    std::fill(mix.MixBuffer.begin(), mix.MixBuffer.end(), 0);
    mix.MixOffset = 0;
    uint16_t remaining = mix.BlockLength;
    if (mix.RowSamplesLeft > mix.BlockLength) {
        mix.ChunkLength = mix.BlockLength;
        mix.MixChannels();
        mix.RowSamplesLeft = static_cast<uint16_t>(mix.RowSamplesLeft - mix.BlockLength);
        return;
    }
    // Equality counts, so a row that ends on the block's last sample is still stepped here. The
    // test above must therefore stay strictly greater.
    while (remaining >= mix.RowSamplesLeft) {
        mix.ChunkLength = mix.RowSamplesLeft;
        mix.MixChannels();
        remaining = static_cast<uint16_t>(remaining - mix.ChunkLength);
        // Past the pattern's last row the position has to move on first, so that DecodeRow finds a
        // row to decode.
        if (seq.RowCounter == seq.LastRowIndex + 1u) seq.AdvancePosition();
        seq.DecodeRow();
        // At least 1, so that each later pass uses up some of remaining and the loop ends.
        mix.RowSamplesLeft = std::max<uint16_t>(seq.SnapshotRing[PlaybackSlot].RowSamples, 1);
        for (int c = 0; c < ChannelCount; ++c) {
            const ChannelEvent& e = seq.RowRing[PlaybackSlot][c];
            // A channel without an event keeps its flag: a held note sounds on and an ended
            // one-shot stays ended. An event with sample 0 turns the channel off.
            if (e.HasEvent) mix.ChannelActive[c] = e.Sample != 0;
        }
    }
    // The loop stops with remaining below RowSamplesLeft, so this subtraction leaves the row at
    // least 1 sample.
    if (remaining != 0) {
        mix.ChunkLength = remaining;
        mix.MixChannels();
        mix.RowSamplesLeft = static_cast<uint16_t>(mix.RowSamplesLeft - remaining);
    }
}

// Everything the mixer keeps and shows, after a block rendered both ways.
void ExpectSameMixers(const Mixer& a, const Mixer& b, const std::string& where) {
    // The 16-bit sums are compared, not output bytes, because rounding and clamping can hide a
    // small difference.
    ASSERT_EQ(a.MixBuffer, b.MixBuffer) << where;
    ASSERT_EQ(a.VoiceStates, b.VoiceStates) << where;
    ASSERT_EQ(a.ChannelActive, b.ChannelActive) << where;
    EXPECT_EQ(a.SampleVolumeNow, b.SampleVolumeNow) << where;
    EXPECT_EQ(a.SamplePositionNow, b.SamplePositionNow) << where;
    EXPECT_EQ(a.SampleVoiceCount, b.SampleVoiceCount) << where;
    EXPECT_EQ(a.ChannelSampleNow, b.ChannelSampleNow) << where;
    EXPECT_EQ(a.ChannelVolumeNow, b.ChannelVolumeNow) << where;
    EXPECT_EQ(a.SampleRateHz, b.SampleRateHz) << where;
    EXPECT_EQ(a.SampleRateKHz, b.SampleRateKHz) << where;
    ASSERT_EQ(a.SampleBytesPerBlock, b.SampleBytesPerBlock) << where;
    ASSERT_EQ(a.RowSamplesLeft, b.RowSamplesLeft) << where;
}

// ---- Against a literal model ---------------------------------------------------------

// The renderer as its rules read, on the reference voices and a sequencer of its own.
class ModelRenderer final : public VoiceControl {
  public:
    // The sequencer gets this object as its VoiceControl, so note starts reach Voices and Looped
    // here. The running value starts at -128, as AllocateMixer leaves it, which keeps channels
    // that have not played yet equal to the mixer's.
    ModelRenderer(const SongBuilder& builder, uint8_t factor)
        : Song(test::LoadBuilt(builder, factor)), Seq(*Song, this) {
        Seq.EnterPattern(1);
        Seq.DecodeAhead(PlaybackSlot);
        BlockLength = static_cast<uint16_t>(factor * 384);
        for (VoiceState& v : Voices) v.RunningValue = -128;
        Enabled.fill(true);
    }
    void RestartVoice(int c) override { Voices[c] = VoiceState{}; }
    void SetChannelLooped(int c, bool looped) override { Looped[c] = looped; }

    // A muted or inactive channel is skipped whole, so its voice keeps its position. Step and
    // volume are read from the heard row for each chunk, which lets a volume change act without a
    // restart. When PlayOneShot returns true the voice has ended, and the channel stays off until
    // an event turns it on.
    void MixChunk(uint32_t offset, uint32_t n) {
        for (int c = 0; c < 16; ++c) {
            if (!Active[c] || !Enabled[c]) continue;
            const ChannelEvent& e = Seq.RowRing[PlaybackSlot][c];
            rule::Sample s;
            s.Data = Song->SampleData[e.Sample];
            s.Length = Song->SampleTable[e.Sample].Length;
            s.LoopStart = Song->SampleTable[e.Sample].LoopStart;
            s.LoopValue = Song->SampleTable[e.Sample].LoopValue;
            if (Looped[c]) {
                rule::PlayLooped(Voices[c], s, e.PitchStep, e.Volume, Mix.data() + offset, n);
            } else if (rule::PlayOneShot(Voices[c], s, e.PitchStep, e.Volume,
                                              Mix.data() + offset, n)) {
                Active[c] = false;
            }
        }
    }

    std::vector<uint8_t> Block() {
        Mix.assign(BlockLength, 0);
        uint32_t offset = 0;
        uint32_t remaining = BlockLength;
        if (RowLeft > BlockLength) {
            MixChunk(0, BlockLength);
            RowLeft -= BlockLength;
        } else {
            while (remaining >= RowLeft) {
                MixChunk(offset, RowLeft);
                offset += RowLeft;
                remaining -= RowLeft;
                if (Seq.RowCounter == Seq.LastRowIndex + 1u) Seq.AdvancePosition();
                Seq.DecodeRow();
                RowLeft = Seq.SnapshotRing[PlaybackSlot].RowSamples;
                for (int c = 0; c < 16; ++c) {
                    const ChannelEvent& e = Seq.RowRing[PlaybackSlot][c];
                    if (e.HasEvent) Active[c] = e.Sample != 0;
                }
            }
            if (remaining > 0) {
                MixChunk(offset, remaining);
                RowLeft -= remaining;
            }
        }
        std::vector<uint8_t> out(BlockLength);
        for (uint32_t k = 0; k < BlockLength; ++k) {
            // Floor rounds negative sums down, not towards zero. With the cut, -1 becomes -1 + 1 =
            // 0 and gives 128; without it, at shift 1, -1 / 64 rounds down to -1 and gives 127.
            // The clamp keeps loud sums within a byte.
            int m = Mix[k];
            if (Cut) m -= static_cast<int>(std::floor(m / 4.0));
            const int y = static_cast<int>(std::floor(m / std::pow(2.0, Shift + 5))) + 128;
            out[k] = static_cast<uint8_t>(std::clamp(y, 0, 255));
        }
        return out;
    }

    // Must stay declared before Seq, which is built from it.
    std::unique_ptr<SongStore> Song;
    Sequencer Seq;
    uint16_t BlockLength = 0;
    uint32_t RowLeft = 0;
    std::vector<int16_t> Mix;
    std::array<VoiceState, 16> Voices{};
    std::array<bool, 16> Active{}, Looped{}, Enabled{};
    int Shift = 1;
    bool Cut = true;
};

SongBuilder RandomSong(std::mt19937& rng) {
    SongBuilder b;
    const int samples = 1 + rng() % 6;
    for (int n = 0; n < samples; ++n) {
        std::vector<uint8_t> codes(1 + rng() % (rng() % 3 == 0 ? 3000 : 60));
        for (uint8_t& c : codes) c = static_cast<uint8_t>(rng() % 16);
        std::optional<uint16_t> loop;
        if (rng() % 2 == 0) loop = static_cast<uint16_t>(rng() % codes.size());
        std::vector<uint32_t> pitches(1 + rng() % 4);
        // One step in four is drawn from 0 up to just under 8 codes per output sample, so a voice
        // may stand still or skip codes; the others go up to 2.
        for (uint32_t& p : pitches) p = rng() % 4 == 0 ? rng() % (8 * One) : rng() % (2 * One) + 1;
        SampleSpec sample = SampleFromCodes(codes, loop, pitches);
        // Such a loop value need not fit the codes, so the running value may jump when the loop
        // comes round.
        if (loop && rng() % 2 == 0) sample.LoopValue = static_cast<uint8_t>(rng());
        b.AddSample(sample);
    }
    // 768 lasts one block at each rate, as 768 x factor / 2 = 384 x factor. 767 and 769 lie on
    // either side of it, 384 is half a block and 1536 is two.
    const uint16_t durations[] = {1, 3, 50, 200, 383, 384, 385, 767, 768, 769, 1536, 2646, 7000};
    const int patterns = 1 + rng() % 3;
    const int channels = 1 + rng() % 16;
    for (int k = 0; k < patterns; ++k) {
        PatternSpec p;
        p.RowDuration = durations[rng() % std::size(durations)];
        p.Rows.resize(1 + rng() % 24);
        for (BuiltRow& row : p.Rows) {
            for (int c = 0; c < channels; ++c) {
                switch (rng() % 8) {
                    case 0:
                    case 1: {
                        const auto n = static_cast<uint8_t>(1 + rng() % samples);
                        // Cells count samples from 1, the builder's list from 0; the pitch must be
                        // one this sample has.
                        const auto pitch =
                            static_cast<uint8_t>(rng() % b.Samples[n - 1].Pitches.size());
                        row[c] = Cell::Note(n, pitch, static_cast<uint8_t>(rng() % 16));
                        break;
                    }
                    case 2:
                        row[c] = Cell::VolumeChange(static_cast<uint8_t>(rng() % 16));
                        break;
                    case 3:
                        if (rng() % 4 == 0) row[c] = Cell::Off();
                        break;
                    default:
                        break;
                }
            }
        }
        b.AddPattern(p);
    }
    const int positions = 1 + rng() % 4;
    for (int k = 0; k < positions; ++k) b.Order.push_back(static_cast<uint16_t>(rng() % patterns));
    return b;
}

TEST(RenderBlockAgainstModel, RandomSongsMutesAndSettings) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const SongBuilder builder = RandomSong(rng);
        const uint8_t factor = static_cast<uint8_t>(1u << (rng() % 3));
        Player player(builder, factor);
        ModelRenderer model(builder, factor);
        Player chunked(builder, factor);
        for (int blockIndex = 0; blockIndex < 40; ++blockIndex) {
            if (rng() % 6 == 0) {
                const int c = rng() % 16;
                player.Mix.ChannelEnabled[c] = !player.Mix.ChannelEnabled[c];
                model.Enabled[c] = player.Mix.ChannelEnabled[c];
                chunked.Mix.ChannelEnabled[c] = player.Mix.ChannelEnabled[c];
            }
            // The chunked player keeps its start setting: attenuation acts on the bytes made from
            // the mix, and that player is compared by its mix.
            if (rng() % 8 == 0) {
                model.Shift = static_cast<int>(rng() % 3);
                model.Cut = rng() % 2 == 0;
                player.Mix.AttenuationShift = static_cast<uint8_t>(model.Shift);
                player.Mix.AttenuationQuarterCut = model.Cut;
            }
            const std::vector<uint8_t> got = player.Block();
            const std::vector<uint8_t> want = model.Block();
            ASSERT_EQ(got, want) << "round " << round << " block " << blockIndex;
            ASSERT_EQ(player.Mix.MixBuffer, model.Mix)
                << "round " << round << " block " << blockIndex;
            // A voice that is one step out can give the same mix for a while, so positions and
            // running values are compared too.
            for (int c = 0; c < 16; ++c) {
                ASSERT_EQ(player.Mix.ChannelActive[c], model.Active[c])
                    << round << " " << blockIndex << " " << c;
                ASSERT_EQ(player.Mix.VoiceStates[c].PlayPosition, model.Voices[c].PlayPosition)
                    << round << " " << c;
                ASSERT_EQ(player.Mix.VoiceStates[c].RunningValue, model.Voices[c].RunningValue)
                    << round << " " << c;
            }
            ASSERT_EQ(player.Mix.RowSamplesLeft, model.RowLeft);
            BlockOneCallPerChunk(chunked.Mix, chunked.Seq);
            ExpectSameMixers(
                player.Mix, chunked.Mix,
                "round " + std::to_string(round) + " block " + std::to_string(blockIndex));
        }
    }
}

// A one-shot voice asks at every call whether it ends within it, from its position
// without the fraction, so where it ends depends on how the block is cut. Short rows with
// no events cut a note's blocks into many chunks; the steps have fractions that the
// calls drop differently.
TEST(RenderBlock, QueuedOneShotEndsWhereOneCallPerChunkEndsIt) {
    // At factor 2 and a row duration of 1, the 64 rows last 64 samples and the note starts 48
    // times in the four blocks of 768; with 50 they last 3200 samples and it starts once.
    for (const uint16_t codes : {3, 10, 41}) {
        for (const uint16_t rowDuration : {1, 3, 7, 50}) {
            // The steps are 3/4, just over 1/2, just under 1/3, just under 1, about 1.78 and just
            // over 2 2/3 codes per output sample.
            for (const uint32_t step :
                 {0x0C000u, 0x08001u, 0x05555u, 0x0FFFFu, 0x1C71Cu, 0x2AAABu}) {
                SongBuilder b;
                b.AddSample(SampleFromCodes(std::vector<uint8_t>(codes, 3), std::nullopt, {step}));
                PatternSpec p;
                p.RowDuration = rowDuration;
                p.Rows.resize(64);
                p.Rows[1][0] = Cell::Note(1, 0, 15);
                b.AddPattern(p);
                b.Order = {0};
                for (const uint8_t factor : {1, 2, 4}) {
                    Player queued(b, factor);
                    Player chunked(b, factor);
                    for (int block = 0; block < 4; ++block) {
                        queued.Mix.RenderBlock();
                        BlockOneCallPerChunk(chunked.Mix, chunked.Seq);
                        ExpectSameMixers(queued.Mix, chunked.Mix,
                                         "codes " + std::to_string(codes) + " row " +
                                             std::to_string(rowDuration) + " step " +
                                             std::to_string(step) + " factor " +
                                             std::to_string(factor) + " block " +
                                             std::to_string(block));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vyx
