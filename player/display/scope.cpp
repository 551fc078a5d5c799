// Oscilloscope mode: the output of the block now playing as a trace in a framed
// 256 x 128 area of the graphics screen, with a title whose colour changes every 16
// rows and a frame that brightens with the level. The trace is drawn into ScopeImage
// in main memory and copied to the screen in one pass, so the screen never shows a
// half-drawn picture. The trace colour step shared with the waveform mode lives here.
#include <algorithm>
#include <array>
#include <cstring>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

namespace {

constexpr int ImageWidth = 256;
constexpr int ImageRows = 128;
constexpr int ImageLeft = 32;  // screen position of the image's top left pixel
constexpr int ImageTop = 36;
constexpr int FrameTop = 35;
constexpr int FrameBottom = 164;
constexpr int FrameLeft = 31;
constexpr int FrameRight = 288;
constexpr int CentreRow = 64;
constexpr uint8_t CentreLineColor = 19;  // a dark grey of the standard palette
constexpr uint8_t CaptureMaximum = 127;

constexpr std::array<uint8_t, 4> ScopeFrameColors = {1, 9, 3, 11};
constexpr uint16_t FirstTitleColor = 9;
constexpr uint32_t TitleColorChoices = 7;

constexpr std::array<uint8_t, 14> TraceColorTable = {39, 40, 41, 42, 43, 44, 45,
                                                     46, 47, 48, 49, 50, 51, 52};

constexpr char ScopeTitle[] = "scope mode";
constexpr char PlayerTitle[] = "-=VYXPLAY=-";

// A vertical run of `count` pixels from `row` down in one image column.
inline void VerticalRun(uint8_t* image, int column, int row, int count, uint8_t color) {
    uint8_t* p = image + row * ImageWidth + column;
    for (int k = 0; k < count; ++k, p += ImageWidth) *p = color;
}

}  // namespace

void Display::StepTraceColor() {
    Mix.CountZeroCrossings();
    const uint32_t index = std::min<uint32_t>(uint32_t{Mix.ZeroCrossingCount} * 200u / 768u,
                                              TraceColorTable.size() - 1);
    Scope.TraceTarget = TraceColorTable[index];
    if (Scope.TraceColor < Scope.TraceTarget) ++Scope.TraceColor;
    if (Scope.TraceColor > Scope.TraceTarget) --Scope.TraceColor;
}

void Display::DrawScope() {
    uint8_t* screen = Vga.Pixels.data();

    const uint8_t frame = ScopeFrameColors[std::min<uint16_t>(Mix.PeakLevel, 255) / 64];
    std::memset(screen + FrameTop * GraphicsWidth + ImageLeft, frame, ImageWidth);
    std::memset(screen + FrameBottom * GraphicsWidth + ImageLeft, frame, ImageWidth);
    for (int y = ImageTop; y < ImageTop + ImageRows; ++y) {
        screen[y * GraphicsWidth + FrameLeft] = frame;
        screen[y * GraphicsWidth + FrameRight] = frame;
    }

    Vga.WriteString(21, 15, static_cast<uint8_t>(Scope.ScopeTitleColor - 8), ScopeTitle);
    Vga.WriteString(3, 14, static_cast<uint8_t>(23 - Scope.ScopeTitleColor), PlayerTitle);

    uint8_t* image = Scope.ScopeImage.data();
    std::memset(image, 0, ImageWidth * ImageRows);
    uint8_t* centre = image + CentreRow * ImageWidth;
    for (int x = 1; x < ImageWidth; x += 2) centre[x] = CentreLineColor;

    // Each pair of neighbouring capture values is joined by a vertical run split at
    // half height between the two columns, so steep edges stay connected. The capture
    // never exceeds 127; the limit only keeps a stray value inside the image.
    const uint8_t color = static_cast<uint8_t>(Scope.TraceColor);
    const std::array<uint8_t, ScopePoints>& capture = Mix.ScopeCapture;
    for (int x = 0; x < ImageWidth - 1; ++x) {
        const int a = std::min(capture[x], CaptureMaximum);
        const int b = std::min(capture[x + 1], CaptureMaximum);
        const int lo = std::min(a, b);
        const int d = a > b ? a - b : b - a;
        const int h1 = d / 2;
        const int h2 = std::max(d - h1, 1);
        if (h1 == 0) {
            VerticalRun(image, x, lo, h2, color);
        } else if (a < b) {
            VerticalRun(image, x, lo, h1, color);
            VerticalRun(image, x + 1, lo + h1, h2, color);
        } else {
            VerticalRun(image, x + 1, lo, h1, color);
            VerticalRun(image, x, lo + h1, h2, color);
        }
    }

    for (int k = 0; k < ImageRows; ++k) {
        std::memcpy(screen + (ImageTop + k) * GraphicsWidth + ImageLeft, image + k * ImageWidth,
                    ImageWidth);
    }
}

void Display::UpdateScope() {
    // The colour changes at every row whose index is a multiple of 16, once per such
    // row, and always to a colour other than the one before.
    const uint8_t heardRow = Seq.HeardRowIndex;
    if (Drawing && heardRow % 16 == 0 && Scope.TitleRearmed) {
        while (Scope.ScopeTitleColor == Scope.PreviousTitleColor) {
            Scope.ScopeTitleColor =
                static_cast<uint16_t>(FirstTitleColor + Random.Below(TitleColorChoices));
        }
        Scope.PreviousTitleColor = static_cast<uint8_t>(Scope.ScopeTitleColor);
        Scope.TitleRearmed = false;
    }
    if (heardRow % 16 > 0) Scope.TitleRearmed = true;

    if (Drawing && !ScopeFrozen) DrawScope();

    HandleKeys();
    // The Up arrow leaves its scan code 0x48 in LastKey, which is the code of 'H', so
    // it toggles the freeze as well.
    if (Program.LastKey == 'H' || Program.LastKey == 'h') {
        ScopeFrozen = !ScopeFrozen;
        Program.LastKey = 0xFF;
    }

    if (Drawing) StepTraceColor();
}

}  // namespace vyx
