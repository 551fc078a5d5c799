// Sample details mode: the song's samples in a framed table, 19 rows at a time, with
// their fixed properties and, in every block, how many channels play each sample, at
// which rate and volume, and how far into the sample playback has got. The frame and
// the bars go straight into screen memory; the numbers go through the console.
#include <algorithm>
#include <string>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

namespace {

constexpr int VisibleRows = 19;
constexpr int FirstTableRow = 5;  // 1-based screen row of the first sample
constexpr int BarColumn = 34;     // 0-based cell column of the position bar
constexpr int BarWidth = 45;
constexpr uint32_t HighestShownRate = 99999;
constexpr uint8_t FrameAttribute = 10;
constexpr uint8_t HeadingColor = 12;
constexpr uint8_t BarCharacter = 0xCD;
constexpr uint8_t DownKey = 0x50;
constexpr uint8_t UpKey = 0x48;
constexpr uint8_t KeyDone = 0xFF;
// Sixteen channels playing one sample have no hexadecimal digit; a star reads as
// "every channel" in the one-cell column.
constexpr char AllChannelsMark = '*';

// Widths of the table's columns between the vertical lines.
constexpr int ColumnWidths[] = {2, 5, 5, 5, 1, 5, 3, BarWidth};

// One 80-cell row of the table's frame: the left corner or edge, the column fills
// separated by the junction character, and the right corner or edge.
std::string FrameRow(uint8_t left, uint8_t fill, uint8_t junction, uint8_t right) {
    std::string row(1, static_cast<char>(left));
    bool first = true;
    for (int width : ColumnWidths) {
        if (!first) row += static_cast<char>(junction);
        first = false;
        row.append(static_cast<std::size_t>(width), static_cast<char>(fill));
    }
    row += static_cast<char>(right);
    return row;
}

char InstanceMark(uint8_t count) {
    if (count == 0) return ' ';
    if (count >= 16) return AllChannelsMark;
    return HexDigits[count];
}

}  // namespace

void Display::DrawSampleDetailsScreen() {
    PutCellRun(0, 0, ' ', TextColumns * TextRows, 0);
    PutCellText(29, 0, "VYXPLAY Sample Details", 11);
    PutCellText(0, 1, FrameRow(0xDA, 0xC4, 0xC2, 0xBF), FrameAttribute);

    const char bar = static_cast<char>(0xB3);
    Con.SetTextColor(FrameAttribute);
    Con.MoveCursor(1, 3);
    Con.WriteText(bar);
    for (const char* heading : {"no", "size ", " len ", "loops", "i", "freq ", "vol"}) {
        Con.SetTextColor(HeadingColor);
        Con.WriteText(heading);
        Con.SetTextColor(FrameAttribute);
        Con.WriteText(bar);
    }
    Con.SetTextColor(HeadingColor);
    Con.WriteText(" playing position...");
    Con.SetTextColor(FrameAttribute);
    Con.MoveCursor(80, 3);
    Con.WriteText(bar);

    PutCellText(0, 3, FrameRow(0xC3, 0xC4, 0xC5, 0xB4), FrameAttribute);
    const std::string emptyRow = FrameRow(0xB3, ' ', 0xB3, 0xB3);
    for (uint16_t row = 4; row <= 22; ++row) PutCellText(0, row, emptyRow, FrameAttribute);
    PutCellText(0, 23, FrameRow(0xC0, 0xC4, 0xC1, 0xD9), FrameAttribute);

    DrawSampleRows(SampleDetails.SampleListTop);

    if (Song.Header.SampleCount >= 20) {
        Con.SetTextColor(3);
        Con.MoveCursor(3, 25);
        Con.WriteText("more than 19 samples. use cursor keys up/down to scroll.");
    }
}

void Display::DrawSampleRows(int first) {
    const int last = std::min<int>(Song.Header.SampleCount, first + VisibleRows - 1);
    for (int s = first; s <= last; ++s) {
        const int row = s - first + FirstTableRow;
        const SampleInfo& info = Song.SampleTable[s];
        Con.SetTextColor(s % 2 == 0 ? 10 : 11);
        Con.MoveCursor(2, row);
        Con.WriteText(s, 2);
        Con.MoveCursor(5, row);
        Con.WriteText(info.Length % 2 + info.Length / 2, 5);
        Con.MoveCursor(11, row);
        Con.WriteText(info.Length, 5);
        Con.MoveCursor(17, row);
        if (info.LoopStart < info.Length) {
            Con.WriteText(info.LoopStart, 5);
        } else {
            Con.WriteText("  -  ");
        }
    }
}

void Display::DrawSampleFigures() {
    const int top = SampleDetails.SampleListTop;
    const int last = std::min<int>(Song.Header.SampleCount, top + VisibleRows - 1);

    for (int s = top; s <= last; ++s) {
        const int row = s - top + FirstTableRow;
        const uint8_t volume = Mix.SampleVolumeNow[s];
        Con.SetTextColor(10 + s % 2);
        Con.MoveCursor(23, row);
        Con.WriteText(InstanceMark(Mix.SampleVoiceCount[s]));
        Con.MoveCursor(25, row);
        if (volume > 0) {
            const uint32_t rate = Mix.SampleRateHz[s];
            if (rate > HighestShownRate) {
                Con.WriteText("99999");
            } else {
                Con.WriteText(rate, 5);
            }
        } else {
            Con.WriteText("     ");
        }
        Con.MoveCursor(31, row);
        if (volume > 0) {
            Con.WriteText(VolumeValues[volume], 3);
        } else {
            Con.WriteText("   ");
        }
    }

    for (int s = top; s <= last; ++s) {
        const uint16_t length = Song.SampleTable[s].Length;
        if (length == 0) continue;
        const uint32_t filled =
            std::min<uint32_t>(uint32_t{Mix.SamplePositionNow[s]} * 46u / length, BarWidth);
        const auto row = static_cast<uint16_t>(s - top + FirstTableRow - 1);
        const uint8_t attribute = VolumeColors[Mix.SampleVolumeNow[s] / 2];
        PutCellRun(BarColumn, row, BarCharacter, static_cast<uint16_t>(filled), attribute);
        PutCellRun(static_cast<uint16_t>(BarColumn + filled), row, ' ',
                   static_cast<uint16_t>(BarWidth - filled), attribute);
        // A full bar leaves a run of 0 blanks, which would leave CellCount at 0 and
        // silence the next single text written with PutCells.
        Cells.CellCount = 1;
    }
}

void Display::UpdateSampleDetails() {
    if (Drawing) DrawSampleFigures();
    HandleKeys();

    if (Program.LastExtendedKey == DownKey) {
        if (SampleDetails.SampleListTop + VisibleRows - 1 < Song.Header.SampleCount) {
            ++SampleDetails.SampleListTop;
        }
        DrawSampleRows(SampleDetails.SampleListTop);
        Program.LastExtendedKey = KeyDone;
    }
    if (Program.LastExtendedKey == UpKey) {
        if (SampleDetails.SampleListTop > 1) --SampleDetails.SampleListTop;
        DrawSampleRows(SampleDetails.SampleListTop);
        Program.LastExtendedKey = KeyDone;
    }
}

}  // namespace vyx
