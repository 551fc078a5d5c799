// Waveform history mode: every block adds a horizontal bar at the bottom of the
// graphics screen whose width follows the block's peak level, and the older bars move
// up one row. The title brightens with the level. Rows are filled as runs of equal
// pixels, since the whole history is redrawn in every block.
#include <algorithm>
#include <cstring>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

namespace {

constexpr char WaveformTitle[] = "-=VYXPLAY=- waveform mode";
constexpr uint8_t TitleGreyBase = 24;  // the upper half of the standard grey ramp
constexpr int FirstBarRow = 8;         // rows 0 to 7 belong to the title
constexpr int HistoryRows = 200;
constexpr uint16_t BarHalfMaximum = 160;
constexpr uint16_t CentreHalfMaximum = 128;
constexpr uint8_t ExcessColor = 40;  // red: the part of a bar above full swing

struct RowColors {
    uint8_t Outer;
    uint8_t Centre;
};

// The three oldest rows fade from dark red and green to darker shades; the newest bar
// is white and the one above it yellow. The others use the record's own colour.
RowColors ColorsOfRow(int row, uint8_t recordColor) {
    switch (row) {
        case 8:
            return {184, 192};
        case 9:
            return {112, 120};
        case 10:
            return {4, 2};
        case 198:
            return {14, 14};
        case 199:
            return {15, 15};
        default:
            return {ExcessColor, recordColor};
    }
}

}  // namespace

void Display::ResetWaveformHistory() {
    Waveform.WaveformHistory.fill(WaveformRecord{160, 0, 0, 0});
}

void Display::DrawWaveform() {
    const uint16_t level = std::min<uint16_t>(Mix.PeakLevel, 255);
    Vga.WriteString(0, Waveform.WaveformTitleColumn,
                    static_cast<uint8_t>(TitleGreyBase + level / 32), WaveformTitle);

    std::array<WaveformRecord, HistoryRows>& history = Waveform.WaveformHistory;
    std::copy(history.begin() + 1, history.end(), history.begin());
    const uint16_t half = std::min<uint16_t>(Mix.PeakLevel / 2, BarHalfMaximum);
    WaveformRecord& newest = history[HistoryRows - 1];
    newest.Margin = static_cast<uint8_t>(BarHalfMaximum - half);
    newest.Outer = static_cast<uint8_t>(half > CentreHalfMaximum ? half - CentreHalfMaximum : 0);
    newest.Inner = static_cast<uint8_t>(half - newest.Outer);
    newest.Color = static_cast<uint8_t>(Scope.TraceColor);

    for (int row = FirstBarRow; row < HistoryRows; ++row) {
        const WaveformRecord& r = history[row];
        const RowColors colors = ColorsOfRow(row, r.Color);
        uint8_t* p = Vga.Pixels.data() + row * GraphicsWidth;
        std::memset(p, 0, r.Margin);
        p += r.Margin;
        std::memset(p, colors.Outer, r.Outer);
        p += r.Outer;
        std::memset(p, colors.Centre, 2 * r.Inner);
        p += 2 * r.Inner;
        std::memset(p, colors.Outer, r.Outer);
        p += r.Outer;
        std::memset(p, 0, r.Margin);
    }
}

void Display::UpdateWaveform() {
    if (Drawing) DrawWaveform();
    HandleKeys();
    if (Drawing) StepTraceColor();
}

}  // namespace vyx
