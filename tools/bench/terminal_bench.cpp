// What the graphics screens cost in a terminal: the demo song is played block by
// block through the mixer and the screen's per-block routine, and each picture is
// turned into terminal bytes by every terminal graphics mode, at the pace the
// terminal back end sends pictures (TerminalFrameIntervalMs; a block lasts
// 384 / 11025 s). Reported per screen and mode: the bytes sent per second of
// playing, the bytes of one picture and how they divide into cursor moves, colour
// changes, images and glyphs (bytes of UTF-8), and, as the benchmark's time, the work
// of one block: the mixing, the screen's routine and, when a picture is due, its
// drawing. Picture/... measure one picture's drawing alone, at three terminal sizes.
//
//   terminal_bench [--benchmark_filter=Symbols]
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host_video/render.h"
#include "platform/host_video/terminal_graphics.h"
#include "tools/bench/display_rig.h"

namespace vyx {
namespace {

constexpr uint8_t Factor = DisplayRig::Factor;
constexpr double BlocksPerSecond = 11025.0 / 384.0;
// The waveform history fills after 200 blocks, the scope's colours settle.
constexpr int WarmUpBlocks = 300;

std::vector<uint8_t> DemoSongBytes() {
    std::ifstream file(VYX_DEMO_SONG, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Player : DisplayRig {
    explicit Player(uint8_t mode) : DisplayRig(DemoSongBytes()) {
        Program.DisplayMode = mode;
        if (mode == FireworksMode) {
            Disp.EnterFireworks();
        } else {
            Disp.EnterGraphics();
            if (mode == ScopeMode) Mix.CaptureWanted = true;
            if (mode == WaveformMode) Disp.ResetWaveformHistory();
        }
    }

    void Block() {
        Mix.RenderBlock();
        switch (Program.DisplayMode) {
            case ScopeMode:
                Disp.UpdateScope();
                break;
            case WaveformMode:
                Disp.UpdateWaveform();
                break;
            default:
                Disp.UpdateFireworks();
                break;
        }
    }
};

// Where a picture's bytes go: cursor moves (CSI A-D, H), colour changes (SGR), images
// (DCS, APC), and the glyphs themselves.
struct ByteKinds {
    std::size_t Moves = 0;
    std::size_t Colors = 0;
    std::size_t Images = 0;
    std::size_t Glyphs = 0;

    void Add(const std::string& out) {
        std::size_t i = 0;
        while (i < out.size()) {
            if (out[i] != '\x1b' || i + 1 >= out.size()) {
                ++Glyphs;
                ++i;
                continue;
            }
            std::size_t end = i + 2;
            if (out[i + 1] == '[') {
                while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7E)) ++end;
                (out[end] == 'm' ? Colors : Moves) += end + 1 - i;
            } else {
                end = out.find("\x1b\\", i + 2);
                end = end == std::string::npos ? out.size() - 1 : end + 1;
                Images += end + 1 - i;
            }
            i = end + 1;
        }
    }
};

// An 80x25 terminal with cells of 8x16 pixels, in true colour or 256 colours.
void BM_Screen(benchmark::State& state, uint8_t screen, TerminalGraphicsMode mode,
               bool true_color) {
    if (DemoSongBytes().empty()) {
        state.SkipWithError("no demo song at " VYX_DEMO_SONG);
        return;
    }
    Player player(screen);
    TerminalPicture picture(mode);
    TerminalSurface surface;
    surface.CellWidthPx = 8;
    surface.CellHeightPx = 16;
    surface.Colors = true_color ? TerminalColors::TrueColor : TerminalColors::Palette256;
    std::string out;
    for (int b = 0; b < WarmUpBlocks; ++b) {
        player.Block();
        out.clear();
        picture.Draw(player.Vga.Pixels.data(), PaletteRgb(player.Vga), surface, out);
    }
    std::size_t bytes = 0;
    std::size_t pictures = 0;
    ByteKinds kinds;
    const double block_ms = 1000.0 / BlocksPerSecond;
    double since_picture_ms = 1e9;
    for (auto _ : state) {
        player.Block();
        since_picture_ms += block_ms;
        if (since_picture_ms < TerminalFrameIntervalMs(mode, out.size())) continue;
        since_picture_ms = 0;
        out.clear();
        picture.Draw(player.Vga.Pixels.data(), PaletteRgb(player.Vga), surface, out);
        bytes += out.size();
        kinds.Add(out);
        ++pictures;
    }
    const double seconds = static_cast<double>(state.iterations()) / BlocksPerSecond;
    state.counters["KB_per_s"] = static_cast<double>(bytes) / seconds / 1000.0;
    state.counters["bytes_per_picture"] =
        static_cast<double>(bytes) / static_cast<double>(pictures);
    state.counters["pictures_per_s"] = static_cast<double>(pictures) / seconds;
    const double per_picture = 1.0 / static_cast<double>(pictures);
    state.counters["moves_per_picture"] = static_cast<double>(kinds.Moves) * per_picture;
    state.counters["colors_per_picture"] = static_cast<double>(kinds.Colors) * per_picture;
    state.counters["glyphs_per_picture"] = static_cast<double>(kinds.Glyphs) * per_picture;
    if (kinds.Images > 0)
        state.counters["images_per_picture"] = static_cast<double>(kinds.Images) * per_picture;
}

// The work of one picture alone at a terminal size, with every block's picture drawn
// (the hardest pace), cells of 10x20 pixels (what the pixel modes assume when the
// terminal does not say): the time is the picture's, the mixing is left out.
void BM_Picture(benchmark::State& state, uint8_t screen, TerminalGraphicsMode mode, int columns,
                int rows) {
    if (DemoSongBytes().empty()) {
        state.SkipWithError("no demo song at " VYX_DEMO_SONG);
        return;
    }
    Player player(screen);
    TerminalPicture picture(mode);
    TerminalSurface surface;
    surface.Columns = columns;
    surface.Rows = rows;
    surface.CellWidthPx = 10;
    surface.CellHeightPx = 20;
    std::string out;
    for (int b = 0; b < WarmUpBlocks; ++b) {
        player.Block();
        out.clear();
        picture.Draw(player.Vga.Pixels.data(), PaletteRgb(player.Vga), surface, out);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player.Block();
        out.clear();
        state.ResumeTiming();
        picture.Draw(player.Vga.Pixels.data(), PaletteRgb(player.Vga), surface, out);
        bytes += out.size();
    }
    state.counters["bytes_per_picture"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void Register() {
    struct Screen {
        const char* name;
        uint8_t mode;
    };
    const Screen screens[] = {
        {"Scope", ScopeMode}, {"Waveform", WaveformMode}, {"Fireworks", FireworksMode}};
    const TerminalGraphicsMode modes[] = {TerminalGraphicsMode::Blocks,
                                          TerminalGraphicsMode::Symbols,
                                          TerminalGraphicsMode::Sixel, TerminalGraphicsMode::Kitty};
    for (const Screen& screen : screens) {
        for (TerminalGraphicsMode mode : modes) {
            for (bool true_color : {true, false}) {
                // Sixel and kitty send their own colours; one run each.
                if (!true_color &&
                    (mode == TerminalGraphicsMode::Sixel || mode == TerminalGraphicsMode::Kitty))
                    continue;
                std::string name = std::string(screen.name) + "/" + TerminalGraphicsName(mode) +
                                   (true_color ? "/truecolor" : "/256colors");
                benchmark::RegisterBenchmark(name.c_str(), BM_Screen, screen.mode, mode, true_color)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(600);
            }
        }
    }
    struct Size {
        int columns, rows;
    };
    for (const Screen& screen : screens) {
        for (TerminalGraphicsMode mode : {TerminalGraphicsMode::Sixel, TerminalGraphicsMode::Kitty}) {
            for (Size size : {Size{80, 25}, Size{160, 50}, Size{300, 100}}) {
                const std::string name = std::string("Picture/") + screen.name + "/" +
                                         TerminalGraphicsName(mode) + "/" +
                                         std::to_string(size.columns) + "x" +
                                         std::to_string(size.rows);
                benchmark::RegisterBenchmark(name.c_str(), BM_Picture, screen.mode, mode,
                                             size.columns, size.rows)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(300);
            }
        }
    }
}

}  // namespace
}  // namespace vyx

int main(int argc, char** argv) {
    vyx::Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
