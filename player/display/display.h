// The player's screens and keys: the table of display modes with their per-block
// routines, the key handler every routine calls, the entry and leave actions of each
// mode, the direct cell writers, and the state of each screen.
//
// Each mode lives in a unit of its own (main_screen.cpp, pattern_view.cpp, scope.cpp,
// waveform.cpp, sample_details.cpp, fireworks.cpp); keys.cpp holds the key handler and
// the mode switching. The screens only read the song, the sequencer's rings and the
// mixer's published values; the key handler is the one place that changes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/vga_screen.h"
#include "player/display/display_inputs.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"

namespace vyx {

class Mixer;

inline constexpr char HexDigits[] = "0123456789ABCDEF";
extern const std::array<uint8_t, 8> VolumeColors;
extern const std::array<uint16_t, 16> VolumeValues;

// The pseudo-random generator of the scope title and the fireworks. It starts from
// the same state in every run, so a run can be repeated exactly.
class DisplayRandom {
  public:
    // A uniformly distributed integer from 0 to n - 1 (n > 0).
    uint32_t Below(uint32_t n);

  private:
    uint32_t state_ = 0x12345678;
};

struct CellWriterState {
    uint16_t CellColumn = 0;
    uint16_t CellRow = 0;
    std::string CellText;
    uint8_t CellAttribute = 0;
    uint16_t CellCount = 1;
    std::array<uint8_t, 80> CellAttributes{};
};

struct MainScreenState {
    std::string MessageText;
    uint8_t MessageCountdown = 100;
    uint16_t MessageReadOffset = 0;
    uint8_t MessageIndex = 0;
    uint8_t MessageLineCount = 0;
    int8_t LevelDecibels = 0;
    uint16_t ElapsedSeconds = 0;
    uint16_t ProcessingRate = 0;
    uint16_t LastShownBytesIntoPattern = 65535;
};

struct PatternViewState {
    std::array<std::string, RingSlots> PatternTextRing;
    std::array<std::array<uint8_t, 80>, RingSlots> PatternAttributeRing{};
    std::string PatternLine;
    std::array<uint8_t, 80> PatternLineAttributes{};
    uint8_t PatternColumn = 0;
};

struct ScopeState {
    std::vector<uint8_t> ScopeImage = std::vector<uint8_t>(32768, 0);  // 128 rows of 256
    uint16_t ScopeTitleColor = 10;
    uint8_t PreviousTitleColor = 0;
    bool TitleRearmed = false;
    uint16_t TraceColor = 39;
    uint16_t TraceTarget = 39;
};

struct WaveformRecord {
    uint8_t Margin = 160;
    uint8_t Outer = 0;
    uint8_t Inner = 0;
    uint8_t Color = 0;
};

struct WaveformState {
    std::array<WaveformRecord, 200> WaveformHistory{};
    uint8_t WaveformTitleColumn = 8;
};

struct SampleDetailsState {
    uint8_t SampleListTop = 1;
};

struct FireworksState {
    std::array<uint8_t, 2000> FireworksGrid{};  // per cell: brightness, glyph
    std::vector<uint8_t> GlyphBitmaps;          // SampleCount x 64 bytes
};

class Display {
  public:
    Display(DisplayInputs& program, MainLoopState& loop, SongStore& song, Sequencer& sequencer,
            Mixer& mixer, Console& console, VgaScreen& vga);

    // DisplayRoutine(DisplayMode): the per-block routine of the current mode.
    void RunDisplayRoutine();
    // The entry into the starting mode once the card runs; and, before the card
    // starts in mode 1, the cleared and drawn main screen.
    void PrepareStartScreen();
    void EnterStartMode();

    // Modes and keys.
    void HandleKeys();
    void EnterMainMode();
    void EnterGraphics();
    void LeaveGraphics();
    void PutCells();
    void PutAttributedCells();
    // Shorthands over PutCells: `count` copies of one character, or a whole text,
    // at a 0-based cell in one attribute. Both leave CellCount at 1 afterwards
    // (except a run of 0 cells, which leaves it at 0 as PutCells does).
    void PutCellRun(uint16_t column, uint16_t row, uint8_t character, uint16_t count,
                    uint8_t attribute);
    void PutCellText(uint16_t column, uint16_t row, const std::string& text, uint8_t attribute);
    void StepAttenuation();
    void WriteAttenuationText();

    // Main and instructions screens.
    void DrawMainScreen();
    void DrawChannelBoxes();
    void DrawFileStatistics();
    void DrawHelpBox();
    void DrawLevelMeter();
    void DrawSampleGrid();
    void DrawChannelGrid();
    void NextMessage();
    void UpdateMainScreen();
    void UpdateInstructions();
    // The steps both per-block routines share in a block with a new heard row.
    void WriteElapsedTime();
    void WriteProcessingRate();
    void DrawProcessingBar();
    void DrawProgressBar();

    // Pattern view.
    void DrawPatternScreen();
    void BuildPatternRows(int n);
    void DrawPatternRows();
    void UpdatePatternView();

    // Scope and waveform.
    void DrawScope();
    void ResetWaveformHistory();
    void DrawWaveform();
    void UpdateScope();
    void UpdateWaveform();
    void StepTraceColor();

    // Sample details.
    void DrawSampleDetailsScreen();
    void DrawSampleRows(int first);
    void DrawSampleFigures();  // the voices, rates, volumes and position bars
    void UpdateSampleDetails();

    // Fireworks.
    void CaptureGlyphs();
    void SetFireworksPalette();
    void SetPaletteEntry(uint8_t red, uint8_t green, uint8_t blue, uint8_t index);
    void PlaceGlyph(int sample);
    void DrawFireworks();
    void FadeFireworks();
    void UpdateFireworks();
    void EnterFireworks();

    DisplayInputs& Program;
    MainLoopState& Loop;
    SongStore& Song;
    Sequencer& Seq;
    Mixer& Mix;
    Console& Con;
    VgaScreen& Vga;
    TextScreen& Text;

    bool GraphicsActive = false;
    bool ScopeFrozen = false;
    // False while nothing will ever show what is drawn (no screen, no snapshot to
    // come): the per-block routines then draw nothing but still take the keys in the
    // same turns and keep what the keys act on.
    bool Drawing = true;
    CellWriterState Cells;
    MainScreenState Main;
    PatternViewState Pattern;
    ScopeState Scope;
    WaveformState Waveform;
    SampleDetailsState SampleDetails;
    FireworksState Fireworks;
    DisplayRandom Random;
};

}  // namespace vyx
