// The terminal back end: the text screen as coloured cells of Unicode glyphs, mode
// 13h as the terminal can best show it (terminal_graphics.h), keys from raw
// terminal input.
//
// Only cells that changed since the last frame are sent, and a frame goes out in
// one write. Every byte of the screen is sent as its glyph, so no byte of a song
// can reach the terminal as a control code.
//
// The terminal must be put back however the program ends. Signal handlers cannot be
// handed an object, so the one thing kept process-wide is the TerminalRestore
// record below: the saved terminal modes and the bytes that undo ours.
//
// A terminal that stops reading must not stop the program: everything goes out through
// a non-blocking description of the terminal's own (terminal_writer.h), a frame the
// terminal has not taken holds back the next ones, and putting the terminal back waits
// at most RestoreBoundMs for it. A terminal that takes nothing gets its modes back and
// nothing more.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/fonts.h"
#include "platform/console/safe_text.h"
#include "platform/host_video/end_signals.h"
#include "platform/host_video/host_video.h"
#include "platform/host_video/render.h"
#include "platform/host_video/terminal_caps.h"
#include "platform/host_video/terminal_graphics.h"
#include "platform/host_video/terminal_input.h"
#include "platform/host_video/terminal_writer.h"

namespace vyx {

namespace {

// Alternate screen, hidden cursor, extended key reports (xterm modifyOtherKeys),
// and a query whether the terminal offers progressive key reporting.
// The window title is saved on the terminal's title stack and given back at the end.
constexpr char EnterSequence[] = "\x1b[?1049h\x1b[22;0t\x1b[?25l\x1b[>4;1m\x1b[?u\x1b[0m\x1b[2J";
// Undoes all of it: pops the progressive key flags (ignored where never pushed).
constexpr char LeaveSequence[] = "\x1b[<u\x1b[>4m\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l\x1b[23;0t";
constexpr char KittyPushFlags[] = "\x1b[>1u";

// After a lone ESC, how long to wait for the rest of a possible sequence.
constexpr int EscapeWaitMs = 25;
// The longest the terminal is waited for when it is put back, all writes together; the
// program must end soon after a signal even when nobody reads the terminal.
constexpr int RestoreBoundMs = 100;
// How long a frame may wait for the terminal to take it: a frame can be larger than the
// terminal's buffer, and a terminal that reads takes it in far less.
constexpr int FrameWaitMs = 50;
// Ends any sequence a frame that went out only in part left open.
constexpr char CancelSequence[] = "\x18";
// How long a terminal that was given a forced graphics mode has to answer the query.
constexpr long long GraphicsAnswerMs = 2000;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int CrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct TerminalRestore {
    std::atomic<bool> Active{false};
    bool HaveModes = false;
    int InputFd = STDIN_FILENO;
    // Non-blocking twins of standard output and standard error, opened once.
    int OutputFd = -1;
    int ErrorFd = -1;
    // A frame is out in part: what ends the screen first ends its sequence.
    std::atomic<bool> PartialFrame{false};
    termios SavedModes{};
    termios RawModes{};
    struct sigaction Previous[65]{};
    std::atomic<bool> Resized{false};
    std::atomic<bool> Continued{false};
    // False when only the keys are taken from the terminal: no screen is drawn there,
    // so there is no alternate screen to enter or leave.
    bool ScreenShown = true;
    // A line for standard error once the screen is left (the alternate screen would
    // swallow it), written once; empty when there is none.
    char Note[256]{};
    std::atomic<bool> NoteWritten{false};
};

TerminalRestore g_restore;

long long MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Async-signal-safe: only tcsetattr, write, poll and the clock. The modes come first:
// they need nothing from whoever reads the terminal.
void RestoreTerminal(int bound_ms) {
    if (!g_restore.Active.exchange(false)) return;
    if (g_restore.HaveModes) ::tcsetattr(g_restore.InputFd, TCSANOW, &g_restore.SavedModes);
    const long long until = MonotonicMs() + bound_ms;
    bool taken = true;
    if (g_restore.ScreenShown) {
        if (g_restore.PartialFrame.exchange(false)) WriteWithin(g_restore.OutputFd, CancelSequence, 1, bound_ms);
        const int left = static_cast<int>(std::max(0LL, until - MonotonicMs()));
        taken = WriteWithin(g_restore.OutputFd, LeaveSequence, sizeof LeaveSequence - 1, left) > 0;
    }
    if (taken && g_restore.Note[0] != '\0' && !g_restore.NoteWritten.exchange(true)) {
        const int left = static_cast<int>(std::max(0LL, until - MonotonicMs()));
        WriteWithin(g_restore.ErrorFd, g_restore.Note, std::strlen(g_restore.Note), left);
    }
}

void RestoreTerminal() { RestoreTerminal(RestoreBoundMs); }

// Keeps line (without its newline) to be written when the terminal is put back.
void NoteAfterRestore(const std::string& line) {
    if (g_restore.Note[0] != '\0') return;
    std::string text = std::string(program_invocation_short_name) + ": " + line;
    text.resize(std::min(text.size(), sizeof g_restore.Note - 2));
    text += '\n';
    std::memcpy(g_restore.Note, text.c_str(), text.size() + 1);
}

void EnterTerminal() {
    if (g_restore.HaveModes) ::tcsetattr(g_restore.InputFd, TCSANOW, &g_restore.RawModes);
    if (g_restore.ScreenShown) WriteWithin(g_restore.OutputFd, EnterSequence, sizeof EnterSequence - 1, RestoreBoundMs);
    g_restore.Active = true;
}

void OnEndSignal(int sig) {
    RestoreTerminal();
    // Whoever handled the signal before us (or the default action) takes it from here.
    ::sigaction(sig, &g_restore.Previous[sig], nullptr);
    ::raise(sig);
}

void OnStopSignal(int) {
    bool was_active = g_restore.Active;
    RestoreTerminal();
    if (was_active) g_restore.Continued = true;  // take the terminal back on SIGCONT
    ReleaseEndSignalsForStop();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
}

void OnContinueSignal(int) {
    CatchEndSignalsAfterContinue();
    if (g_restore.Continued.exchange(false)) {
        EnterTerminal();
        g_restore.Resized = true;  // forces a full redraw
    }
    ::signal(SIGTSTP, OnStopSignal);
}

void OnResizeSignal(int) { g_restore.Resized = true; }

void InstallHandler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, &g_restore.Previous[sig]);
}

void RestoreAtExit() { RestoreTerminal(); }

// Opened anew for each back end, since standard output may have changed in between;
// the old twins go while the terminal is not ours, so no handler writes to them.
void OpenTwins() {
    for (int old : {g_restore.OutputFd, g_restore.ErrorFd})
        if (old > STDERR_FILENO) ::close(old);
    g_restore.OutputFd = OpenNonBlockingTwin(STDOUT_FILENO);
    g_restore.ErrorFd = OpenNonBlockingTwin(STDERR_FILENO);
}

// Saves the terminal's modes on standard input and works out the raw ones.
void PrepareModes() {
    g_restore.InputFd = STDIN_FILENO;
    OpenTwins();
    g_restore.HaveModes = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &g_restore.SavedModes) == 0;
    if (!g_restore.HaveModes) return;
    termios raw = g_restore.SavedModes;
    // Keys byte by byte, no echo; CR stays CR so that Enter (13) and Ctrl+J (10)
    // differ; Ctrl+C and Ctrl+Z keep their signals, as a DOS break does.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_restore.RawModes = raw;
}

void InstallTerminalHandlers() {
    static bool handlers_installed = false;
    if (handlers_installed) return;
    handlers_installed = true;
    for (int sig : CrashSignals) InstallHandler(sig, OnEndSignal);
    // A program that ends in order on a signal puts the terminal back itself, from its
    // main thread, and only a second signal (which ends it at once) needs it done here.
    if (EndSignalsCaught()) {
        SetEndAtOnceHook(RestoreTerminal);
    } else {
        for (int sig : EndSignals) InstallHandler(sig, OnEndSignal);
    }
    InstallHandler(SIGTSTP, OnStopSignal);
    InstallHandler(SIGCONT, OnContinueSignal);
    InstallHandler(SIGWINCH, OnResizeSignal);
    std::atexit(RestoreAtExit);
}

class TerminalVideo : public VideoBackend {
public:
    explicit TerminalVideo(TerminalGraphicsChoice graphics) : graphics_choice_(graphics) {
        const char* colorterm = std::getenv("COLORTERM");
        true_color_ = colorterm != nullptr && (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit"));
        caps_ = TerminalCapsFromEnvironment();
        sextants_ = TerminalDrawsSextants(std::getenv("TERM"), std::getenv("TERM_PROGRAM"));
        input_ = ::isatty(STDIN_FILENO) != 0;
        PrepareModes();
        writer_.SetFd(g_restore.OutputFd);
        g_restore.ScreenShown = true;
        InstallTerminalHandlers();
        EnterTerminal();
        valid_ = false;
    }

    ~TerminalVideo() override { LeaveTerminal(); }

    const char* Name() const override { return "terminal"; }
    bool HasScreen() const override { return true; }

    void SetTitle(const std::string& title) override {
        if (!g_restore.Active) return;
        // The title is an outside text: nothing in it may end the sequence early.
        const std::string sequence = "\x1b]2;" + SafeText(title) + "\x07";
        Send(sequence);
    }

    void SetNotice(const std::string& notice) override {
        if (notice == notice_) return;
        // A picture gives up its last row to a notice and takes it back after: it moves,
        // so the terminal is cleared and the picture drawn anew.
        if (graphics_ && notice.empty() != notice_.empty()) valid_ = false;
        notice_ = notice;
        notice_shown_ = false;
    }

    void Suspend() override { LeaveTerminal(); }
    void Resume() override {
        EnterTerminal();
        kitty_pushed_ = false;
        valid_ = false;
    }

    void SetPictureTuning(const PictureTuning& tuning) override {
        tuning_ = tuning;
        if (picture_) picture_->SetTuning(tuning);
    }

    void Present(const VgaScreen& vga) override {
        if (!g_restore.Active) return;
        // The terminal has not taken the last frame yet: it goes first, and this one is
        // drawn when it has (the shadow still says what the terminal will show).
        if (!writer_.TrySendBacklog()) return;
        g_restore.PartialFrame = false;
        if (g_restore.Resized.exchange(false) || !size_known_) {
            winsize ws{};
            if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
                columns_ = ws.ws_col;
                rows_ = ws.ws_row;
                if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
                    cell_width_px_ = ws.ws_xpixel / ws.ws_col;
                    cell_height_px_ = ws.ws_ypixel / ws.ws_row;
                }
            }
            size_known_ = true;
            valid_ = false;
        }
        out_.clear();
        if (vga.InGraphics()) ChooseGraphics();
        if (!valid_ || graphics_ != vga.InGraphics()) {
            if (picture_) picture_->Clear(out_);
            picture_shown_ = false;
            out_ += "\x1b[0m\x1b[2J";
            graphics_ = vga.InGraphics();
            shadow_.assign(static_cast<std::size_t>(columns_) * rows_, ~0ull);
            too_small_ = false;
            sgr_valid_ = false;
            cursor_shown_ = false;
            cursor_shape_ = 0xFFFF;
            out_ += "\x1b[?25l";
            valid_ = true;
            notice_shown_ = false;
        }
        at_row_ = at_column_ = -1;
        PresentNotice();
        if (graphics_) PresentGraphics(vga);
        else PresentText(vga.Text());
        if (!out_.empty()) Send(out_);
    }

    void Poll(KeyBuffer& keys, int timeout_ms) override {
        // Keys stay in the terminal until the program has taken the ones before them,
        // so a program that ends on a key leaves what was typed after it to whoever
        // reads the terminal next: the next player of a play-all, or the starter.
        if (!input_ || (!keys.Empty() && pending_.empty())) {
            if (timeout_ms > 0) {
                pollfd none{-1, 0, 0};
                ::poll(&none, 0, timeout_ms);
            }
            return;
        }
        if (!ReadInput(timeout_ms)) return;
        TerminalKeys decoded = DecodeTerminalInput(pending_, InputEnd::MoreMayFollow);
        Take(decoded, keys);
        // Whatever is left is the start of a sequence; if no more arrives at once,
        // it was typed as it stands (a lone ESC is the Esc key).
        if (!pending_.empty()) {
            ReadInput(EscapeWaitMs);
            Take(DecodeTerminalInput(pending_, InputEnd::Final), keys);
        }
    }

private:
    void Send(std::string_view bytes) {
        writer_.Send(bytes, FrameWaitMs);
        if (writer_.Backlogged()) g_restore.PartialFrame = true;
    }

    // What is left of a frame gets a moment to go before the screen is left.
    // Both within RestoreBoundMs together.
    void LeaveTerminal() {
        const auto start = std::chrono::steady_clock::now();
        if (g_restore.Active && writer_.Backlogged()) {
            if (writer_.Drain(std::chrono::milliseconds(RestoreBoundMs))) g_restore.PartialFrame = false;
        }
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        RestoreTerminal(std::max(0, RestoreBoundMs - static_cast<int>(spent.count())));
    }

    bool ReadInput(int timeout_ms) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
        if (ready <= 0 || !(p.revents & POLLIN)) return false;
        char buffer[512];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void Take(const TerminalKeys& decoded, KeyBuffer& keys) {
        pending_.erase(0, decoded.Consumed);
        NoteAnswers(decoded);
        if (decoded.KittyReply && !kitty_pushed_) {
            Send(KittyPushFlags);
            kitty_pushed_ = true;
        }
        for (const KeyPress& key : decoded.Keys) {
            // Ctrl+C reported as a key (by the extended reporting) is still a break.
            if (key.Character == 3 && key.ScanCode == 0) {
                ::raise(SIGINT);
                continue;
            }
            keys.Push(key);
        }
    }

    void MoveTo(int row, int column) {
        if (row == at_row_ && column == at_column_) return;
        out_ += "\x1b[";
        AppendNumber(out_, row + 1);
        out_ += ';';
        AppendNumber(out_, column + 1);
        out_ += 'H';
        at_row_ = row;
        at_column_ = column;
    }

    void AppendColor(uint32_t rgb, bool foreground) {
        if (true_color_) {
            out_ += foreground ? "38;2;" : "48;2;";
            AppendNumber(out_, static_cast<int>(rgb >> 16 & 255));
            out_ += ';';
            AppendNumber(out_, static_cast<int>(rgb >> 8 & 255));
            out_ += ';';
            AppendNumber(out_, static_cast<int>(rgb & 255));
        } else {
            out_ += foreground ? "38;5;" : "48;5;";
            AppendNumber(out_, Nearest256Color(rgb));
        }
    }

    void SetColors(uint32_t fg, uint32_t bg, bool blink) {
        uint64_t key = (static_cast<uint64_t>(fg) << 25) | (static_cast<uint64_t>(bg) << 1) | (blink ? 1 : 0);
        if (sgr_valid_ && key == sgr_) return;
        if (caps_.Colors == TerminalColors::None || caps_.Colors == TerminalColors::Ansi16) {
            SetFewColors(fg, bg, blink);
            sgr_ = key;
            sgr_valid_ = true;
            return;
        }
        out_ += "\x1b[0;";
        AppendColor(fg, true);
        out_ += ';';
        AppendColor(bg, false);
        if (blink) out_ += ";5";
        out_ += 'm';
        sgr_ = key;
        sgr_valid_ = true;
    }

    // Colours for a terminal of 16 colours, or none: the nearest text colours, or
    // bright text as bold and a coloured background as reverse video.
    void SetFewColors(uint32_t fg, uint32_t bg, bool blink) {
        const int fore = NearestTextColor(fg), back = NearestTextColor(bg);
        out_ += "\x1b[0";
        if (caps_.Colors == TerminalColors::Ansi16) {
            out_ += ';';
            AppendNumber(out_, AnsiColorCode(fore, true));
            out_ += ';';
            AppendNumber(out_, AnsiColorCode(back & 7, false));
        } else {
            if (fore >= 8) out_ += ";1";
            if (back != 0) out_ += ";7";
        }
        if (blink) out_ += ";5";
        out_ += 'm';
    }

    // The notice goes in the last row, below the screen, where the terminal has one
    // to spare; drawn again only when it changes or the terminal was cleared.
    void PresentNotice() {
        if (notice_shown_ || columns_ < TextColumns || rows_ <= TextRows) return;
        MoveTo(rows_ - 1, (columns_ - TextColumns) / 2);
        out_ += "\x1b[0m";
        std::string text = SafeText(notice_);
        if (!caps_.Utf8) {
            for (char& c : text)
                if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
        // Bytes, not characters, bound it: the notices are ASCII but for a song's name.
        if (text.size() > static_cast<size_t>(TextColumns)) text.resize(TextColumns);
        out_ += text;
        out_ += "\x1b[K";
        sgr_valid_ = false;
        at_row_ = at_column_ = -1;
        notice_shown_ = true;
    }

    // The 80x25 screen sits in the middle of a larger terminal; a smaller one is told
    // what size is needed instead of showing part of the screen.
    void PresentText(const TextScreen& text) {
        if (columns_ < TextColumns || rows_ < TextRows) {
            if (too_small_) return;
            too_small_ = true;
            out_ += "\x1b[0m\x1b[2J\x1b[H";
            out_ += "This screen needs a terminal of 80x25 or more; this one is ";
            AppendNumber(out_, columns_);
            out_ += 'x';
            AppendNumber(out_, rows_);
            out_ += ".";
            at_row_ = at_column_ = -1;
            sgr_valid_ = false;
            return;
        }
        too_small_ = false;
        const int top = (rows_ - TextRows) / 2, left = (columns_ - TextColumns) / 2;
        for (int row = 0; row < TextRows; ++row) {
            for (int column = 0; column < TextColumns; ++column) {
                uint8_t character = text.Character(column, row);
                uint8_t attribute = text.Attribute(column, row);
                uint64_t cell = static_cast<uint64_t>(character) << 8 | attribute;
                uint64_t& seen = shadow_[static_cast<std::size_t>(row + top) * columns_ + column + left];
                if (seen == cell) continue;
                seen = cell;
                MoveTo(row + top, column + left);
                SetColors(TextColorRgb(attribute & 15), TextColorRgb(attribute >> 4 & 7), (attribute & 0x80) != 0);
                // A space for the blank glyph at 0, so no terminal draws a missing glyph.
                if (caps_.Utf8) AppendCp437(out_, character);
                else out_ += AsciiForCp437(character);
                ++at_column_;
            }
        }
        const int rows = TextRows, columns = TextColumns;
        bool visible = text.CursorVisible() && text.CursorX < columns && text.CursorY < rows;
        uint16_t shape = static_cast<uint16_t>(text.CursorStart << 8 | text.CursorEnd);
        if (visible) {
            if (shape != cursor_shape_) {
                // A cursor from the top half down is a block, else an underline.
                out_ += (text.CursorStart & 0x1F) < 4 ? "\x1b[1 q" : "\x1b[3 q";
                cursor_shape_ = shape;
            }
            MoveTo(text.CursorY + top, text.CursorX + left);
            if (!cursor_shown_) out_ += "\x1b[?25h";
        } else if (cursor_shown_) {
            out_ += "\x1b[?25l";
        }
        cursor_shown_ = visible;
    }

    // With auto graphics the terminal is asked what it can do when a graphics screen
    // is first shown (so text screens send exactly what they always did); until it
    // answers, and if it never does, symbols are drawn. An answer that offers more
    // switches the picture over at the next frame.
    void ChooseGraphics() {
        const bool forced = graphics_choice_ == TerminalGraphicsChoice::Kitty ||
                            graphics_choice_ == TerminalGraphicsChoice::Sixel;
        if ((graphics_choice_ == TerminalGraphicsChoice::Auto || forced) && !asked_ && input_ &&
            g_restore.HaveModes) {
            out_ += TerminalGraphicsQuery;
            asked_ = true;
            asked_ms_ = NowMs();
        }
        if (asked_ && !abilities_.Answered && NowMs() - asked_ms_ > GraphicsAnswerMs)
            abilities_.GaveUp = true;
        // A forced mode is drawn at once; a terminal that answers without it (or not
        // at all) gets what auto would choose, and the user is told why.
        const std::string missing = MissingGraphics(graphics_choice_, abilities_);
        const TerminalGraphicsChoice choice =
            missing.empty() ? graphics_choice_ : TerminalGraphicsChoice::Auto;
        TerminalGraphicsMode mode = ResolveTerminalGraphics(choice, abilities_, caps_.Colors);
        if (chafa_missing_ && mode != TerminalGraphicsMode::Sixel) mode = TerminalGraphicsMode::Blocks;
        if (picture_ && picture_->Mode() == mode) return;
        if (picture_) {
            picture_->Clear(out_);
            valid_ = false;
        }
        picture_ = std::make_unique<TerminalPicture>(mode);
        picture_->SetTuning(tuning_);
        if (picture_->Mode() != mode) {
            // Without libchafa the picture is drawn in blocks, which need nothing more.
            chafa_missing_ = true;
            NoteAfterRestore(picture_->LoadError() + "; the picture is drawn in blocks");
        }
        if (!missing.empty()) {
            const TerminalGraphicsMode drawn = picture_->Mode();
            NoteAfterRestore(missing + "; the picture is drawn in " +
                             (drawn == TerminalGraphicsMode::Sixel   ? "sixels"
                              : drawn == TerminalGraphicsMode::Kitty ? "kitty images"
                                                                     : TerminalGraphicsName(drawn)));
        }
    }

    void NoteAnswers(const TerminalKeys& decoded) {
        if (decoded.KittyGraphicsReply) abilities_.Kitty = true;
        if (decoded.DeviceAttributes) {
            abilities_.Answered = true;
            abilities_.Sixel = decoded.SixelOffered;
        }
        if (decoded.CellWidthPx > 0 && decoded.CellHeightPx > 0 && cell_width_px_ == 0) {
            cell_width_px_ = decoded.CellWidthPx;
            cell_height_px_ = decoded.CellHeightPx;
        }
    }

    void PresentGraphics(const VgaScreen& vga) {
        // Pictures are paced (TerminalFrameIntervalMs); the first one after a clear
        // goes at once.
        const long long now_ms = NowMs();
        const long long interval_ms =
            TerminalFrameIntervalMs(picture_->Mode(), last_picture_bytes_, tuning_);
        if (picture_shown_ && now_ms - last_picture_ms_ < interval_ms) return;
        picture_shown_ = true;
        last_picture_ms_ = now_ms;
        TerminalSurface surface;
        surface.Columns = columns_;
        surface.Rows = notice_.empty() || rows_ <= TextRows ? rows_ : rows_ - 1;
        surface.CellWidthPx = cell_width_px_;
        surface.CellHeightPx = cell_height_px_;
        surface.Colors = caps_.Colors;
        surface.Sextants = sextants_;
        const std::size_t before = out_.size();
        picture_->Draw(vga.Pixels.data(), PaletteRgb(vga), surface, out_);
        last_picture_bytes_ = out_.size() - before;
    }

    TerminalGraphicsChoice graphics_choice_;
    PictureTuning tuning_;
    TerminalAbilities abilities_;
    bool asked_ = false;
    long long asked_ms_ = 0;
    bool chafa_missing_ = false;
    std::unique_ptr<TerminalPicture> picture_;
    bool picture_shown_ = false;
    long long last_picture_ms_ = 0;
    std::size_t last_picture_bytes_ = 0;
    int cell_width_px_ = 0;
    int cell_height_px_ = 0;
    bool input_ = false;
    bool true_color_ = false;
    TerminalCaps caps_;
    bool too_small_ = false;
    bool sextants_ = false;
    bool kitty_pushed_ = false;
    std::string notice_;
    bool notice_shown_ = false;
    bool size_known_ = false;
    bool valid_ = false;
    bool graphics_ = false;
    bool sgr_valid_ = false;
    bool cursor_shown_ = false;
    uint16_t cursor_shape_ = 0xFFFF;
    uint64_t sgr_ = 0;
    int columns_ = TextColumns;
    int rows_ = TextRows;
    int at_row_ = -1;
    int at_column_ = -1;
    std::string out_;
    std::string pending_;
    std::vector<uint64_t> shadow_;
    TerminalWriter writer_{STDOUT_FILENO};
};

// No screen, but the keys of the terminal on standard input: for a player whose
// output goes elsewhere, so Esc, PgUp and PgDn still work and typed keys are not
// echoed over whatever else is shown there.
class KeysOnlyTerminal : public VideoBackend {
public:
    KeysOnlyTerminal() {
        PrepareModes();
        g_restore.ScreenShown = false;
        InstallTerminalHandlers();
        EnterTerminal();
    }
    ~KeysOnlyTerminal() override { RestoreTerminal(); }

    const char* Name() const override { return "keys"; }
    bool HasScreen() const override { return false; }
    void Present(const VgaScreen&) override {}
    void Suspend() override { RestoreTerminal(); }
    void Resume() override { EnterTerminal(); }

    void Poll(KeyBuffer& keys, int timeout_ms) override {
        if (!Read(timeout_ms)) return;
        Take(DecodeTerminalInput(pending_, InputEnd::MoreMayFollow), keys);
        if (!pending_.empty()) {
            Read(EscapeWaitMs);
            Take(DecodeTerminalInput(pending_, InputEnd::Final), keys);
        }
    }

private:
    bool Read(int timeout_ms) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void Take(const TerminalKeys& decoded, KeyBuffer& keys) {
        pending_.erase(0, decoded.Consumed);
        for (const KeyPress& key : decoded.Keys) {
            if (key.Character == 3 && key.ScanCode == 0) {
                ::raise(SIGINT);
                continue;
            }
            keys.Push(key);
        }
    }

    std::string pending_;
};

}  // namespace

std::unique_ptr<VideoBackend> MakeTerminalVideo(TerminalGraphicsChoice graphics) {
    return std::make_unique<TerminalVideo>(graphics);
}
std::unique_ptr<VideoBackend> MakeTerminalKeys() { return std::make_unique<KeysOnlyTerminal>(); }

}  // namespace vyx
