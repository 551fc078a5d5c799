// The mode 13h picture drawn in a terminal, as well as the terminal can show it:
// real pixels through the kitty graphics protocol or sixels, Unicode symbols chosen
// per cell (braille, quadrants, half and full blocks, sextants where the terminal
// draws them), or two pixels per cell as upper half blocks. Each mode has a drawer of
// its own (picture_drawer.h) that sends only what changed; libchafa picks the symbols
// and writes the kitty images, sixels are written here.
//
// The host knows nothing of what the pictures show: the program says how often it
// changes them and which of its font characters are lines, not text (PictureTuning).
//
// Part of the terminal back end; runs on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_video/host_options.h"
#include "platform/host_video/picture_tuning.h"
#include "platform/host_video/terminal_caps.h"

namespace vyx {

enum class TerminalGraphicsMode { Kitty, Sixel, Symbols, Blocks };

// What a terminal said of itself in answer to TerminalGraphicsQuery.
struct TerminalAbilities {
    bool Answered = false;  // the device attributes came back
    bool Sixel = false;
    bool Kitty = false;
    bool GaveUp = false;  // they did not, and are no longer waited for
};

// A kitty graphics query, a cell size query and the primary device attributes, in
// that order: every terminal answers the last one, so once its answer is in, the
// others have come or never will.
constexpr std::string_view TerminalGraphicsQuery =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c";

// What a --terminal-graphics choice means for a terminal: auto takes kitty, then
// sixel, when the terminal offers them, else symbols. Symbols need 256 colours at
// least; with fewer (or none, NO_COLOR) auto and symbols give blocks, as before.
TerminalGraphicsMode ResolveTerminalGraphics(TerminalGraphicsChoice choice,
                                             const TerminalAbilities& abilities,
                                             TerminalColors colors = TerminalColors::TrueColor);

const char* TerminalGraphicsName(TerminalGraphicsMode mode);

// Why the terminal cannot show what a forced choice (kitty or sixel) asks for, as a
// line for the user, or "" when it can or has not answered yet. The picture then
// falls back to what auto would choose.
std::string MissingGraphics(TerminalGraphicsChoice choice, const TerminalAbilities& abilities);

// The shortest time between two pictures sent to a terminal, after one of
// last_picture_bytes: blocks go with every picture (0), symbols and the pixel modes
// as PictureTuning says. Symbols also wait as long as the last picture's bytes take at
// SymbolsBytesPerSecond: a screen whose every cell moves with every change is shown a
// little less often rather than keeping a terminal, or the line to it, busy.
constexpr std::size_t SymbolsBytesPerSecond = 36000;
int TerminalFrameIntervalMs(TerminalGraphicsMode mode, std::size_t last_picture_bytes = 0,
                            const PictureTuning& tuning = {});

// The xterm 256-colour index nearest to a colour 0x00RRGGBB.
int Nearest256Color(uint32_t rgb);

// The colour 0x00RRGGBB of an xterm 256-colour index, as xterm sets them by default.
uint32_t Xterm256Rgb(int index);

// The terminal as the picture meets it: its size in cells, a cell's size in pixels
// (0 when unknown; the pixel modes then assume 10x20), its colours, and whether it
// draws the sextant characters (U+1FB00 on): many fonts lack them (xterm with
// DejaVu Sans Mono shows nothing there), so symbols use them only where the
// terminal is known to draw them itself.
struct TerminalSurface {
    int Columns = 80;
    int Rows = 25;
    int CellWidthPx = 0;
    int CellHeightPx = 0;
    TerminalColors Colors = TerminalColors::TrueColor;
    bool Sextants = false;
    // Sixel colour registers the terminal has; an image with more colours than that
    // shows its rarer ones as the nearest it keeps.
    int SixelRegisters = 256;
    bool TrueColor() const { return Colors == TerminalColors::TrueColor; }
    bool operator==(const TerminalSurface&) const = default;
};

// Whether the terminal named by these environment values (TERM, TERM_PROGRAM) draws
// sextants itself: kitty, foot and WezTerm do.
bool TerminalDrawsSextants(const char* term, const char* term_program);

// The cells the picture covers. Blocks keep the 4:3 shape they have always had;
// the other modes cover the area of the 80x25 text screen (the largest area of its
// shape that fits, centred), as mode 13h and mode 3 fill the same monitor; sixels
// leave the last row free.
struct PictureCells {
    int Left = 0;
    int Top = 0;
    int Columns = 0;
    int Rows = 0;
};
PictureCells PictureCellsFor(TerminalGraphicsMode mode, int columns, int rows);

class PictureDrawer;

class TerminalPicture {
  public:
    // Symbols and kitty images load libchafa here; when it cannot be loaded the
    // picture is drawn in blocks instead and LoadError says why.
    explicit TerminalPicture(TerminalGraphicsMode mode);
    ~TerminalPicture();
    TerminalPicture(const TerminalPicture&) = delete;
    TerminalPicture& operator=(const TerminalPicture&) = delete;

    TerminalGraphicsMode Mode() const { return mode_; }
    const std::string& LoadError() const { return load_error_; }
    void SetTuning(const PictureTuning& tuning);

    // Appends to out what turns the picture the terminal shows into this one:
    // pixels are 320x200 palette indexes, palette their colours as 0x00RRGGBB.
    // Nothing is appended when nothing changed.
    void Draw(const uint8_t* pixels, const std::array<uint32_t, 256>& palette,
              const TerminalSurface& surface, std::string& out);

    // The terminal is about to be cleared (or its size changed): appends what takes
    // the picture away where clearing the cells does not (kitty images), and makes
    // the next Draw send everything.
    void Clear(std::string& out);

  private:
    void Forget();

    TerminalGraphicsMode mode_;
    std::string load_error_;
    PictureTuning tuning_;
    std::unique_ptr<PictureDrawer> drawer_;
    // What was drawn last, to skip a picture that changed nothing.
    std::vector<uint8_t> last_pixels_;
    std::array<uint32_t, 256> last_palette_{};
    TerminalSurface last_surface_;
    bool valid_ = false;
};

}  // namespace vyx
