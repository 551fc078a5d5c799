// The console: DOS-style text output into the text screen, and key and delay
// services that keep the host pumped while they wait.
#include "platform/console/console.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/console/fonts.h"

namespace vyx {

namespace {

// An attribute byte holds the foreground in the low four bits, the background in the next three
// and blink in the top bit. That leaves 16 foreground but only 8 background colours.
constexpr uint8_t ForegroundMask = 0x0F;
constexpr uint8_t BackgroundMask = 0x70;
constexpr uint8_t BlinkBit = 0x80;

// How long ReadKey lets the host wait per turn; input ends the wait early.
constexpr int KeyWaitSliceMs = 50;

using Clock = std::chrono::steady_clock;

}  // namespace

void WriteLineToStdout(std::string_view utf8_line) {
    // The view need not end in a zero byte, so it is written by length. The flush makes each line
    // appear at once even when the output is buffered.
    std::fwrite(utf8_line.data(), 1, utf8_line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Console::Console(TextScreen& screen, KeyBuffer& keys, HostLink* host) : screen_(screen), keys_(keys), host_(host) {
    SyncCursor();
}

void Console::SetLineEcho(LineEcho echo, LineSink sink) {
    // Text already gathered goes to the old sink under the old setting before either changes.
    FlushLine();
    echo_ = echo;
    sink_ = std::move(sink);
}

// Hands over an unfinished line. Nothing is sent when it is empty, unlike WriteLine, which also
// passes on blank lines.
void Console::FlushLine() {
    if (echo_ == LineEcho::On && !echo_line_.empty() && sink_) sink_(echo_line_);
    echo_line_.clear();
}

void Console::MoveCursor(int column, int row) {
    // As with the DOS console, a position off the screen is ignored.
    if (column < 1 || column > TextColumns || row < 1 || row > TextRows) return;
    // Text after a jump belongs elsewhere on the screen, so it must not join the line gathered so
    // far. An ignored move returns earlier and leaves that line whole.
    FlushLine();
    column_ = column;
    row_ = row;
    SyncCursor();
}

// Colours from 16 up add blink: 20 on background 1 gives 0x10 | 0x04 | 0x80 = 0x94. A lower colour
// clears blink again.
void Console::SetTextColor(int color) {
    uint8_t blink = color >= 16 ? BlinkBit : 0;
    attribute_ = static_cast<uint8_t>((attribute_ & BackgroundMask) | (color & ForegroundMask) | blink);
}

void Console::SetBackground(int color) {
    attribute_ = static_cast<uint8_t>((attribute_ & (ForegroundMask | BlinkBit)) | ((color & 7) << 4));
}

void Console::ClearScreen() {
    FlushLine();
    screen_.Clear(attribute_);
    column_ = 1;
    row_ = 1;
    SyncCursor();
}

void Console::PutCharacter(uint8_t character) {
    screen_.SetCell(column_ - 1, row_ - 1, character, attribute_);
    if (echo_ == LineEcho::On) AppendCp437(echo_line_, character);
    // Wrapping at the right edge does not end the echoed line, so one long line reaches the sink
    // in one piece. Filling the last cell of the bottom row scrolls at once.
    if (++column_ > TextColumns) {
        column_ = 1;
        if (++row_ > TextRows) {
            Scroll();
            row_ = TextRows;
        }
    }
    SyncCursor();
}

void Console::WriteText(std::string_view text, int width) {
    // Text is aligned right: "42" at width 5 gets three spaces in front. Text longer than the
    // width is written in full.
    for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) PutCharacter(' ');
    for (char c : text) PutCharacter(static_cast<uint8_t>(c));
}

void Console::WriteText(char character, int width) { WriteText(std::string_view(&character, 1), width); }

void Console::WriteNumber(long long value, int width) { WriteText(std::to_string(value), width); }

void Console::WriteLine() {
    if (echo_ == LineEcho::On && sink_) sink_(echo_line_);
    echo_line_.clear();
    column_ = 1;
    if (++row_ > TextRows) {
        Scroll();
        row_ = TextRows;
    }
    SyncCursor();
}

// Each cell takes two bytes, character then attribute. The rows move up by one and the freed
// bottom row is filled with spaces in the current colours.
void Console::Scroll() {
    constexpr std::size_t RowBytes = TextColumns * 2;
    auto& memory = screen_.Memory;
    std::copy(memory.begin() + RowBytes, memory.end(), memory.begin());
    for (std::size_t i = memory.size() - RowBytes; i < memory.size(); i += 2) {
        memory[i] = ' ';
        memory[i + 1] = attribute_;
    }
}

void Console::SyncCursor() {
    screen_.CursorX = column_ - 1;
    screen_.CursorY = row_ - 1;
}

void Console::Refresh() {
    if (host_ != nullptr) host_->Pump(0);
}

void Console::PresentNow() {
    if (host_ != nullptr) host_->PresentNow();
}

bool Console::KeyWaiting() {
    // The second half of a special key is held outside the buffer, so it has to be checked
    // separately.
    if (pending_scan_code_) return true;
    if (keys_.Empty() && host_ != nullptr) host_->Pump(0);
    return !keys_.Empty();
}

// A key without a character takes two calls: the first returns 0 and stores the scan code, the
// next returns it. A key with scan code 0x48 reads as 0, then 0x48.
uint8_t Console::ReadKey() {
    if (pending_scan_code_) {
        uint8_t scan_code = *pending_scan_code_;
        pending_scan_code_.reset();
        return scan_code;
    }
    // A prompt written without a line end reaches the sink before the wait begins.
    FlushLine();
    for (;;) {
        // The feed is asked before the buffer is read, so a key it adds at once is taken in the
        // same turn.
        if (keys_.Empty() && feed_ != nullptr) feed_->KeyWanted();
        if (auto key = keys_.Pop()) {
            if (key->Character == 0) {
                pending_scan_code_ = key->ScanCode;
                return 0;
            }
            return key->Character;
        }
        if (host_ != nullptr) {
            host_->Pump(KeyWaitSliceMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(KeyWaitSliceMs));
        }
    }
}

// The body runs at least once, so even a zero or negative delay pumps the host.
void Console::DelayMs(int delay_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0);
    do {
        auto left_us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left_us < 0) left_us = 0;
        int left_ms = static_cast<int>(left_us / 1000);
        if (host_ != nullptr) host_->Pump(left_ms);
        // Sleep off what the host did not wait, down to the last fraction of a
        // millisecond, rather than spin.
        auto rest = deadline - Clock::now();
        // With a host, sleeping is left to the last part below a millisecond; while more remains,
        // the loop pumps again so the host stays served. For 2.7 ms the host is offered 2 ms, then
        // the remaining 0.7 ms is slept.
        if (rest > Clock::duration::zero() && (host_ == nullptr || left_ms == 0)) std::this_thread::sleep_for(rest);
    } while (Clock::now() < deadline);
}

void Console::SetCursorShape(uint8_t start_line, uint8_t end_line) {
    screen_.CursorStart = start_line;
    screen_.CursorEnd = end_line;
}

}  // namespace vyx
