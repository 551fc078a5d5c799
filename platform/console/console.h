// The text console both programs draw with: cursor, current attribute, text output
// with field widths and line ends, keys and delays. It writes into a TextScreen and
// reads a KeyBuffer; while it waits for a key or a delay it pumps the host through
// a HostLink, so the screen stays live.
//
// Columns and rows are counted from 1 at the top left. Every byte written is shown
// as its code page 437 glyph: control bytes are not interpreted, so bytes taken from
// files can never act as commands. Only WriteLine ends a line.
//
// When nothing shows the screen (a pipe, a script, no video), the console can echo
// its plain output as UTF-8 lines to a sink, by default standard output.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/host_link.h"
#include "platform/console/key_buffer.h"
#include "platform/console/text_screen.h"

namespace vyx {

enum class LineEcho { Off, On };

using LineSink = std::function<void(std::string_view utf8_line)>;

// Writes the line and a newline to standard output.
void WriteLineToStdout(std::string_view utf8_line);

class Console {
public:
    Console(TextScreen& screen, KeyBuffer& keys, HostLink* host = nullptr);

    void SetHost(HostLink* host) { host_ = host; }
    void SetKeyFeed(KeyFeed* feed) { feed_ = feed; }

    // With LineEcho::On everything written is also collected into lines that go to
    // the sink at each line end (and before a cursor move or a clear, if a line is
    // half written). Cells are written in both modes.
    void SetLineEcho(LineEcho echo, LineSink sink = WriteLineToStdout);

    void MoveCursor(int column, int row);
    int CursorColumn() const { return column_; }
    int CursorRow() const { return row_; }

    void SetTextColor(int color);
    void SetBackground(int color);
    uint8_t TextAttribute() const { return attribute_; }
    void SetTextAttribute(uint8_t attribute) { attribute_ = attribute; }

    void ClearScreen();

    // A width right-aligns the value in a field of that many cells, filled with
    // spaces on the left; a longer value is written whole.
    void WriteText(std::string_view text, int width = 0);
    void WriteText(const char* text, int width = 0) { WriteText(std::string_view(text), width); }
    void WriteText(const std::string& text, int width = 0) { WriteText(std::string_view(text), width); }
    void WriteText(char character, int width = 0);
    template <std::integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, bool>)
    void WriteText(T value, int width = 0) {
        WriteNumber(static_cast<long long>(value), width);
    }
    void WriteNumber(long long value, int width = 0);

    // Column 1 of the next row; at the bottom row the screen scrolls up one row.
    void WriteLine();
    void WriteLine(std::string_view text) {
        WriteText(text);
        WriteLine();
    }

    // A chance for the host to show the screen during long work (at its frame rate),
    // and to show it at once before the screen is changed completely.
    void Refresh();
    void PresentNow();

    bool KeyWaiting();
    // A plain key returns its character; an extended key returns 0, and the next call
    // returns its scan code.
    uint8_t ReadKey();
    void DelayMs(int delay_ms);

    // Also moves the hardware cursor shape of the screen.
    void SetCursorShape(uint8_t start_line, uint8_t end_line);

    // Puts any half-written echo line out.
    void FlushLine();

    TextScreen& Screen() { return screen_; }

private:
    void PutCharacter(uint8_t character);
    void Scroll();
    void SyncCursor();

    TextScreen& screen_;
    KeyBuffer& keys_;
    HostLink* host_ = nullptr;
    KeyFeed* feed_ = nullptr;
    int column_ = 1;
    int row_ = 1;
    uint8_t attribute_ = DefaultAttribute;
    std::optional<uint8_t> pending_scan_code_;
    LineEcho echo_ = LineEcho::Off;
    LineSink sink_;
    std::string echo_line_;
};

}  // namespace vyx
