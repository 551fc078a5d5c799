// The pattern view: the header, the lines of the four channel layouts with their
// frequencies, volumes, labels and colours, the row colours and muted channels on the
// screen, the tempo in the header, and the scrolling of the lines with the rows.
#include <gtest/gtest.h>

#include "tests/display/display_rig.h"

namespace vyx {
namespace {

using test::DisplayRig;
using test::ToneSong;

// Bar is the column separator, character 0xB3, the single vertical line of code page 437.
const std::string Bar = "\xB3";
// Returns n cells of 0xFA, the raised dot of code page 437, which the view puts in place of a
// value that is absent. The round brackets select the count and character constructor of
// std::string.
std::string Dots(int n) {
    return std::string(static_cast<size_t>(n), '\xFA');
}

// Steps whose frequency at 44100 Hz truncates to the named value.
constexpr uint32_t Step440Hz = 654;        // 440.09 Hz
// A step is 16.16 fixed point, so 3716 x 44100 / 65536 = 2500.5 Hz. It lies just above the half,
// so the view in whole kHz must round it to 3.
constexpr uint32_t Step2500Hz = 3716;      // 2500.5 Hz
constexpr uint32_t Step12345Hz = 18346;    // 12345.4 Hz
// Three source samples per output sample, 3 x 44100 = 132300 Hz. That needs six digits, so the
// views must show their highest figure, 99999 or 99.
constexpr uint32_t StepTooHigh = 3 << 16;  // 132300 Hz

// A sounding event with a step of its own, for which sample number, frequency and volume are all
// shown.
ChannelEvent Note(uint8_t sample, uint32_t step, uint8_t volume) {
    return ChannelEvent{sample, step, volume, 0, 1};
}
// A step of 0 leaves sample and frequency as dots while the volume is still printed. The sample
// number still counts, because it picks the colour.
ChannelEvent VolumeOnly(uint8_t sample, uint8_t volume) {
    return ChannelEvent{sample, 0, volume, 1, 1};
}
// Nothing but the sample number is set. The line shows only dots for it, but the cells still take
// that sample's colour.
ChannelEvent Quiet(uint8_t sample) {
    return ChannelEvent{sample, 0, 0, 0, 0};
}

// A display whose ring slot 0 holds one row with the given snapshot values.
struct LineRig : DisplayRig {
    // The snapshot values are the least a line needs: RowSamples must not be 0 or the slot is
    // skipped, and row 5 of a pattern ending at row 63 gives the label "05". Tests fill RowRing[0]
    // and the bit counts afterwards, then build one row.
    explicit LineRig(uint8_t highestChannel) {
        Song->HighestChannel = highestChannel;
        Disp.DrawPatternScreen();
        SequencerSnapshot& s = Seq.SnapshotRing[0];
        s.RowSamples = 5292;
        s.RowIndex = 5;
        s.LastRowIndex = 63;
    }
    const std::string& Line() const { return Disp.Pattern.PatternTextRing[0]; }
    uint8_t LineAttribute(size_t index) const {
        return Disp.Pattern.PatternAttributeRing[0][index];
    }
};

// Entering the screen prints placeholders for the values of the heard row, but the position count,
// 42, is real from the start. The stale text in slot 7 must be emptied, or a line of an earlier
// visit would show up again.
TEST(DrawPatternScreen, HeaderLine) {
    DisplayRig rig;
    rig.Song->Header.PositionCount = 42;
    rig.Disp.Pattern.PatternTextRing[7] = "old";
    rig.Disp.DrawPatternScreen();
    EXPECT_EQ(rig.Text(1, 1, 80),
              "  rows/sec: 00.00  BPM: 000  Sequencer: 000/ 42  Pattern: 000  PatHdr&Tbl: 000  ");
    EXPECT_TRUE(rig.AttributesAre(1, 1, 80, 0x2F));
    EXPECT_EQ(rig.Text(1, 2, 80), std::string(80, ' '));
    EXPECT_TRUE(rig.Disp.Pattern.PatternTextRing[7].empty());
    for (uint8_t a : rig.Disp.Pattern.PatternLineAttributes) EXPECT_EQ(a, 10);
}

// The widest layout: 12 cells and a separator for each channel. The length is 4 for the label with
// its bars, 4 x 13 for the channels and 7 for the two sizes, 63 in all, so the line is centred
// from column 40 - 63 / 2 = 9.
TEST(BuildPatternRows, FourChannels) {
    LineRig rig(3);
    Row& row = rig.Seq.RowRing[0];
    row[0] = Note(3, Step440Hz, 7);
    row[1] = Note(10, StepTooHigh, 0);
    row[2] = VolumeOnly(9, 15);
    row[3] = Quiet(0);
    // Sizes are counted in bits but the pattern size is printed in bytes, 800 / 8 = 100. The row
    // size stays in bits and has two digits, so 120 is held at 99.
    rig.Seq.SnapshotRing[0].RowBits = 120;
    rig.Seq.SnapshotRing[0].PatternBits = 800;
    rig.Disp.BuildPatternRows(1);

    // Volumes are printed on a doubling scale, not as the stored 0 to 15: 0 gives 1, 7 gives 16,
    // and 15 gives 255, the top of the scale.
    const std::string want = Bar + "05" + Bar +                               //
                             "03 " + Dots(1) + " 440 016" + Bar +             //
                             "10 99999 001" + Bar +                           //
                             Dots(2) + " " + Dots(5) + " 255" + Bar +         //
                             Dots(2) + " " + Dots(5) + " " + Dots(3) + Bar +  //
                             "99" + Bar + "100" + Bar;
    EXPECT_EQ(rig.Line(), want);
    ASSERT_EQ(want.size(), 63u);
    EXPECT_EQ(rig.Disp.Pattern.PatternColumn, 9);

    // Sample colours on the 12 cells of each channel; separators stay light green.
    const uint8_t colors[] = {11, 10, 3, 0};
    for (size_t c = 0; c < 4; ++c) {
        for (size_t k = 4 + 13 * c; k < 16 + 13 * c; ++k)
            EXPECT_EQ(rig.LineAttribute(k), colors[c]) << c << " " << k;
        EXPECT_EQ(rig.LineAttribute(16 + 13 * c), 10) << c;
    }
    // Cells 56 and 62 belong to the size fields, and cell 79 lies past the 63 characters of text,
    // so the unused tail of the attributes must hold the default colour too.
    for (size_t k : {0u, 1u, 2u, 3u, 56u, 62u, 79u}) EXPECT_EQ(rig.LineAttribute(k), 10) << k;

    // Drawn on the bottom row from column 10.
    rig.Disp.DrawPatternRows();
    // PatternColumn counts from 0 and the screen from 1, so column 9 is read back at 10, and the
    // first cell of channel 0 at 10 + 4 = 14.
    EXPECT_EQ(rig.Text(10, 25, 63), want);
    EXPECT_EQ(rig.Attribute(14, 25), 11);
    EXPECT_EQ(rig.Attribute(10, 25), 10);
}

// Eight channels fit only without the outer bars: 3 for the label, 8 x 9 for the channels and 5
// for the sizes make exactly 80. One more character would no longer fit the screen line.
TEST(BuildPatternRows, EightChannelsFillTheLine) {
    LineRig rig(7);
    Row& row = rig.Seq.RowRing[0];
    row[0] = Note(1, Step440Hz, 15);
    row[1] = Note(2, StepTooHigh, 0);
    row[2] = Note(12, Step2500Hz, 9);
    row[3] = Note(45, Step12345Hz, 14);
    row[4] = VolumeOnly(4, 11);
    row[5] = Quiet(5);
    rig.Seq.SnapshotRing[0].RowBits = 7;
    rig.Seq.SnapshotRing[0].PatternBits = 16;
    rig.Disp.BuildPatternRows(1);

    const std::string quiet = Dots(2) + " " + Dots(2) + " " + Dots(2) + Bar;
    // Frequencies are in whole kHz, rounded to nearest: 440 Hz gives 0, 2500 gives 3 and 12345
    // gives 12, with 99 as the limit. Volumes are the same scale in hex: 9 gives 20, 11 gives 40,
    // 14 gives C0 and 15 gives FF. Channel 5 has a sample number but no event to show, so it looks
    // like the untouched channels 6 and 7.
    const std::string want = "05" + Bar +                             //
                             "01 " + Dots(1) + "0 FF" + Bar +         //
                             "02 99 01" + Bar +                       //
                             "12 " + Dots(1) + "3 20" + Bar +         //
                             "45 12 C0" + Bar +                       //
                             Dots(2) + " " + Dots(2) + " 40" + Bar +  //
                             quiet + quiet + quiet + " 7  2";
    EXPECT_EQ(rig.Line(), want);
    ASSERT_EQ(want.size(), 80u);
    EXPECT_EQ(rig.Disp.Pattern.PatternColumn, 0);
    // Eight cells per channel from 9c + 3: sample 12 has colour 11, sample 45 colour 3.
    for (size_t k = 21; k < 29; ++k) EXPECT_EQ(rig.LineAttribute(k), 11) << k;
    for (size_t k = 30; k < 38; ++k) EXPECT_EQ(rig.LineAttribute(k), 3) << k;
    EXPECT_EQ(rig.LineAttribute(29), 10);
    rig.Disp.DrawPatternRows();
    EXPECT_EQ(rig.Text(1, 25, 80), want);
}

// Two cells and a separator for each channel, so the line is 4 + 16 x 3 + 7 = 59 long. A volume
// change without a note prints dots here, and only the colour still tells which sample it is.
TEST(BuildPatternRows, SixteenChannelsShowSampleNumbersOnly) {
    LineRig rig(15);
    Row& row = rig.Seq.RowRing[0];
    row[0] = Note(7, Step440Hz, 3);
    row[1] = VolumeOnly(8, 3);
    row[15] = Note(63, Step440Hz, 3);
    rig.Seq.SnapshotRing[0].RowBits = 12;
    rig.Seq.SnapshotRing[0].PatternBits = 32;
    rig.Disp.BuildPatternRows(1);
    std::string want = Bar + "05" + Bar + "07" + Bar;
    for (int c = 1; c < 15; ++c) want += Dots(2) + Bar;
    want += "63" + Bar + "12" + Bar + "  4" + Bar;
    EXPECT_EQ(rig.Line(), want);
    EXPECT_EQ(want.size(), 59u);
    EXPECT_EQ(rig.LineAttribute(4), 2);   // sample 7
    EXPECT_EQ(rig.LineAttribute(7), 6);   // sample 8, still coloured without a note
    EXPECT_EQ(rig.LineAttribute(49), 3);  // sample 63 is at 3 x 15 + 4
    EXPECT_EQ(rig.LineAttribute(51), 10);
}

// The channel count picks the width: 12 cells up to five channels, 8 cells up to eight, 2 cells
// beyond. Channel 1 starts one channel and its separator after channel 0, for example at 4 + 13 =
// 17, or at 3 + 9 = 12 in the layout without outer bars.
TEST(BuildPatternRows, LayoutsByChannelCount) {
    struct Case {
        uint8_t Highest;
        size_t Length;
        bool Separators;
        size_t SecondChannel;  // first cell coloured for channel 1
        size_t Width;
    };
    const Case cases[] = {
        {0, 24, true, 0, 12}, {3, 63, true, 17, 12}, {4, 76, true, 17, 12}, {5, 65, true, 13, 8},
        {6, 74, true, 13, 8}, {7, 80, false, 12, 8}, {8, 38, true, 7, 2},   {15, 59, true, 7, 2},
    };
    for (const Case& c : cases) {
        LineRig rig(c.Highest);
        // Sample 2 has colour 12, which differs from the separators' 10, so the edges of the
        // coloured field can be found exactly. With one channel there is no second field to check.
        if (c.Highest > 0) rig.Seq.RowRing[0][1] = Note(2, Step440Hz, 1);
        rig.Disp.BuildPatternRows(1);
        EXPECT_EQ(rig.Line().size(), c.Length) << int{c.Highest};
        EXPECT_EQ(rig.Disp.Pattern.PatternColumn, 40 - c.Length / 2) << int{c.Highest};
        EXPECT_EQ(rig.Line()[0] == '\xB3', c.Separators) << int{c.Highest};
        EXPECT_EQ(rig.Line().back() == '\xB3', c.Separators) << int{c.Highest};
        if (c.Highest == 0) continue;
        const size_t first = c.SecondChannel;
        EXPECT_EQ(rig.Line()[first - 1], '\xB3') << int{c.Highest};
        EXPECT_EQ(rig.LineAttribute(first - 1), 10) << int{c.Highest};
        EXPECT_EQ(rig.LineAttribute(first), 12) << int{c.Highest};
        EXPECT_EQ(rig.LineAttribute(first + c.Width - 1), 12) << int{c.Highest};
        EXPECT_EQ(rig.LineAttribute(first + c.Width), 10) << int{c.Highest};
        EXPECT_EQ(rig.Line()[first + c.Width], '\xB3') << int{c.Highest};
    }
}

// The last row of the pattern, not the row itself, decides the number base. A last row of 127
// turns row 110 into hex 6E, while row 127 of a pattern ending at 63 stays decimal and takes three
// cells.
TEST(BuildPatternRows, RowLabels) {
    struct Case {
        uint8_t LastRow;
        uint8_t Row;
        const char* Label;
    };
    const Case cases[] = {{127, 110, "6E"}, {255, 255, "FF"}, {100, 0, "00"},  {99, 99, "99"},
                          {63, 5, "05"},    {0, 0, "00"},     {63, 127, "127"}};
    for (const Case& c : cases) {
        LineRig rig(15);
        rig.Seq.SnapshotRing[0].LastRowIndex = c.LastRow;
        rig.Seq.SnapshotRing[0].RowIndex = c.Row;
        rig.Disp.BuildPatternRows(1);
        // The bar after the label is compared as well, so a label with extra digits fails.
        EXPECT_EQ(rig.Line().substr(1, std::string(c.Label).size() + 1), c.Label + Bar)
            << int{c.LastRow} << " " << int{c.Row};
    }
}

// RowSamples of 0 marks a slot without a row. Asking for all 24 slots must pass over it and keep
// its text.
TEST(BuildPatternRows, SlotsThatNeverHeldARowAreLeftAlone) {
    LineRig rig(3);
    rig.Seq.SnapshotRing[0].RowSamples = 0;
    rig.Disp.Pattern.PatternTextRing[0] = "kept";
    rig.Disp.BuildPatternRows(24);
    EXPECT_EQ(rig.Line(), "kept");
}

// All 24 slots hold rows on which channel c plays sample c + 1 without notes.
struct ScreenRig : DisplayRig {
    // Slot 0 is the newest row, number 40, and slot 23 the oldest, number 17. Quiet events still
    // carry samples 1 to 4, which gives the channels the colours 10, 12, 11 and the next one
    // without any text to depend on.
    ScreenRig() {
        Song->HighestChannel = 3;
        for (int slot = 0; slot < RingSlots; ++slot) {
            for (int c = 0; c < 4; ++c) Seq.RowRing[slot][c] = Quiet(static_cast<uint8_t>(c + 1));
            SequencerSnapshot& s = Seq.SnapshotRing[slot];
            s.RowSamples = 5292;
            s.LastRowIndex = 63;
            s.RowIndex = static_cast<uint8_t>(40 - slot);
        }
        Disp.DrawPatternScreen();
    }
    // The attribute of line index k in the screen line of a slot.
    uint8_t LineCell(int slot, int k) const {
        // Slot 0 lies on screen row 25 and older slots above it, up to slot 23 on row 2. The 1
        // turns the column counted from 0 into a screen column.
        return Attribute(Disp.Pattern.PatternColumn + 1 + k, 25 - slot);
    }
};

// The backgrounds combine as bits: 1 for an eighth row, 2 for the first row, 4 for the heard row.
// So a heard eighth row is 5 and a heard first row 6. Row 0 is also a multiple of eight, but
// counts only as a first row. On first and heard rows one foreground covers the whole line, so
// muting does not show there.
TEST(DrawPatternRows, RowColoursAndMutedChannels) {
    struct Case {
        const char* Name;
        int Slot;
        uint8_t RowIndex;
        uint8_t Bars, Channel0, Muted, Channel2;
    };
    const Case cases[] = {
        {"an ordinary row", 12, 5, 10, 10, 8, 11},
        {"every eighth row on blue", 11, 16, 0x1A, 0x1A, 0x18, 0x1B},
        {"the first row of a pattern", 10, 0, 0x20, 0x20, 0x20, 0x20},
        {"the heard row", PlaybackSlot, 3, 0x4E, 0x4E, 0x4E, 0x4E},
        {"the heard row on an eighth row", PlaybackSlot, 8, 0x5E, 0x5E, 0x5E, 0x5E},
        {"the heard first row", PlaybackSlot, 0, 0x60, 0x60, 0x60, 0x60},
        {"an old row", 23, 7, 10, 10, 8, 11},
    };
    for (const Case& c : cases) {
        ScreenRig rig;
        rig.Seq.SnapshotRing[c.Slot].RowIndex = c.RowIndex;
        rig.Mix.ChannelEnabled[1] = false;
        rig.Disp.BuildPatternRows(24);
        rig.Disp.DrawPatternRows();
        EXPECT_EQ(rig.LineCell(c.Slot, 0), c.Bars) << c.Name;
        EXPECT_EQ(rig.LineCell(c.Slot, 3), c.Bars) << c.Name;
        EXPECT_EQ(rig.LineCell(c.Slot, 62), c.Bars) << c.Name;
        EXPECT_EQ(rig.LineCell(c.Slot, 4), c.Channel0) << c.Name;
        // Cells 17 to 28 are the whole field of channel 1. Grey must stop before the separator at
        // 29.
        for (int k = 17; k < 29; ++k) EXPECT_EQ(rig.LineCell(c.Slot, k), c.Muted) << c.Name << k;
        EXPECT_EQ(rig.LineCell(c.Slot, 29), c.Bars) << c.Name;
        EXPECT_EQ(rig.LineCell(c.Slot, 30), c.Channel2) << c.Name;
        // The ring keeps the colours of the line; muting only changes the screen.
        EXPECT_EQ(rig.Disp.Pattern.PatternAttributeRing[c.Slot][17], 12) << c.Name;
    }
}

TEST(DrawPatternRows, SlotsFromTheBottomUp) {
    ScreenRig rig;
    rig.Disp.BuildPatternRows(24);
    rig.Disp.DrawPatternRows();
    const int column = rig.Disp.Pattern.PatternColumn + 1;
    for (int slot = 0; slot < RingSlots; ++slot)
        EXPECT_EQ(rig.Text(column + 1, 25 - slot, 2), std::to_string(40 - slot)) << slot;
}

// The mix rate is 11025 Hz times the factor, so factor 2 with 2646 samples a row gives 22050 /
// 2646 = 8.33 rows a second. At four rows a beat that is 8.33 x 15 = 125. Other tempos are shifted
// by powers of two: 16.67 would give 250 and is shown as 125, and 4.17 would give 62.5 and is also
// shown as 125.
TEST(DrawPatternRows, HeaderTempoAndPosition) {
    struct Case {
        uint8_t Factor;
        uint16_t RowSamples;
        const char* RowsPerSecond;
        const char* Beats;
    };
    const Case cases[] = {
        {2, 2646, " 8.33", "125"}, {2, 1323, "16.67", "125"}, {4, 5292, " 8.33", "125"},
        {1, 2646, " 4.17", "125"}, {4, 1000, "44.10", "331"}, {1, 65535, " 0.17", "161"},
        {4, 100, "441.00", "103"}, {4, 3000, "14.70", "110"}, {1, 4000, " 2.76", " 83"},
    };
    for (const Case& c : cases) {
        ScreenRig rig;
        rig.Program.MixRateFactor = c.Factor;
        SequencerSnapshot& heard = rig.Seq.SnapshotRing[PlaybackSlot];
        heard.RowSamples = c.RowSamples;
        heard.Position = 7;
        heard.PatternNumber = 12;
        heard.PatternHeaderSize = 145;
        rig.Disp.DrawPatternRows();
        const std::string rate = c.RowsPerSecond;
        // The rate may be six characters wide, as 441.00 is. It then takes one of the two blanks
        // after it, and BPM must still start at column 25.
        EXPECT_EQ(rig.Text(13, 1, static_cast<int>(rate.size())), rate) << c.RowSamples;
        EXPECT_EQ(rig.Text(25, 1, 3), c.Beats) << c.Factor << " " << c.RowSamples;
        EXPECT_EQ(rig.Text(41, 1, 3), "  7");
        EXPECT_EQ(rig.Text(59, 1, 3), " 12");
        EXPECT_EQ(rig.Text(76, 1, 3), "145");
        EXPECT_TRUE(rig.AttributesAre(1, 1, 80, 0x2F));
        EXPECT_EQ(rig.Con.TextAttribute() & 0x70, 0) << "the background is black again";
    }
}

// Until a row is heard there is no row length to derive a tempo from, so those placeholders stay.
// The position is already written, as "  0" in place of "000".
TEST(DrawPatternRows, HeaderBeforeTheFirstRowIsHeard) {
    DisplayRig rig;
    rig.Disp.DrawPatternScreen();
    rig.Disp.DrawPatternRows();
    EXPECT_EQ(rig.Text(1, 1, 44), "  rows/sec: 00.00  BPM: 000  Sequencer:   0/");
}

TEST(UpdatePatternView, LinesScrollWithTheirRows) {
    DisplayRig rig(ToneSong(4, 2, 16), 4);
    rig.Prime();
    rig.Program.DisplayMode = PatternMode;
    rig.Disp.EnterStartMode();
    EXPECT_EQ(rig.Seq.PatternRowsPending, 0);

    // Several rows in one turn each get a line of their own.
    const PatternViewState before = rig.Disp.Pattern;
    // Hearing row 3 of position 1 means rows 0 to 3 have started, hence four pending rows. The
    // sequencer runs ahead of the sound: the newest row goes from 14 to 18, which is row 2 of
    // position 2 in patterns of 16 rows.
    rig.RenderUntilHeard(1, 3);
    EXPECT_EQ(rig.Seq.PatternRowsPending, 4);
    rig.Disp.UpdatePatternView();
    EXPECT_EQ(rig.Seq.PatternRowsPending, 0);
    const PatternViewState scrolled = rig.Disp.Pattern;
    // The older lines moved four slots on unchanged (they keep the bit counts of the
    // time they were built); the four new ones are built from the new rows.
    for (int k = 4; k < RingSlots; ++k) {
        EXPECT_EQ(scrolled.PatternTextRing[k], before.PatternTextRing[k - 4]) << k;
        EXPECT_EQ(scrolled.PatternAttributeRing[k], before.PatternAttributeRing[k - 4]) << k;
    }
    // Building the four newest slots again must give the same lines, which shows that the update
    // built them from the current rows. Their labels from the newest back are 02, 01, 00 and 15,
    // across the pattern boundary.
    rig.Disp.BuildPatternRows(4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(scrolled.PatternTextRing[k], rig.Disp.Pattern.PatternTextRing[k]) << k;
        EXPECT_EQ(scrolled.PatternTextRing[k].substr(1, 2),
                  k < 3 ? "0" + std::to_string(2 - k) : "15")
            << k;
    }
    const int column = rig.Disp.Pattern.PatternColumn + 1;
    // The heard row stands on screen row 10, with 15 rows still to come below it. Row 0 is three
    // lines higher, on row 7, in the first row's colours.
    EXPECT_EQ(rig.Text(column + 1, 10, 2), "03");
    EXPECT_EQ(rig.Attribute(column, 10), 0x4E);
    EXPECT_EQ(rig.Text(column + 1, 11, 2), "04");
    EXPECT_EQ(rig.Text(column + 1, 7, 2), "00");
    EXPECT_EQ(rig.Attribute(column, 7), 0x20);
    EXPECT_EQ(rig.Text(column + 1, 25, 2), "02") << "row 2 of position 2 is the newest";
    EXPECT_EQ(rig.Text(column, 6, 4), "    ") << "slots that never held a row stay empty";

    // More rows than the ring holds rebuild every line.
    rig.RenderUntilHeard(2, 9);
    // 400 is far beyond the 24 slots, so no old line can be kept and the shift must not reach
    // outside the ring. Afterwards row 9 is heard on screen row 10, and the top line, eight rows
    // earlier, is row 1.
    rig.Seq.PatternRowsPending = 400;
    rig.Disp.UpdatePatternView();
    EXPECT_EQ(rig.Text(column + 1, 10, 2), "09");
    EXPECT_EQ(rig.Text(column + 1, 2, 2), "01");
}

// The key waits while RowChanged is false and takes effect in the first update that sees it true.
// That update draws before it handles the key, so the grey appears one update later.
TEST(UpdatePatternView, KeysOnlyWithANewRow) {
    DisplayRig rig(ToneSong(4, 2, 16), 4);
    rig.Prime();
    rig.Program.DisplayMode = PatternMode;
    rig.Disp.EnterStartMode();
    rig.Press('2');
    rig.Loop.RowChanged = false;
    rig.Disp.UpdatePatternView();
    EXPECT_TRUE(rig.Mix.ChannelEnabled[2]);
    rig.Loop.RowChanged = true;
    rig.Disp.UpdatePatternView();
    EXPECT_FALSE(rig.Mix.ChannelEnabled[2]);
    // The muted channel is grey from the next drawing on.
    rig.Disp.UpdatePatternView();
    const int column = rig.Disp.Pattern.PatternColumn + 1;
    // Screen row 12 holds row 1 of the pattern, an ordinary row, where muting is visible. The
    // heard row and the first row would hide it.
    EXPECT_EQ(rig.Attribute(column + 4 + 13 * 2, 12), 8);
    EXPECT_EQ(rig.Attribute(column + 4 + 13 * 1, 12), 10);
}

}  // namespace
}  // namespace vyx
