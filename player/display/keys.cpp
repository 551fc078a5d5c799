// The key handler and the mode switching: which routine runs in each block, what
// entering and leaving each mode does to the screen, the master attenuation key, and
// the two cell writers that put text straight into the text screen memory.
#include <algorithm>
#include <cstddef>

#include "player/display/display.h"
#include "player/mixer/mixer.h"

namespace vyx {

const std::array<uint8_t, 8> VolumeColors = {0, 1, 1, 9, 2, 3, 10, 11};
const std::array<uint16_t, 16> VolumeValues = {1,  2,  3,  4,  6,  8,   12,  16,
                                               24, 32, 48, 64, 96, 128, 192, 255};

namespace {

constexpr uint8_t HiddenCursorStart = 0x26;
constexpr uint8_t HiddenCursorEnd = 0x07;
constexpr std::size_t ScreenCells = TextColumns * TextRows;
constexpr uint8_t MaxAttenuationShift = 2;

uint8_t UpperCase(uint8_t key) {
    return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// The index of an upper-cased key in HexDigits, or -1.
int HexDigitIndex(uint8_t key) {
    for (int k = 0; k < 16; ++k)
        if (static_cast<uint8_t>(HexDigits[k]) == key) return k;
    return -1;
}

}  // namespace

uint32_t DisplayRandom::Below(uint32_t n) {
    // xorshift32 with rejection, so every value below n is equally likely.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    for (;;) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        if (state_ < limit) return state_ % n;
    }
}

Display::Display(DisplayInputs& program, MainLoopState& loop, SongStore& song, Sequencer& sequencer,
                 Mixer& mixer, Console& console, VgaScreen& vga)
    : Program(program),
      Loop(loop),
      Song(song),
      Seq(sequencer),
      Mix(mixer),
      Con(console),
      Vga(vga),
      Text(console.Screen()) {}

void Display::RunDisplayRoutine() {
    switch (Program.DisplayMode) {
        case MainMode:
            UpdateMainScreen();
            break;
        case ScopeMode:
            UpdateScope();
            break;
        case SampleDetailsMode:
            UpdateSampleDetails();
            break;
        case InstructionsMode:
            UpdateInstructions();
            break;
        case PatternMode:
            UpdatePatternView();
            break;
        case WaveformMode:
            UpdateWaveform();
            break;
        case FireworksMode:
            UpdateFireworks();
            break;
        default:
            break;  // no routine: nothing is drawn and no key is taken
    }
}

void Display::PrepareStartScreen() {
    if (Program.DisplayMode != MainMode) return;
    Con.ClearScreen();
    DrawMainScreen();
}

void Display::EnterStartMode() {
    switch (Program.DisplayMode) {
        case ScopeMode:
            Mix.CaptureWanted = true;
            EnterGraphics();
            break;
        case SampleDetailsMode:
            DrawSampleDetailsScreen();
            break;
        case PatternMode:
            DrawPatternScreen();
            BuildPatternRows(RingSlots);
            Seq.PatternRowsPending = 0;
            break;
        case WaveformMode:
            EnterGraphics();
            ResetWaveformHistory();
            break;
        case FireworksMode:
            EnterFireworks();
            break;
        default:
            break;  // the main screen was drawn before the card started
    }
}

void Display::HandleKeys() {
    if (!Con.KeyWaiting()) return;
    Program.LastExtendedKey = 0;
    Program.LastKey = Con.ReadKey();
    if (Program.LastKey == 0) {
        // An extended key: the main loop and the mode routines look at its scan code.
        Program.LastKey = Con.ReadKey();
        Program.LastExtendedKey = Program.LastKey;
        return;
    }

    // Every test is made on the same key, so a command may change the mode and the
    // tests after it still run; no two commands share a key.
    const uint8_t key = UpperCase(Program.LastKey);
    uint16_t& mode = Program.DisplayMode;

    if (const int channel = HexDigitIndex(key); channel >= 0)
        Mix.ChannelEnabled[channel] = !Mix.ChannelEnabled[channel];
    if (key == ' ') Mix.ChannelEnabled.fill(true);
    if (key == '+' || key == '-') {
        if (key == '+')
            Seq.NextPattern();
        else
            Seq.PreviousPattern();
        Program.LastKey = 0;
        // The jump decoded new rows into every ring slot; the view shows them at once.
        if (mode == PatternMode) {
            BuildPatternRows(RingSlots);
            Seq.PatternRowsPending = 0;
        }
    }
    if (key == 'V') StepAttenuation();
    if (key == 'M') {
        if (mode != MainMode) EnterMainMode();
        mode = MainMode;
    }
    if (key == 'T') {
        if (mode == SampleDetailsMode) {
            EnterMainMode();
        } else {
            if (GraphicsActive) LeaveGraphics();
            DrawSampleDetailsScreen();
            mode = SampleDetailsMode;
        }
    }
    if (key == 'I') {
        if (mode == InstructionsMode) {
            EnterMainMode();
        } else {
            EnterMainMode();
            DrawHelpBox();
            DrawFileStatistics();
            mode = InstructionsMode;
        }
    }
    if (key == 'P') {
        if (mode == PatternMode) {
            EnterMainMode();
        } else {
            if (GraphicsActive) LeaveGraphics();
            DrawPatternScreen();
            BuildPatternRows(RingSlots);
            Seq.PatternRowsPending = 0;
            mode = PatternMode;
        }
    }
    if (key == 'S') {
        if (mode == ScopeMode) {
            EnterMainMode();
        } else {
            Mix.CaptureWanted = true;
            mode = ScopeMode;
            EnterGraphics();
        }
    }
    if (key == 'W') {
        if (mode == WaveformMode) {
            EnterMainMode();
        } else {
            mode = WaveformMode;
            EnterGraphics();
            ResetWaveformHistory();
        }
    }
    if (key == 'K') {
        if (mode == FireworksMode) {
            EnterMainMode();
        } else {
            mode = FireworksMode;
            EnterFireworks();
        }
    }
}

void Display::StepAttenuation() {
    if (Mix.AttenuationQuarterCut) {
        ++Mix.AttenuationShift;
        Mix.AttenuationQuarterCut = false;
    } else {
        Mix.AttenuationQuarterCut = true;
    }
    if (Mix.AttenuationShift > MaxAttenuationShift) {
        Mix.AttenuationShift = 0;
        Mix.AttenuationQuarterCut = false;
    }
    if (Program.DisplayMode == MainMode || Program.DisplayMode == InstructionsMode)
        WriteAttenuationText();
}

void Display::WriteAttenuationText() {
    Con.MoveCursor(56, 22);
    Con.SetTextColor(3);
    // The trailing spaces wipe a longer text written before.
    if (Mix.AttenuationQuarterCut) {
        Con.WriteText("-");
        Con.WriteNumber(Mix.AttenuationShift * 6 + 2);
        Con.WriteText(".5 dB ");
    } else if (Mix.AttenuationShift > 0) {
        Con.WriteText("-");
        Con.WriteNumber(Mix.AttenuationShift * 6);
        Con.WriteText(" dB   ");
    } else {
        Con.WriteText("0 dB    ");
    }
}

void Display::EnterMainMode() {
    Program.DisplayMode = MainMode;
    Mix.CaptureWanted = false;
    ScopeFrozen = false;
    if (GraphicsActive) LeaveGraphics();
    Con.ClearScreen();
    DrawMainScreen();
}

void Display::EnterGraphics() {
    Vga.SetMode(GraphicsMode);
    Vga.Pixels.fill(0);
    GraphicsActive = true;
}

void Display::LeaveGraphics() {
    Vga.SetMode(TextMode);
    Con.SetCursorShape(HiddenCursorStart, HiddenCursorEnd);
    GraphicsActive = false;
}

void Display::PutCells() {
    CellWriterState& c = Cells;
    if (c.CellCount == 0) return;
    const std::size_t first = std::size_t{c.CellRow} * TextColumns + c.CellColumn;
    uint8_t* memory = Text.Cells();
    std::size_t written = 0;
    if (c.CellCount == 1) {
        written = c.CellText.size();
        for (std::size_t k = 0; k < written && first + k < ScreenCells; ++k) {
            memory[(first + k) * 2] = static_cast<uint8_t>(c.CellText[k]);
            memory[(first + k) * 2 + 1] = c.CellAttribute;
        }
    } else if (!c.CellText.empty()) {
        written = c.CellCount;
        const auto character = static_cast<uint8_t>(c.CellText[0]);
        for (std::size_t k = 0; k < written && first + k < ScreenCells; ++k) {
            memory[(first + k) * 2] = character;
            memory[(first + k) * 2 + 1] = c.CellAttribute;
        }
    }
    // Cells past the end of the screen are dropped, yet the column moves on as if
    // they had been written, so the caller's arithmetic stays the same.
    c.CellColumn = static_cast<uint16_t>(c.CellColumn + written);
    c.CellCount = 1;
}

void Display::PutAttributedCells() {
    CellWriterState& c = Cells;
    if (c.CellCount != 1) {
        PutCells();
        return;
    }
    const std::size_t first = std::size_t{c.CellRow} * TextColumns + c.CellColumn;
    uint8_t* memory = Text.Cells();
    const std::size_t length = std::min(c.CellText.size(), c.CellAttributes.size());
    for (std::size_t k = 0; k < length && first + k < ScreenCells; ++k) {
        memory[(first + k) * 2] = static_cast<uint8_t>(c.CellText[k]);
        memory[(first + k) * 2 + 1] = c.CellAttributes[k];
    }
    c.CellColumn = static_cast<uint16_t>(c.CellColumn + length);
}

void Display::PutCellRun(uint16_t column, uint16_t row, uint8_t character, uint16_t count,
                         uint8_t attribute) {
    Cells.CellColumn = column;
    Cells.CellRow = row;
    Cells.CellText.assign(1, static_cast<char>(character));
    Cells.CellAttribute = attribute;
    Cells.CellCount = count;
    PutCells();
}

void Display::PutCellText(uint16_t column, uint16_t row, const std::string& text,
                          uint8_t attribute) {
    // A text sets CellCount itself: a run of no cells just before it (a full bar or
    // meter) leaves CellCount at 0, which would otherwise silence the text, so the
    // title and the CPU indicator would stop changing at full level or load.
    Cells.CellColumn = column;
    Cells.CellRow = row;
    Cells.CellText = text;
    Cells.CellAttribute = attribute;
    Cells.CellCount = 1;
    PutCells();
}

}  // namespace vyx
