// A program to check the screen and keyboard back ends by eye: every code page 437
// character, every text colour with and without blink, the cursor shapes, the
// keys as the programs read them, and in mode 13h the palette and the BIOS text.
//
//   vyx_screentest [--video=...] [--keys=...] [--snapshot=N:FILE]...
//
// Keys: G switches between text and graphics, U changes the cursor shape, Esc ends.
// Every key read is shown with its codes. A snapshot is written after N keys have
// been read (0: the first screen).
//
// With --measure it instead presents a series of frames (every cell changed, one
// cell changed, nothing changed, mode 13h with a new picture) and prints the CPU
// and the wall-clock time per present; the wall-clock time includes the display
// server's share where the back end waits for it.
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/host_video.h"
#include "platform/host_video/key_script.h"
#include "platform/host_video/snapshot.h"

namespace vyx {
namespace {

struct ScreenTest {
    TextScreen text;
    VgaScreen vga{text};
    KeyBuffer keys;
    Console console{text, keys};
    int cursor_shape = 0;
    std::string last_keys = "none yet";

    void DrawText() {
        vga.SetMode(TextMode);
        console.SetBackground(0);
        console.SetTextColor(7);
        console.ClearScreen();
        console.SetTextColor(15);
        console.SetBackground(1);
        std::string title = " screen test   G graphics   U cursor shape   Esc quit";
        console.WriteText(title + std::string(80 - title.size(), ' '));
        console.SetBackground(0);
        // All 256 characters, 16 to a row.
        for (int c = 0; c < 256; ++c) {
            int row = 3 + c / 16;
            int column = 2 + (c % 16) * 3;
            text.SetCell(column - 1, row - 1, ' ', 0x07);
            text.SetCell(column, row - 1, static_cast<uint8_t>(c), 0x0F);
        }
        console.SetTextColor(8);
        console.MoveCursor(2, 19);
        console.WriteText("0x00 to 0xFF, row by row");
        // Every attribute: background down, foreground across; then with blink.
        for (int blink = 0; blink < 2; ++blink) {
            for (int background = 0; background < 8; ++background) {
                console.MoveCursor(56, 3 + blink * 9 + background);
                for (int foreground = 0; foreground < 16; ++foreground) {
                    console.SetBackground(background);
                    console.SetTextColor(foreground + blink * 16);
                    console.WriteText(static_cast<char>("0123456789ABCDEF"[foreground]));
                }
            }
        }
        console.SetBackground(0);
        console.SetTextColor(7);
        console.MoveCursor(52, 11);
        console.WriteText("steady above, blinking below");
        console.MoveCursor(50, 20);
        console.WriteText("background down, colour across");
        console.MoveCursor(2, 21);
        console.SetTextColor(14);
        console.WriteText("keys read: ");
        console.SetTextColor(15);
        console.WriteText(last_keys);
        console.MoveCursor(2, 23);
        console.SetTextColor(7);
        static const char* const Shapes[] = {"underline", "hidden", "block"};
        console.WriteText("cursor (");
        console.WriteText(Shapes[cursor_shape]);
        console.WriteText(") here:");
        ApplyCursorShape();
    }

    void ApplyCursorShape() {
        static const uint8_t Starts[] = {CursorUnderlineStart, CursorHiddenStart, 0x00};
        console.SetCursorShape(Starts[cursor_shape], CursorEndLine);
    }

    void DrawGraphics() {
        vga.SetMode(GraphicsMode);
        // The 256 palette entries as a 16x16 grid of 20x10 blocks.
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 320; ++x) vga.Pixels[y * 320 + x] = static_cast<uint8_t>((y / 10) * 16 + x / 20);
        }
        vga.WriteString(20, 0, 15, "BIOS text in mode 13h wraps after column 39 to the next row.");
        std::string glyphs;
        for (int c = 1; c < 40; ++c) glyphs.push_back(static_cast<char>(c));
        vga.WriteString(22, 0, 14, glyphs);
        vga.WriteString(24, 0, 10, "keys: " + last_keys.substr(0, 34));
    }

    std::string Describe(uint8_t first) {
        if (first == 0) {
            uint8_t scan_code = console.ReadKey();
            return "0 then " + std::to_string(scan_code);
        }
        return std::to_string(first);
    }
};

double ClockMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Measure(ScreenTest& test, HostVideo& host) {
    constexpr int Frames = 300;
    enum class Change { EveryCell, OneCell, Nothing, Picture };
    struct Kind {
        const char* name;
        Change change;
    };
    const Kind kinds[] = {{"text, every cell changed", Change::EveryCell},
                          {"text, one cell changed", Change::OneCell},
                          {"text, nothing changed", Change::Nothing},
                          {"mode 13h, new picture", Change::Picture}};
    for (const Kind& kind : kinds) {
        test.vga.SetMode(kind.change == Change::Picture ? GraphicsMode : TextMode);
        host.PresentNow();
        double cpu_start = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
        double wall_start = ClockMs(CLOCK_MONOTONIC);
        for (int frame = 0; frame < Frames; ++frame) {
            switch (kind.change) {
            case Change::EveryCell:
                for (std::size_t i = 0; i < TextMemoryBytes; i += 2) test.text.Memory[i] = static_cast<uint8_t>(i / 2 + frame);
                break;
            case Change::OneCell:
                test.text.SetCell(40, 12, static_cast<uint8_t>(frame), 0x1F);
                break;
            case Change::Nothing:
                break;
            case Change::Picture:
                for (std::size_t i = 0; i < GraphicsMemoryBytes; ++i) test.vga.Pixels[i] = static_cast<uint8_t>(i + frame);
                break;
            }
            host.PresentNow();
        }
        double cpu = (ClockMs(CLOCK_PROCESS_CPUTIME_ID) - cpu_start) / Frames;
        double wall = (ClockMs(CLOCK_MONOTONIC) - wall_start) / Frames;
        std::printf("%s: %.3f ms CPU, %.3f ms wall per present (%s)\n", kind.name, cpu, wall, host.Backend().Name());
    }
}

int Run(std::vector<std::string> args) {
    bool measure = false;
    std::erase_if(args, [&](const std::string& arg) { return arg == "--measure" ? (measure = true) : false; });
    HostOptions options = ExtractHostOptions(args);
    if (options.Help) {
        std::fputs("usage: vyx_screentest [host options]\n", stdout);
        std::fputs(std::string(HostOptionsHelp()).c_str(), stdout);
        return 0;
    }
    for (const std::string& arg : options.Unknown) std::fprintf(stderr, "unknown option: %s\n", arg.c_str());
    for (const std::string& error : options.Errors) std::fprintf(stderr, "%s\n", error.c_str());
    if (!options.Unknown.empty() || !options.Errors.empty()) return 1;

    auto test = std::make_unique<ScreenTest>();
    std::string error;
    auto backend = OpenVideo(options.Video, error, options.TerminalGraphics);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    HostVideo host(test->vga, test->keys, std::move(backend));
    test->console.SetHost(&host);
    if (measure) {
        Measure(*test, host);
        return 0;
    }
    // A scripted run ends by itself; an interactive one waits for the user.
    bool scripted = !options.Keys.empty() || !host.HasScreen();
    StarterKeyScript script(options.Keys, test->keys, scripted ? WhenScriptEnds::PressEsc : WhenScriptEnds::Wait);
    if (!options.Keys.empty() || !host.HasScreen()) test->console.SetKeyFeed(&script);

    bool graphics = false;
    test->DrawText();
    auto snapshots = [&](long count) {
        for (const SnapshotRequest& request : options.Snapshots) {
            if (request.Block != count) continue;
            if (!WriteSnapshot(test->vga, request.File, error)) std::fprintf(stderr, "%s\n", error.c_str());
        }
    };
    snapshots(0);
    for (long count = 1;; ++count) {
        host.PresentNow();
        uint8_t key = test->console.ReadKey();
        test->last_keys = test->Describe(key);
        if (key == 27) {
            snapshots(count);
            break;
        }
        if (key == 'g' || key == 'G') graphics = !graphics;
        if (key == 'u' || key == 'U') test->cursor_shape = (test->cursor_shape + 1) % 3;
        if (graphics) test->DrawGraphics();
        else test->DrawText();
        snapshots(count);
    }
    test->vga.SetMode(TextMode);
    host.PresentNow();
    return 0;
}

}  // namespace
}  // namespace vyx

int main(int argc, char** argv) { return vyx::Run(std::vector<std::string>(argv + 1, argv + argc)); }
