// The song builder on its own: file layout byte by byte, pattern bits against
// hand-worked examples, the choices it makes for palettes and row flags, its refusals,
// and the delta encoder.
#include "authoring/song_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace vyx {
namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Reads pattern stream fields least significant bit first, independently of the builder.
struct Bits {
    const std::vector<uint8_t>& Data;
    size_t Pos;
    unsigned Take(unsigned n) {
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++Pos) v |= ((Data[Pos / 8] >> (Pos % 8)) & 1u) << i;
        return v;
    }
};

std::array<uint8_t, 64> Counts(std::initializer_list<uint8_t> perSample) {
    std::array<uint8_t, 64> c{};
    size_t s = 1;
    for (uint8_t n : perSample) c[s++] = n;
    return c;
}

TEST(SongBuilderPattern, OneRowPatternMatchesHandWorkedBytes) {
    PatternSpec p;
    p.Rows.resize(1);
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    EXPECT_EQ(EncodePattern(p, 1, Counts({1})),
              (std::vector<uint8_t>{0x00, 0x56, 0x0A, 0x01, 0x00, 0xE0, 0x31}));
}

TEST(SongBuilderPattern, RowBitsOfSampleTwoPitchThree) {
    PatternSpec p;
    p.Rows.resize(1);
    p.Rows[0][0] = Cell::Note(2, 3, 9);
    const auto bytes = EncodePattern(p, 3, Counts({1, 4, 1}));
    Bits r{bytes, 40};
    EXPECT_EQ(r.Take(1), 0u);  // no sample palette
    EXPECT_EQ(r.Take(4), 0u);  // one volume entry
    EXPECT_EQ(r.Take(4), 9u);
    EXPECT_EQ(r.Take(3), 0u);  // switches and row flags off
    EXPECT_EQ(r.Take(5), 0x1Du);
    EXPECT_EQ(bytes.size(), 5u + 3u);
}

TEST(SongBuilderPattern, AutomaticSamplePaletteOnlyWhenItSavesBits) {
    // 63 samples: a sample field is 6 bits. Eight notes of two samples cost 48 bits
    // plainly, and 6 + 12 + 8 = 26 bits with a two-entry palette.
    PatternSpec many;
    many.Rows.resize(8);
    for (int i = 0; i < 8; ++i) many.Rows[i][0] = Cell::Note(i % 2 ? 40 : 7, 0, 15);
    std::array<uint8_t, 64> ones{};
    ones.fill(1);
    auto bytes = EncodePattern(many, 63, ones);
    Bits r{bytes, 40};
    ASSERT_EQ(r.Take(1), 1u);
    EXPECT_EQ(r.Take(6), 1u);  // size minus 1
    EXPECT_EQ(r.Take(6), 7u);
    EXPECT_EQ(r.Take(6), 40u);

    // One note: the palette would cost more than it saves.
    PatternSpec one;
    one.Rows.resize(1);
    one.Rows[0][0] = Cell::Note(7, 0, 15);
    bytes = EncodePattern(one, 63, ones);
    EXPECT_EQ((Bits{bytes, 40}.Take(1)), 0u);

    // Forced on, with an explicit entry list that includes a note off.
    one.Channels[0].SamplePalette = Choice::On;
    one.Channels[0].SamplePaletteEntries = {0, 7};
    bytes = EncodePattern(one, 63, ones);
    Bits f{bytes, 40};
    EXPECT_EQ(f.Take(1), 1u);
    EXPECT_EQ(f.Take(6), 1u);
    EXPECT_EQ(f.Take(6), 0u);
    EXPECT_EQ(f.Take(6), 7u);
    f.Take(4 + 4 + 3);
    EXPECT_EQ(f.Take(1), 1u);  // channel flag
    EXPECT_EQ(f.Take(1), 1u);  // palette index 1 = sample 7
}

TEST(SongBuilderPattern, RowFlagsWhenEmptyRowsSaveBits) {
    struct Case {
        int channels;
        int emptyRows;
        Choice choice;
        bool expectFlags;
    };
    const Case cases[] = {
        {1, 3, Choice::Auto, false},  // 4 rows, 3 empty on one channel: 3 bits saved, 4 spent
        {2, 3, Choice::Auto, true},   // 6 bits saved, 4 spent
        {2, 3, Choice::Off, false},
        {1, 0, Choice::On, true},
    };
    for (const Case& c : cases) {
        PatternSpec p;
        p.Rows.resize(4);
        p.EmptyRows = c.choice;
        for (int row = c.emptyRows; row < 4; ++row)
            for (int ch = 0; ch < c.channels; ++ch) p.Rows[row][ch] = Cell::Note(1, 0, 15);
        p.ChannelMask = uint16_t((1u << c.channels) - 1);
        for (auto& setup : p.Channels) setup.SamplePalette = Choice::Off;
        const auto bytes = EncodePattern(p, 1, Counts({1}));
        // Each channel's setup is 11 bits; the row-flag switch follows.
        Bits r{bytes, 40 + 11u * c.channels};
        EXPECT_EQ(r.Take(1), c.expectFlags ? 1u : 0u) << c.channels << " " << c.emptyRows;
    }
}

TEST(SongBuilderPattern, HeaderFieldsAndRawStream) {
    PatternSpec p;
    p.Rows.resize(3);
    p.RowDuration = 0;
    p.ChannelMask = 0x8001;
    p.LastRowIndex = 200;
    p.RawStream = std::vector<uint8_t>{0xAB, 0xCD};
    EXPECT_EQ(EncodePattern(p, 5, Counts({})), (std::vector<uint8_t>{200, 0, 0, 0x01, 0x80, 0xAB, 0xCD}));
}

TEST(SongBuilderPattern, RefusesWhatTheGrammarCannotSay) {
    auto encode = [](PatternSpec p) { return EncodePattern(p, 2, Counts({1, 1})); };
    PatternSpec base;
    base.Rows.resize(1);

    PatternSpec volumeOnlyForcedOff = base;
    volumeOnlyForcedOff.Rows[0][0] = Cell::VolumeChange(4);
    volumeOnlyForcedOff.Channels[0].VolumeOnly = Choice::Off;
    EXPECT_THROW(encode(volumeOnlyForcedOff), std::invalid_argument);

    PatternSpec repeatForcedOff = base;
    repeatForcedOff.Rows[0][0] = Cell::Repeat(4);
    repeatForcedOff.Channels[0].RepeatNote = Choice::Off;
    EXPECT_THROW(encode(repeatForcedOff), std::invalid_argument);

    PatternSpec notInPalette = base;
    notInPalette.Rows[0][0] = Cell::Note(2, 0, 4);
    notInPalette.Channels[0].SamplePalette = Choice::On;
    notInPalette.Channels[0].SamplePaletteEntries = {1};
    EXPECT_THROW(encode(notInPalette), std::invalid_argument);

    PatternSpec sampleTooWide = base;
    sampleTooWide.Rows[0][0] = Cell::Note(4, 0, 4);  // the field is 2 bits wide
    EXPECT_THROW(encode(sampleTooWide), std::invalid_argument);

    PatternSpec loudVolume = base;
    loudVolume.Rows[0][0] = Cell::Note(1, 0, 16);
    EXPECT_THROW(encode(loudVolume), std::invalid_argument);

    PatternSpec outsideMask = base;
    outsideMask.Rows[0][3] = Cell::Note(1, 0, 4);
    outsideMask.ChannelMask = 1;
    EXPECT_THROW(encode(outsideMask), std::invalid_argument);

    PatternSpec tooLong;
    tooLong.Rows.resize(257);
    EXPECT_THROW(encode(tooLong), std::invalid_argument);
    EXPECT_THROW(encode(PatternSpec{}), std::invalid_argument);
}

// A song with every section present, checked at the offsets the format fixes.
TEST(SongBuilderFile, SectionsLieWhereTheHeaderSays) {
    SongBuilder song;
    song.Title = "Title";
    song.Composer = "Someone";
    song.Year = 1996;
    song.Month = 5;
    song.Day = 17;
    song.Message.Line("hi").Empty();
    song.AddSample(SampleFromCodes({1, 2, 3, 4, 5}, 2, {0x018000, 0x020000}));  // 5 codes: 3 bytes
    song.AddSample(SampleFromCodes({}, std::nullopt, {}));
    PatternSpec a, b;
    a.Rows.resize(1);
    a.Rows[0][0] = Cell::Note(1, 1, 15);
    b.Rows.resize(2);
    b.Rows[1][2] = Cell::Off();
    const uint16_t ida = song.AddPattern(a), idb = song.AddPattern(b);
    song.Placement = {idb, ida};  // laid out out of play order
    song.Play({ida, idb, ida});   // pattern a shared by positions 1 and 3
    song.LoopStartPosition = 2;

    const auto f = song.Bytes();
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "VYXK");
    EXPECT_EQ(f[4], 4);
    EXPECT_EQ(std::string(f.begin() + 5, f.begin() + 10), "Title");
    EXPECT_EQ(f[10], 0);
    EXPECT_EQ(f[34], 0);
    EXPECT_EQ(std::string(f.begin() + 35, f.begin() + 42), "Someone");
    EXPECT_EQ(U16(f, 55), 1996);
    EXPECT_EQ(f[57], 5);
    EXPECT_EQ(f[58], 17);
    EXPECT_EQ(f[59], 2);        // samples
    EXPECT_EQ(U16(f, 60), 3);   // positions
    EXPECT_EQ(U16(f, 62), 2);   // loop start
    EXPECT_EQ(U16(f, 64), 3);   // loop end defaults to the last position
    const uint16_t patternBytes = U16(f, 66);
    EXPECT_EQ(U16(f, 68), 5);   // message: count, 2 "hi", 0

    size_t at = 70;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 5), (std::vector<uint8_t>{2, 2, 'h', 'i', 0}));
    at += 5;
    // Sample 1: length 5, loop start 2, loop value 1 + 2 = 3; sample 2 empty and one-shot.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 12),
              (std::vector<uint8_t>{5, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    at += 12;
    EXPECT_EQ(f[at], 2);
    EXPECT_EQ(f[at + 1], 0);
    at += 2;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 6),
              (std::vector<uint8_t>{0x01, 0x00, 0x80, 0x02, 0x00, 0x00}));
    at += 6;
    // Pattern b lies first; a follows it.
    const uint16_t offsetA = song.PatternOffsets()[ida];
    EXPECT_EQ(song.PatternOffsets()[idb], 0);
    EXPECT_GT(offsetA, 0);
    EXPECT_EQ(U16(f, at), offsetA);
    EXPECT_EQ(U16(f, at + 2), 0);
    EXPECT_EQ(U16(f, at + 4), offsetA);
    at += 6;
    EXPECT_EQ(f[at + offsetA], 0);       // a: one row
    EXPECT_EQ(f[at], 1);                 // b: two rows
    EXPECT_EQ(U16(f, at + 3), 0x0004);   // b's channel mask: channel 2 only
    at += patternBytes;
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.end()), (std::vector<uint8_t>{0x12, 0x34, 0x50}));
}

TEST(SongBuilderFile, RawValuesAreWrittenAsGiven) {
    SongBuilder song;
    song.Magic = {'V', 'Y', 'X', 'J'};
    song.Version = 3;
    song.Title = std::string(30, 'T');
    song.SampleCountField = 64;
    song.PositionCountField = 0;
    song.PatternDataSizeField = 999;
    song.MessageSizeField = 7;
    song.LoopStartPosition = 0;
    song.LoopEndPosition = 500;
    song.OrderTableField = std::vector<uint16_t>{0x1234};
    song.Trailing = {9, 9};
    SampleSpec s = SampleFromCodes({1, 2, 3, 4});
    s.Length = 7;
    s.LoopStart = 1;
    s.LoopValue = 0x77;
    s.Spare = 0x55;
    s.PitchCount = 9;
    song.AddSample(s);
    const auto f = song.Bytes();
    EXPECT_EQ(f[3], 'J');
    EXPECT_EQ(f[4], 3);
    EXPECT_EQ(f[34], 'T');
    EXPECT_EQ(f[59], 64);
    EXPECT_EQ(U16(f, 60), 0);
    EXPECT_EQ(U16(f, 62), 0);
    EXPECT_EQ(U16(f, 64), 500);
    EXPECT_EQ(U16(f, 66), 999);
    EXPECT_EQ(U16(f, 68), 7);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 70, f.begin() + 76), (std::vector<uint8_t>{7, 0, 1, 0, 0x77, 0x55}));
    EXPECT_EQ(f[76], 9);                 // pitch count as given
    EXPECT_EQ(U16(f, 77), 0x1234);       // order table; no pattern data
    // Length 7 asks for 4 data bytes: the codes, then zero padding.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 79, f.end()), (std::vector<uint8_t>{0x12, 0x34, 0, 0, 9, 9}));

    song.CutAt = 69;
    EXPECT_EQ(song.Bytes().size(), 69u);
    song.Title = std::string(31, 'T');
    EXPECT_THROW(song.Bytes(), std::invalid_argument);
}

TEST(SongBuilderMessage, RecordsOfEveryKind) {
    MessageSpec m;
    m.Line("ab").Empty().TwoByteEmpty(0x41, 0x99).Skipped({3, 'x', 'y', 'z'}).Raw({0x7F, 1});
    EXPECT_EQ(m.Block(), (std::vector<uint8_t>{5, 2, 'a', 'b', 0, 0x41, 0x99, 0x80, 3, 'x', 'y', 'z', 0x7F, 1}));
    m.LineCount = 2;
    EXPECT_EQ(m.Block()[0], 2);
    EXPECT_TRUE(MessageSpec{}.Block().empty());
    EXPECT_THROW(MessageSpec{}.Line(std::string(64, 'x')), std::invalid_argument);
    EXPECT_THROW(MessageSpec{}.TwoByteEmpty(0x80), std::invalid_argument);
    MessageSpec raw;
    raw.RawBlock = std::vector<uint8_t>{1, 2, 3};
    EXPECT_EQ(raw.Block(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SongBuilderWave, RepresentableWaveIsReproducedExactly) {
    std::mt19937 random(7);
    std::vector<uint8_t> codes(5000);
    for (auto& c : codes) c = uint8_t(random() % 16);
    const std::vector<int8_t> wave = DecodeCodes(codes);
    EXPECT_EQ(EncodeWave(wave), codes);
}

TEST(SongBuilderWave, DecodingAddsDeltasModulo256) {
    // +64 on 100 wraps to -92; -128 on -1 wraps to 127.
    EXPECT_EQ(DecodeCodes({7, 5, 4, 2, 1, 1, 1, 7}),
              (std::vector<int8_t>{64, 80, 88, 90, 91, 92, 93, -99}));
    EXPECT_EQ(DecodeCodes({15, 8}), (std::vector<int8_t>{-1, 127}));
}

TEST(SongBuilderWave, EachCodeIsTheNearestTheTableAllows) {
    std::vector<int8_t> wave;
    for (int i = 0; i < 2000; ++i)
        wave.push_back(int8_t(std::lround(90 * std::sin(i * 0.11) + 30 * std::sin(i * 0.73))));
    const auto codes = EncodeWave(wave);
    const auto decoded = DecodeCodes(codes);
    int running = 0, worst = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const int got = std::abs(decoded[i] - wave[i]);
        for (int delta : BuilderNibbleDeltas) {
            const int candidate = int8_t(uint8_t(running + delta));
            EXPECT_LE(got, std::abs(candidate - wave[i])) << "at " << i;
        }
        worst = std::max(worst, got);
        running = decoded[i];
    }
    // Steps of this wave stay below 35; powers of two follow them within a few units.
    EXPECT_LE(worst, 12);
}

TEST(SongBuilderWave, LoopValueIsTheValueBeforeTheLoopStart) {
    const std::vector<uint8_t> codes = {7, 3, 15, 9, 1};
    EXPECT_EQ(TrueLoopValue(codes, 0), 0);
    EXPECT_EQ(TrueLoopValue(codes, 1), 64);
    EXPECT_EQ(TrueLoopValue(codes, 3), 67);
    EXPECT_EQ(TrueLoopValue(codes, 4), uint8_t(67 - 64));
}

TEST(SongBuilderPitch, StepsForNoteFrequencies) {
    EXPECT_EQ(PitchStepFor(440, 440), 0x10000u);
    EXPECT_EQ(PitchStepFor(880, 440), 0x20000u);
    EXPECT_EQ(PitchStepFor(440, 440, 11025), 0x8000u);
    EXPECT_EQ(PitchStepFor(330, 440, 22050), 0xC000u);
    EXPECT_EQ(PitchStepFor(1e9, 1), 0xFFFFFFu);
    EXPECT_NEAR(NoteFrequencyHz(69), 440.0, 1e-9);
    EXPECT_NEAR(NoteFrequencyHz(57), 220.0, 1e-9);
    EXPECT_NEAR(NoteFrequencyHz(60), 261.6256, 1e-3);
}

}  // namespace
}  // namespace vyx
