// The main information screen and the instructions screen: the static drawing of
// both, and their per-block routines. The grids, the level meter and the message
// change in every block; the numbers wait for a block in which the heard row changed.
//
// Console positions are 1-based (column, row); PutCells positions are 0-based.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

namespace {

// DrawLevelMeter picks the entry peak / 48, held to 1 to 6, so entry 0 is never used. A peak of
// 200 gives entry 4, colour 13.
constexpr std::array<uint8_t, 7> TitleColors = {0, 4, 6, 12, 13, 14, 15};  // index 1 to 6
// Indexed by the month number itself, hence the empty entry 0. DrawMainScreen checks the range
// before it indexes.
constexpr std::array<const char*, 13> MonthNames = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};

constexpr char TitleText[] = "-=VYXPLAY=-";
// Bytes of a message line beyond this count are still read, so that the next line is found, but
// not stored. The limit also keeps the countdown to the next line within a byte.
constexpr size_t MessageCapacity = 41;
// A 0-based cell for PutCellRun. With the row below it names the same place as console position
// (41, 19), where DrawMainScreen draws the empty meter.
constexpr uint8_t LevelMeterColumn = 40;
constexpr uint8_t LevelMeterRow = 18;
// One cell per decibel: 30 cells for -29 to 0 dB and 6 more for +1 to +6 dB.
constexpr int LevelMeterCells = 36;
constexpr double BlocksPerSecond = 28.7109375;  // 11025 / 384
constexpr double BytesPerTenthK = 102.4;        // 1024 / 10

// Code page 437 bytes of the frames, bars and rails.
constexpr uint8_t LightShade = 0xB0;
constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t UpperHalfBlock = 0xDF;
constexpr uint8_t DoubleHorizontal = 0xCD;
constexpr uint8_t SingleHorizontal = 0xC4;
constexpr uint8_t SingleVertical = 0xB3;

// The count must not be negative: the cast to size_t would turn it into a huge length.
std::string Repeat(uint8_t character, int count) {
    return std::string(static_cast<size_t>(count), static_cast<char>(character));
}

std::string Character(uint8_t character) {
    return Repeat(character, 1);
}

// Pads with spaces on the left to the given width, so a shorter number wipes a longer one written
// before it. A number wider than the field is not cut.
std::string Fixed(double value, int width, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
    return text;
}

// Rounding to the nearest whole number, halves away from zero.
long Round(double value) {
    return std::lround(value);
}

}  // namespace

// Draws the frame that DrawSampleGrid and DrawChannelGrid fill in. Every line built here is 28
// characters wide and starts at column 52, with two-character cells three columns apart. Those two
// routines compute their positions from the same spacing, so a change to the layout has to be made
// in all three.
void Display::DrawChannelBoxes() {
    auto frame = [&](int column, int row, const std::string& text) {
        Con.MoveCursor(column, row);
        // Written one character at a time because the colour depends on it: the letters of SAMPLES
        // and CHANNELS get colour 12, the frame pieces colour 6.
        for (char ch : text) {
            const bool letter = ch >= 'A' && ch <= 'Z';
            Con.SetTextColor(letter ? 12 : 6);
            Con.WriteText(ch);
        }
    };

    std::string top = "\xC9\xCD\xCD\xD1S";
    for (char letter : std::string("AMPLES")) top += std::string("\xCD\xD1") + letter;
    top += "\xCD\xD1\xCD\xCD\xBB";
    frame(52, 1, top);

    std::string cells = Character(0xBA);
    for (int k = 0; k < 9; ++k) cells += (k > 0 ? Character(SingleVertical) : "") + "  ";
    cells += Character(0xBA);
    // Seven rows of nine cells hold samples 1 to 63.
    for (int row = 2; row <= 8; ++row) frame(52, row, cells);

    std::string middle = Character(0xC8);
    for (int k = 0; k < 9; ++k) middle += (k > 0 ? Character(0xD8) : "") + "\xCD\xCD";
    middle += Character(0xB9);
    frame(52, 9, middle);

    // The channel cells begin at column 56, one cell further right than the first sample cell.
    // Eight cells in each of two rows hold 16 channels.
    std::string channels = "   " + Character(SingleVertical);
    for (int k = 0; k < 8; ++k) channels += "  " + Character(k < 7 ? SingleVertical : 0xBA);
    frame(52, 10, channels);
    frame(52, 11, channels);

    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, the C of CHANNELS would become part of the escape.
    std::string bottom =
        "   \xC0"
        "C";
    for (char letter : std::string("HANNELS")) bottom += std::string("\xC4\xC1") + letter;
    bottom += "\xC4\xBD";
    frame(52, 12, bottom);
}

// Draws the fixed captions and the values that stay the same for the whole song; UpdateMainScreen
// later writes the changing numbers into the gaps left here. It does not clear the screen, so
// PrepareStartScreen and EnterMainMode do that first.
void Display::DrawMainScreen() {
    const SongHeader& h = Song.Header;
    DrawChannelBoxes();

    Con.SetTextColor(4);
    Con.MoveCursor(16, 1);
    Con.WriteText(TitleText);
    Con.SetTextColor(3);
    Con.WriteText(" v0.05\xE1");

    Con.SetTextColor(9);
    Con.MoveCursor(13, 2);
    Con.WriteText("Song Name: ");
    Con.WriteText(Program.SongTitle.empty() ? std::string("(none)") : Program.SongTitle);
    Con.MoveCursor(14, 3);
    Con.WriteText("Composer: ");
    Con.WriteText(Program.SongComposer.empty() ? std::string("(unknown)") : Program.SongComposer);

    Con.MoveCursor(18, 4);
    Con.WriteText("Date: ");
    // Year 0 marks the whole date as unknown, whatever month and day hold. With a known year, a
    // missing month or day is left out on its own.
    if (h.Year == 0) {
        Con.WriteText("(unknown)");
    } else {
        // A month beyond the twelve names is left out, as month 0 is.
        if (h.Month > 0 && h.Month <= 12) {
            Con.WriteText(MonthNames[h.Month]);
            Con.WriteText(" ");
        }
        if (h.Day > 0) {
            Con.WriteNumber(h.Day);
            Con.WriteText(", ");
        }
        Con.WriteNumber(h.Year);
    }

    // The rails above and below the message line.
    for (int row : {16, 18}) {
        Con.MoveCursor(41, row);
        // Pairs of colour and length. The lengths add up to 40, so each rail spans columns 41 to
        // 80 and fades towards both ends.
        const std::pair<int, int> pieces[] = {{4, 1}, {6, 1}, {12, 36}, {6, 1}, {4, 1}};
        for (const auto& [color, count] : pieces) {
            Con.SetTextColor(color);
            Con.WriteText(Repeat(SingleHorizontal, count));
        }
    }

    Con.SetTextColor(3);
    Con.MoveCursor(41, 19);
    Con.WriteText(Repeat(LightShade, LevelMeterCells));
    Con.SetTextColor(2);
    Con.WriteText(" dB");

    // Each tick stands under the last cell lit at its level: -24 dB lights 6 cells, ending at
    // column 46, and 0 dB lights 30, ending at column 70. The labels in the next row follow the
    // same columns.
    const std::string tick = Character(SingleVertical);
    Con.MoveCursor(41, 20);
    Con.WriteText("     " + tick + "     " + tick + "     " + tick + "     " + tick + "     ");
    Con.SetTextColor(6);
    Con.WriteText(tick + "     ");
    Con.SetTextColor(4);
    Con.WriteText(tick);

    Con.MoveCursor(41, 21);
    Con.SetTextColor(2);
    Con.WriteText("    -24   -18   -12   -6     ");
    Con.SetTextColor(6);
    Con.WriteText("0     ");
    Con.SetTextColor(4);
    Con.WriteText("+6 ");
    Con.SetTextColor(2);

    Con.MoveCursor(44, 4);
    Con.WriteText("Loop:");
    Con.MoveCursor(18, 5);
    // The spaces keep columns 28 to 42 free for the current position, which UpdateMainScreen
    // writes from column 29. The loop's first and last position follow them, under the "Loop:"
    // caption.
    Con.WriteText("Sequencer:               ");
    Con.WriteNumber(h.LoopStartPosition);
    Con.WriteText(" - ");
    Con.WriteNumber(h.LoopEndPosition);
    if (!Program.LoopEnabled) {
        Con.MoveCursor(41, 6);
        Con.WriteText("deactivated");
    }
    Con.MoveCursor(20, 6);
    Con.WriteText("Pattern: ");
    Con.MoveCursor(16, 7);
    Con.WriteText("Pattern Row: ");

    Con.SetTextColor(3);
    Con.MoveCursor(12, 8);
    Con.WriteText("Offset In Patterndata: ");
    Con.MoveCursor(13, 9);
    Con.WriteText("Pattern Size (Bytes):");
    Con.MoveCursor(2, 10);
    Con.WriteText("Pattern Header & Tables (Bytes):");
    Con.MoveCursor(3, 11);
    Con.WriteText("Position in Patterndata (Byte):");
    Con.MoveCursor(3, 12);
    Con.WriteText("Avg. Bits/Row:       Bytes/Sec: ");

    Con.SetTextColor(8);
    Con.MoveCursor(16, 13);
    Con.WriteText("Event Flags Bytes:");
    Con.MoveCursor(2, 14);
    Con.WriteText("Ratio:");
    Con.SetTextColor(7);
    Con.MoveCursor(12, 14);
    Con.WriteText("Pure Music Data Bytes:");

    Con.SetTextColor(2);
    Con.MoveCursor(42, 11);
    Con.WriteText("\xC4\xCD Time: \xCD\xC4");
    // The total time goes to the right of the slash; WriteElapsedTime fills in the elapsed time
    // from column 41.
    Con.MoveCursor(47, 12);
    Con.WriteText("/");
    Con.WriteNumber(Program.SongSeconds / 60, 2);
    Con.WriteText(":");
    // The seconds are written as two separate digits to keep a leading zero: 125 seconds end in 0
    // and 5, giving 2:05. Taking % 10 of the whole value works because 60 is a multiple of 10.
    Con.WriteNumber(Program.SongSeconds % 60 / 10);
    Con.WriteNumber(Program.SongSeconds % 10);

    Con.SetTextColor(8);
    DrawFileStatistics();

    Con.SetTextColor(3);
    Con.MoveCursor(41, 22);
    Con.WriteText("(V)olume Att.:");
    WriteAttenuationText();

    Con.SetTextColor(7);
    Con.MoveCursor(66, 22);
    Con.WriteText("(I)nstructions");
    Con.MoveCursor(41, 23);
    Con.WriteText("Mixing at ");
    Con.WriteNumber(11025L * Program.MixRateFactor);
    Con.WriteText(" Hz, 8 Bit Mono");
    Con.MoveCursor(41, 24);
    Con.WriteText("Effective Avg. Data Rate: ");
    // A song shorter than half a second has SongSeconds 0; it counts as one second,
    // so the rate shown is the whole file.
    const double seconds = std::max<uint16_t>(Program.SongSeconds, 1);
    Con.WriteNumber(Round(Song.FileSizeTotal / seconds));
    Con.WriteText(" Bytes/s");

    Con.SetTextColor(9);
    // The gap before "K/s" covers columns 69 to 75; WriteProcessingRate puts its five characters
    // at column 70.
    Con.MoveCursor(41, 14);
    Con.WriteText("Sample Data Processing Rate:       K/s");
}

// Shared by the main and the instructions screen. It fills rows 16 to 24 of the left half and ends
// with the caption of the bar that DrawProgressBar draws in the row below. On the instructions
// screen it has to follow DrawHelpBox, which blanks that whole half.
void Display::DrawFileStatistics() {
    const SongHeader& h = Song.Header;
    Con.SetTextColor(8);
    Con.MoveCursor(1, 16);
    Con.WriteText("File: ");
    Con.WriteText(Program.SongFileName);
    Con.WriteText("  ");
    Con.WriteNumber(Song.FileSizeTotal);
    Con.WriteText(" Bytes");
    Con.MoveCursor(1, 17);
    auto line = [&](const char* label, long long value) {
        Con.WriteText(label);
        Con.WriteNumber(value);
        Con.WriteText(" Bytes");
        Con.WriteLine();
    };
    line("Message Block: ", h.MessageSize);
    line("Patterndata Size Total: ", h.PatternDataSize);
    line("Biggest Pattern: ", Song.BiggestPatternSize);
    line("Smallest Pattern: ", Song.SmallestPatternSize);
    // A song without patterns has no average; it shows 0.
    line("Average Pattern Size: ",
         Song.DistinctPatternCount > 0 ? h.PatternDataSize / Song.DistinctPatternCount : 0);
    line("Pitch Tables Size: ", Song.PitchTableSize);
    line("Sample Data: ", Song.SampleDataTotal);
    Con.SetTextColor(7);
    Con.MoveCursor(1, 24);
    Con.WriteText("Patterndata Progress:");
}

// Blanks the left 40 columns in every row and writes the key list there. The right half stays as
// DrawMainScreen left it, because UpdateInstructions goes on updating the grids, the meter and the
// message in it.
void Display::DrawHelpBox() {
    for (uint16_t row = 0; row < TextRows; ++row) PutCellRun(0, row, ' ', 40, 7);
    Con.SetTextColor(7);
    Con.MoveCursor(11, 2);
    static const char* const lines[] = {
        "keyboard functions",
        "",
        " +/-: increase/decrease sequencer",
        " M: main mode         V: change volume",
        " S: scope mode        T: sample details",
        " H: freeze display when in scope mode",
        " P: pattern mode      K: fireworks mode",
        " W: waveform mode   Esc: quit",
        " 0..9, A..F: mute/unmute channel",
        " spacebar: unmute all channels",
        "",
        " when using \"play all\" in VYXSTART:",
        " PgDwn: next song  PgUp: previous song",
    };
    for (const char* text : lines) Con.WriteLine(text);
}

// Turns the peak into whole decibels relative to 256 and draws one cell per decibel. A peak of 128
// is -6.02 dB, cut to -6: 24 lit cells and 12 shaded ones. The title is then recoloured from the
// same peak.
void Display::DrawLevelMeter() {
    MainScreenState& m = Main;
    const uint16_t peak = Mix.PeakLevel;
    if (peak == 0) {
        // Zero has no logarithm; this value is far below the meter's range and so leaves it empty.
        m.LevelDecibels = -128;
    } else {
        // Falls back to computing the logarithm when LogTen is not set, which avoids a division by
        // zero.
        const double logTen = Program.LogTen > 0.0 ? Program.LogTen : std::log(10.0);
        m.LevelDecibels = static_cast<int8_t>(std::trunc(20.0 * std::log(peak / 256.0) / logTen));
    }
    // Without this limit the shaded run of 6 - level cells would get a negative count, which
    // becomes a huge one when cast to 16 bits.
    if (m.LevelDecibels > 6) m.LevelDecibels = 6;

    const int level = m.LevelDecibels;
    uint16_t column = LevelMeterColumn;
    // Each run starts where the last one ended. A count of 0 draws nothing, as for the red part at
    // level 0 or the shade at level 6.
    auto run = [&](uint8_t character, int count, uint8_t attribute) {
        PutCellRun(column, LevelMeterRow, character, static_cast<uint16_t>(count), attribute);
        column = static_cast<uint16_t>(column + count);
    };
    if (level < -29) {
        run(LightShade, LevelMeterCells, 3);
    } else {
        // In both branches the runs add up to 36 cells, so each block overwrites the whole meter
        // and no clearing is needed. Level -29 is the lowest that lights a cell.
        if (level < 0) {
            run(FullBlock, level + 30, 10);
        } else {
            run(FullBlock, 29, 10);
            run(FullBlock, 1, 14);
            run(FullBlock, level, 12);
        }
        run(LightShade, 6 - level, 3);
    }

    const int color = std::clamp(peak / 48, 1, 6);
    // Cell (15, 0) is console position (16, 1), so this rewrites the title drawn by DrawMainScreen
    // in place.
    PutCellText(15, 0, TitleText, TitleColors[color]);
}

// Shows a sounding sample's rate in kHz, coloured by volume, and a silent one's number in grey.
// The trigger count doubles as the background colour and drops by one per call, so a new note's
// highlight steps down to black over that many blocks.
void Display::DrawSampleGrid() {
    const int count = std::min<int>(Song.Header.SampleCount, MaxSamples);
    for (int s = 1; s <= count; ++s) {
        // A sample without data gets no number; its cell stays blank.
        if (Song.SampleTable[s].Length == 0) continue;
        const uint8_t volume = Mix.SampleVolumeNow[s];
        // Two volume steps share a colour and everything from 14 up uses the last one: volume 9
        // gives entry 4, colour 2.
        const uint8_t color = VolumeColors[std::min(volume / 2, 7)];
        uint8_t background = 0;
        if (Seq.SampleTrigger[s] > 0) {
            background = volume > 0 ? Seq.SampleTrigger[s] : 0;
            --Seq.SampleTrigger[s];
        }
        Con.SetBackground(background);
        // Samples count from 1, cells from 0: sample 12 lands in the third cell of the second row,
        // column 59, row 3.
        Con.MoveCursor(53 + (s - 1) % 9 * 3, 2 + (s - 1) / 9);
        if (volume == 0) {
            Con.SetTextColor(8);
            Con.WriteNumber(s / 10);
            Con.WriteNumber(s % 10);
        } else {
            // The cell holds two digits. The limited value is also stored back into the mixer's
            // array.
            Mix.SampleRateKHz[s] = std::min<uint8_t>(Mix.SampleRateKHz[s], 99);
            Con.SetTextColor(color);
            Con.WriteNumber(Mix.SampleRateKHz[s], 2);
        }
    }
    // Otherwise the text written after the grid would take on the last cell's highlight.
    Con.SetBackground(0);
}

// Works like DrawSampleGrid, but shows the number of the sample each channel plays, or the
// channel's own hex number while it is silent. Channel 10 sits at column 62, row 11. A muted
// channel shows "--", and its trigger is not counted down here.
void Display::DrawChannelGrid() {
    const int highest = std::min<int>(Song.HighestChannel, ChannelCount - 1);
    for (int c = 0; c <= highest; ++c) {
        Con.MoveCursor(56 + c % 8 * 3, 10 + c / 8);
        if (Mix.ChannelEnabled[c]) {
            Con.SetBackground(Seq.ChannelTrigger[c]);
            const uint8_t sample = Mix.ChannelSampleNow[c];
            const uint8_t volume = Mix.ChannelVolumeNow[c];
            if (sample > 0 && volume > 0) {
                Con.SetTextColor(VolumeColors[std::min(volume / 2, 7)]);
                Con.WriteNumber(sample / 10);
                Con.WriteNumber(sample % 10);
            } else {
                Con.SetTextColor(8);
                Con.WriteText('0');
                Con.WriteText(HexDigits[c]);
            }
            if (Seq.ChannelTrigger[c] > 0) --Seq.ChannelTrigger[c];
            Con.SetBackground(0);
        } else {
            Con.SetTextColor(8);
            Con.WriteText("--");
        }
    }
}

// Reads the next line of the message block into MessageText and moves the read offset on. For the
// bytes 2, 2, 'H', 'i', 0 the first call takes the line count 2 and the text "Hi"; the second
// reads length 0, gives an empty line and goes back to the first line.
void Display::NextMessage() {
    MainScreenState& m = Main;
    const std::vector<uint8_t>& block = Song.MessageBlock;
    // Bytes past the end of the block read as 0, so a cut block shows empty lines.
    auto byteAt = [&](size_t offset) -> uint8_t {
        return offset < block.size() ? block[offset] : 0;
    };
    size_t offset = m.MessageReadOffset;
    // Offset 0 occurs only before the first line is read. The wrap below goes back to 1, past the
    // count byte, so the count is read once.
    if (offset == 0) {
        m.MessageLineCount = byteAt(0);
        offset = 1;
    }
    uint8_t length = byteAt(offset++);
    m.MessageText.clear();
    if (length != 0) {
        // With the top bit set, the next byte replaces the length. If bit 0x40 is then set, one
        // byte is skipped and the line stays empty.
        if (length & 0x80) length = byteAt(offset++);
        if (length & 0x40) {
            ++offset;
        } else {
            for (uint8_t k = 0; k < length; ++k) {
                const uint8_t ch = byteAt(offset++);
                // A line longer than the format allows is cut to the field's width.
                if (m.MessageText.size() < MessageCapacity) m.MessageText += static_cast<char>(ch);
            }
        }
    }
    // Held at the maximum: a wrap to 0 would make the next call read the count byte again.
    m.MessageReadOffset = static_cast<uint16_t>(std::min<size_t>(offset, UINT16_MAX));
    ++m.MessageIndex;
    // With >=, a line count of 0 also wraps, and the first line is then repeated.
    if (m.MessageIndex >= m.MessageLineCount) {
        m.MessageIndex = 0;
        m.MessageReadOffset = 1;
    }
}

namespace {

// True in the block in which the countdown to the next message line runs out.
bool MessageDue(MainScreenState& m) {
    // The caller has to set a new countdown when this returns true; from 0 the next decrement
    // would wrap to 255.
    return --m.MessageCountdown == 0;
}

}  // namespace

// The per-block routine of the main screen. Without drawing it still takes keys in the same
// blocks, so a run reacts to them alike with or without a screen.
void Display::UpdateMainScreen() {
    if (!Drawing) {
        if (Loop.RowChanged) HandleKeys();
        return;
    }
    MainScreenState& m = Main;
    DrawSampleGrid();
    DrawChannelGrid();
    DrawLevelMeter();

    if (Song.Header.MessageSize > 0 && MessageDue(m)) {
        NextMessage();
        const auto length = static_cast<uint16_t>(m.MessageText.size());
        // Longer lines stay longer: an empty one lasts 15 blocks, one of 41 characters 220.
        // Anything over 48 characters would no longer fit the byte.
        m.MessageCountdown = static_cast<uint8_t>(length * 5 + 15);
        PutCellRun(40, 16, ' ', 40, 12);
        // Centres the line in the right half: 5 characters start at cell 57 and end at 61. Row 16
        // is console row 17, between the two rails.
        PutCellText(static_cast<uint16_t>(60 - length / 2 - length % 2), 16, m.MessageText, 12);
    }

    if (!Loop.RowChanged) return;
    WriteElapsedTime();
    WriteProcessingRate();
    DrawProcessingBar();

    // The more idle counts, the lower the load. The limits rise, so the last test that holds
    // decides: 30000 ends at colour 2. At 5000 or less the attribute keeps its top bit, which
    // blinks in the usual text mode.
    uint8_t cpu = 0x84;
    const int32_t idle = Loop.IdleCount;
    if (idle > 5000) cpu = 4;
    if (idle > 10000) cpu = 6;
    if (idle > 25000) cpu = 2;
    if (idle > 50000) cpu = 10;
    PutCellText(35, 22, "CPU", cpu);

    const SequencerSnapshot& heard = Seq.HeardSnapshot();
    Con.SetTextColor(2);
    Con.MoveCursor(29, 5);
    Con.WriteNumber(heard.Position, 4);
    Con.WriteText(" /");
    Con.WriteNumber(Song.Header.PositionCount, 4);
    Con.MoveCursor(29, 6);
    Con.WriteNumber(heard.PatternNumber, 4);
    Con.WriteText(" /");
    Con.WriteNumber(Song.DistinctPatternCount, 4);
    Con.MoveCursor(30, 7);
    Con.WriteNumber(Seq.HeardRowIndex, 3);
    Con.WriteText(" /");
    Con.WriteNumber(Seq.HeardLastRowIndex, 4);

    const int32_t bytes = Seq.BytesIntoPattern();
    Con.SetTextColor(3);
    Con.MoveCursor(35, 9);
    Con.WriteNumber(heard.PatternSize, 4);
    Con.MoveCursor(34, 10);
    Con.WriteNumber(heard.PatternHeaderSize, 5);
    Con.MoveCursor(34, 11);
    Con.WriteNumber(bytes, 5);

    DrawProgressBar();

    // These figures are rewritten only when the position in the pattern data has changed. The
    // starting value 65535 lets the first position through, even if it is 0.
    if (bytes != m.LastShownBytesIntoPattern) {
        Con.SetTextColor(3);
        m.LastShownBytesIntoPattern = static_cast<uint16_t>(bytes);
        // The row index counts from 0, so adding 1 gives the rows heard so far and rules out a
        // division by zero. 60 bytes at row index 15 make 30 bits per row; at 22050 Hz with 2450
        // samples per row that is 33.75 bytes per second.
        const double rows = Seq.HeardRowIndex + 1.0;
        Con.MoveCursor(17, 12);
        Con.WriteNumber(Round(8.0 * bytes / rows), 3);
        Con.MoveCursor(35, 12);
        // Without a row length yet there is no rate; it shows 0.
        const double rate =
            Song.LastRowSamples > 0
                ? bytes / rows * 11025.0 * Program.MixRateFactor / Song.LastRowSamples
                : 0.0;
        Con.WriteText(Fixed(rate, 4, 1));
        Con.WriteText(" ");
        Con.MoveCursor(34, 8);
        Con.WriteNumber(heard.PatternOffset, 5);
    }

    Con.SetTextColor(8);
    Con.MoveCursor(34, 13);
    Con.WriteNumber(heard.EventFlagBits / 8, 5);
    Con.SetTextColor(7);
    Con.MoveCursor(34, 14);
    Con.WriteNumber(heard.MusicDataBits / 8, 5);

    const uint32_t total = uint32_t{heard.EventFlagBits} + heard.MusicDataBits;
    if (total > 0) {
        // Splits 38 cells by share: 300 music bits and 100 flag bits give 28.5, rounded to 29, and
        // leave 9. The second run is the remainder, so rounding never opens a gap. The colours
        // match the two captions above the bar.
        const auto music = static_cast<uint16_t>(Round(38.0 * heard.MusicDataBits / total));
        PutCellRun(0, 14, UpperHalfBlock, music, 7);
        PutCellRun(music, 14, UpperHalfBlock, static_cast<uint16_t>(38 - music), 8);
    }

    // Keys come last because one may switch the mode and draw another screen, which any later
    // output here would overwrite.
    HandleKeys();
}

// Like UpdateMainScreen, but without the pattern figures, whose place the help box takes. Both
// share the message state in Main, so the message carries on from the same line when the screen
// changes.
void Display::UpdateInstructions() {
    if (!Drawing) {
        if (Loop.RowChanged) HandleKeys();
        return;
    }
    MainScreenState& m = Main;
    DrawSampleGrid();
    DrawChannelGrid();
    DrawLevelMeter();

    if (Song.Header.MessageSize > 0 && MessageDue(m)) {
        NextMessage();
        const auto length = static_cast<int>(m.MessageText.size());
        m.MessageCountdown = static_cast<uint8_t>(length * 5 + 15);
        Con.MoveCursor(40, 17);
        Con.WriteText(std::string(40, ' '));
        Con.SetTextColor(12);
        Con.MoveCursor(60 - length / 2, 17);
        Con.WriteText(m.MessageText);
    }

    if (!Loop.RowChanged) return;
    WriteElapsedTime();
    WriteProcessingRate();
    DrawProcessingBar();
    DrawProgressBar();
    HandleKeys();
}

// Adds the heard row's offset to the start time of its position, both in samples. The offset
// assumes that all earlier rows of the pattern were as long as this one. At factor 2, 220500
// samples are 10 seconds.
void Display::WriteElapsedTime() {
    MainScreenState& m = Main;
    const SequencerSnapshot& heard = Seq.HeardSnapshot();
    const uint16_t position = heard.Position;
    uint32_t start = 0;
    if (position >= 1 && position <= Song.Header.LoopEndPosition &&
        position <= Song.TimeTable.size()) {
        // Entry position - 1 is the start of a position, as position 0 starts at 0 and has no
        // entry.
        start = Song.TimeTable[position - 1u];
    } else if (position > Song.Header.LoopEndPosition) {
        // Positions after the loop are reached only by a jump; their time counts on
        // from the end of the song's loop.
        start = Song.SongLength;
    }
    const uint32_t samples = start + uint32_t{Seq.HeardRowIndex} * heard.RowSamples;
    const double factor = std::max<uint8_t>(Program.MixRateFactor, 1);
    const long seconds = Round(samples / 11025.0 / factor);
    m.ElapsedSeconds = static_cast<uint16_t>(std::min<long>(seconds, UINT16_MAX));
    Con.SetTextColor(2);
    Con.MoveCursor(41, 12);
    Con.WriteNumber(m.ElapsedSeconds / 60, 2);
    Con.WriteText(":");
    Con.WriteNumber(m.ElapsedSeconds % 60 / 10);
    Con.WriteNumber(m.ElapsedSeconds % 10);
}

// Keeps the rate in tenths of a K per second: 1000 bytes per block give 280, shown as 28.0. It has
// to run before DrawProcessingBar, which reads the stored value and limits it to 1000.
void Display::WriteProcessingRate() {
    MainScreenState& m = Main;
    const double rate = std::trunc(Mix.SampleBytesPerBlock * BlocksPerSecond / BytesPerTenthK);
    m.ProcessingRate = static_cast<uint16_t>(std::min(rate, double{UINT16_MAX}));
    Con.SetTextColor(9);
    Con.MoveCursor(70, 14);
    Con.WriteText(Fixed(m.ProcessingRate / 10.0, 5, 1));
}

// One cell stands for 25 tenths, so 1000 fills all 40. A remainder above 12 adds a cell in the
// darker colour 1: 290 gives 11 full cells and one dark one. Thanks to the limit the bar cannot
// exceed 40 cells.
void Display::DrawProcessingBar() {
    MainScreenState& m = Main;
    m.ProcessingRate = std::min<uint16_t>(m.ProcessingRate, 1000);
    uint16_t full = m.ProcessingRate / 25;
    PutCellRun(40, 14, UpperHalfBlock, full, 9);
    if (m.ProcessingRate % 25 > 12) {
        PutCellRun(static_cast<uint16_t>(40 + full), 14, UpperHalfBlock, 1, 1);
        ++full;
    }
    // Blanks the rest, so a shorter bar leaves nothing of a longer one behind.
    PutCellRun(static_cast<uint16_t>(40 + full), 14, ' ', static_cast<uint16_t>(40 - full), 9);
}

// Draws the header's share of the pattern in colour 11, followed by the heard position in colour
// 7, across 80 cells. A pattern of 400 bytes with a header of 40, heard up to byte 100, gives 8
// and 20 cells and 52 blanks.
void Display::DrawProgressBar() {
    const SequencerSnapshot& heard = Seq.HeardSnapshot();
    const int32_t size = heard.PatternSize;
    // Before a row is heard the pattern size is 0: the bar stays empty. A position
    // before the pattern's data (a damaged order table) counts as none.
    const int32_t bytes = std::max<int32_t>(Seq.BytesIntoPattern(), 0);
    const int32_t header = size > 0 ? heard.PatternHeaderSize * 80 / size : 0;
    const int32_t progress = size > 0 ? bytes * 80 / size : 0;
    PutCellRun(0, 24, DoubleHorizontal, static_cast<uint16_t>(std::min(header, 80)), 11);
    // Header and progress together can exceed 80 cells. This is the screen's last row, and
    // PutCells drops whatever goes past its end.
    PutCellRun(static_cast<uint16_t>(std::min(header, 80)), 24, DoubleHorizontal,
               static_cast<uint16_t>(std::clamp(progress, 0, 80)), 7);
    // The test also keeps the count of blanks from going negative before it is cast to an unsigned
    // type.
    if (header + progress < 80)
        PutCellRun(static_cast<uint16_t>(header + progress), 24, ' ',
                   static_cast<uint16_t>(80 - header - progress), 7);
}

}  // namespace vyx
