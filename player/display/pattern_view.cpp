// The pattern view: one text line per slot of the row ring, built once when its row
// has been decoded and kept in a ring of texts and colours beside the row ring, then
// copied to the screen in every block with the heard row and the first row of each
// pattern highlighted. A header line shows the tempo and the position in the song.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

namespace {

constexpr char HeaderText[] =
    "  rows/sec: 00.00  BPM: 000  Sequencer: 000/000  Pattern: 000  PatHdr&Tbl: 000  ";
static_assert(sizeof HeaderText - 1 == TextColumns);

constexpr size_t LineCapacity = 80;
constexpr uint8_t PlainAttribute = 10;
constexpr uint8_t MutedAttribute = 8;
constexpr char Bar = '\xB3';
constexpr char Dot = '\xFA';
constexpr uint32_t MaxFrequencyHz = 99999;
// Rows per second times 1500 is beats per minute in hundredths at four rows to the beat: 60 / 4 x
// 100.
constexpr uint32_t BeatFactor = 16537500;  // 11025 x 1500

constexpr std::array<uint8_t, 9> SampleColorCycle = {10, 12, 11, 14, 7, 15, 2, 6, 3};

// The nine colours repeat, so sample 10 gets the colour of sample 1 again; sample 0 has no place
// in the cycle and must not reach the subtraction.
uint8_t SampleColor(uint8_t sample) {
    return sample == 0 ? 0 : SampleColorCycle[(sample - 1) % SampleColorCycle.size()];
}

// How the channels are laid out for a song's channel count: the width of the cells
// coloured per channel and whether the line has outer separators.
struct Layout {
    int Channels;  // HighestChannel + 1
    int Width;
    int Separator;
};

// The widths keep a line within 80 cells. Five channels at 12 take 76, while a sixth would need
// 89. Eight channels at 8 take exactly 80, and only because the three outer separators are
// dropped.
Layout LayoutFor(uint8_t highestChannel) {
    const int h = std::min<int>(highestChannel, ChannelCount - 1);
    if (h <= 4) return {h + 1, 12, 1};
    if (h <= 6) return {h + 1, 8, 1};
    if (h == 7) return {h + 1, 8, 0};
    return {h + 1, 2, 1};
}

// The width is a minimum: shorter values are padded with blanks on the left, longer ones keep all
// their digits and widen the field.
std::string Number(long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%*lld", width, value);
    return text;
}

// Values of 100 and more come out with three digits, so row numbers switch to Hex2 when the
// pattern goes past row 99.
std::string TwoDigits(unsigned value) {
    std::string text = std::to_string(value);
    return text.size() == 1 ? "0" + text : text;
}

// Shows only the low byte, always as two digits: 100 becomes 64.
std::string Hex2(unsigned value) {
    return {HexDigits[value / 16 % 16], HexDigits[value % 16]};
}

}  // namespace

// Paints what stays fixed while the mode runs and empties the text ring. It also sets the plain
// colour that BuildPatternRows relies on, since that method recolours nothing but the channel
// cells. The cursor columns used for the header are 1-based offsets into HeaderText, so a change
// to that text must move them too.
void Display::DrawPatternScreen() {
    for (std::string& text : Pattern.PatternTextRing) text.clear();
    Pattern.PatternLineAttributes.fill(PlainAttribute);
    Con.ClearScreen();
    Con.SetBackground(2);
    Con.SetTextColor(15);
    Con.MoveCursor(1, 1);
    Con.WriteText(HeaderText);
    Con.MoveCursor(45, 1);
    Con.WriteNumber(Song.Header.PositionCount, 3);
}

// Builds the lines of slots 0 to n - 1, the newest rows. The older lines must have been shifted up
// beforehand, because these slots are overwritten.
void Display::BuildPatternRows(int n) {
    PatternViewState& v = Pattern;
    const Layout layout = LayoutFor(Song.HighestChannel);
    const uint32_t rate = 11025u * Program.MixRateFactor;
    n = std::clamp(n, 0, RingSlots);

    for (int r = 0; r < n; ++r) {
        const SequencerSnapshot& snapshot = Seq.SnapshotRing[r];
        if (snapshot.RowSamples == 0) continue;  // the slot never held a row

        std::string& line = v.PatternLine;
        line.clear();
        if (layout.Separator) line += Bar;
        line += snapshot.LastRowIndex > 99 ? Hex2(snapshot.RowIndex) : TwoDigits(snapshot.RowIndex);
        line += Bar;

        for (int c = 0; c < layout.Channels; ++c) {
            const ChannelEvent& e = Seq.RowRing[r][c];
            const bool note = e.HasEvent && !e.VolumeOnly;
            // PitchStep is 16.16 fixed point against the mixing rate: a step of 32768 at 44100 Hz
            // gives 22050 Hz. The product needs 64 bits, as at that rate 32 bits overflow from a
            // step of 97392. The cap keeps the figure within five digits.
            const uint32_t frequency = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{e.PitchStep} * rate / 65536, MaxFrequencyHz));
            const uint16_t volume = VolumeValues[e.Volume & 15];
            size_t colored = 0;
            size_t first = 0;

            if (layout.Width == 12) {
                if (note) {
                    std::string hz = Number(frequency, 4);
                    // A four-character figure gets a leading dot so that the cell stays 12 wide,
                    // as 8363 does; 11025 fills the field by itself.
                    if (hz.size() == 4) hz = Dot + hz;
                    line += TwoDigits(e.Sample) + " " + hz + " ";
                } else {
                    line += std::string(2, Dot) + " " + std::string(5, Dot) + " ";
                }
                if (e.HasEvent) {
                    char digits[8];
                    std::snprintf(digits, sizeof digits, "%03u", unsigned{volume});
                    line += digits;
                } else {
                    line += std::string(3, Dot);
                }
                // The left separator, two row digits and a bar come before channel 0, and each
                // cell is followed by a bar, so channel 1 starts at 17. DrawPatternRows computes
                // the same offsets for muting.
                first = 4 + 13 * static_cast<size_t>(c);
                colored = 12;
            } else if (layout.Width == 8) {
                if (note) {
                    uint32_t khz = (frequency + 500) / 1000;
                    // Frequencies from 99500 Hz round up to 100, which would not fit in two
                    // digits, so they show as 99.
                    if (khz >= 100) --khz;
                    std::string k = std::to_string(khz);
                    if (k.size() == 1) k = Dot + k;
                    line += TwoDigits(e.Sample) + " " + k + " ";
                } else {
                    line += std::string(2, Dot) + " " + std::string(2, Dot) + " ";
                }
                line += e.HasEvent ? Hex2(volume) : std::string(2, Dot);
                first = 9 * static_cast<size_t>(c) + layout.Separator + 3;
                colored = 8;
            } else {
                line += note ? TwoDigits(e.Sample) : std::string(2, Dot);
                first = 3 * static_cast<size_t>(c) + 4;
                colored = 2;
            }
            line += Bar;
            const uint8_t color = SampleColor(e.Sample);
            for (size_t k = first; k < first + colored && k < LineCapacity; ++k)
                v.PatternLineAttributes[k] = color;
        }

        line += snapshot.RowBits > 99 ? std::string("99") : Number(snapshot.RowBits, 2);
        if (layout.Separator) line += Bar;
        line += Number(snapshot.PatternBits / 8, 3);
        if (layout.Separator) line += Bar;
        if (line.size() > LineCapacity) line.resize(LineCapacity);

        // Centres the line: 76 characters start at column 2 and 80 at column 0. The cut to
        // LineCapacity above keeps this from going negative. One column serves all slots.
        v.PatternColumn = static_cast<uint8_t>(40 - line.size() / 2);
        v.PatternTextRing[r] = line;
        v.PatternAttributeRing[r] = v.PatternLineAttributes;
    }
}

void Display::DrawPatternRows() {
    const PatternViewState& v = Pattern;
    const Layout layout = LayoutFor(Song.HighestChannel);
    const size_t highlighted = std::min(v.PatternTextRing[0].size(), LineCapacity);

    for (int i = 0; i < RingSlots; ++i) {
        Cells.CellColumn = v.PatternColumn;
        // Slot 0 sits on the lowest row and older slots above it, so the list moves upward as rows
        // are shifted.
        Cells.CellRow = static_cast<uint16_t>(24 - i);
        Cells.CellText = v.PatternTextRing[i];
        // Muting and highlighting change this copy only, so the stored colours survive and an
        // enabled channel regains its own at the next draw.
        Cells.CellAttributes = v.PatternAttributeRing[i];
        std::array<uint8_t, 80>& attributes = Cells.CellAttributes;

        for (int c = 0; c < layout.Channels; ++c) {
            if (Mix.ChannelEnabled[c]) continue;
            const size_t first = static_cast<size_t>((layout.Width + 1) * c + layout.Separator + 3);
            for (size_t k = first; k < first + layout.Width && k < LineCapacity; ++k)
                attributes[k] = MutedAttribute;
        }

        const uint8_t rowIndex = Seq.SnapshotRing[i].RowIndex;
        if (i == PlaybackSlot) {
            // The high four bits are the background. The heard row takes precedence over the
            // pattern-start colour, and both replace the muted colour set above.
            const uint8_t color = rowIndex == 0 ? 0x60 : rowIndex % 8 == 0 ? 0x5E : 0x4E;
            std::fill_n(attributes.begin(), highlighted, color);
        } else if (rowIndex == 0) {
            std::fill_n(attributes.begin(), highlighted, uint8_t{0x20});
        } else if (rowIndex % 8 == 0) {
            // Raises only the background by one, so sample and muted colours stay readable: 0x0A
            // becomes 0x1A.
            for (size_t k = 0; k < highlighted; ++k)
                attributes[k] = static_cast<uint8_t>(attributes[k] + 0x10);
        }

        Cells.CellCount = 1;
        PutAttributedCells();
    }

    const SequencerSnapshot& heard = Seq.HeardSnapshot();
    Con.SetBackground(2);
    Con.SetTextColor(15);
    // Before the first row is heard its length is unknown; the header keeps its
    // placeholders for the tempo.
    if (heard.RowSamples > 0) {
        const uint32_t factor = Program.MixRateFactor;
        char text[32];
        std::snprintf(text, sizeof text, "%5.2f", 11025.0 * factor / heard.RowSamples);
        Con.MoveCursor(13, 1);
        Con.WriteText(text);

        // Beats per minute at four rows to the beat, folded into a readable range.
        uint32_t beats = factor * BeatFactor / heard.RowSamples;
        // Each test sees the value left by the one before: 80000 is halved to 40000, then
        // quartered to 10000, and the remaining tests leave it alone.
        if (beats > 18000) beats >>= 1;
        if (beats > 36000) beats >>= 2;
        if (beats > 72000) beats >>= 3;
        if (beats < 9000) beats <<= 1;
        if (beats < 4500) beats <<= 2;
        if (beats < 2250) beats <<= 3;
        Con.MoveCursor(25, 1);
        Con.WriteNumber((beats + 50) / 100, 3);
    }
    Con.MoveCursor(41, 1);
    Con.WriteNumber(heard.Position, 3);
    Con.MoveCursor(59, 1);
    Con.WriteNumber(heard.PatternNumber, 3);
    Con.MoveCursor(76, 1);
    Con.WriteNumber(heard.PatternHeaderSize, 3);
    Con.SetBackground(0);
}

// Runs the per-block sequence: shift the old lines, build the new ones, clear the pending count,
// then draw.
void Display::UpdatePatternView() {
    if (!Drawing) {
        Seq.PatternRowsPending = 0;
        if (Loop.RowChanged) HandleKeys();
        return;
    }
    PatternViewState& v = Pattern;
    const int n = std::min<int>(Seq.PatternRowsPending, RingSlots);
    // The lines move with the rows they show, so text slot k keeps showing ring slot k.
    for (int k = RingSlots - 1; k >= n; --k) {
        v.PatternTextRing[k] = v.PatternTextRing[k - n];
        v.PatternAttributeRing[k] = v.PatternAttributeRing[k - n];
    }
    BuildPatternRows(n);
    Seq.PatternRowsPending = 0;
    DrawPatternRows();
    if (Loop.RowChanged) HandleKeys();
}

}  // namespace vyx
