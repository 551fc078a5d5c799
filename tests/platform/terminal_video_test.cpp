// The terminal back end in a real pseudo-terminal of 80x25: what a frame sends, read
// back by a small independent terminal (tests/platform/ansi_screen.h) and compared cell
// by cell with the text snapshot of the same screen; the exact bytes of a one-cell
// change; nothing at all for an unchanged screen; both colour forms; blink; the cursor;
// the alternate screen on and off.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host_video/host_video.h"
#include "platform/host_video/snapshot.h"
#include "tests/platform/ansi_screen.h"

namespace vyx {
namespace {

using test::AnsiScreen;
using test::ColorForm;

// A pseudo-terminal that stands in for the program's standard input and output while
// a step runs, and collects everything written to it. A thread keeps reading, so a
// frame larger than the terminal's buffer cannot block its writer.
class Pty {
public:
    explicit Pty(int columns = TextColumns, int rows = TextRows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        termios modes{};
        ::tcgetattr(slave_, &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(slave_, TCSANOW, &modes);
        reader_ = std::thread([this] { Read(); });
    }
    ~Pty() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Open() const { return master_ >= 0; }

    // Runs `step` with standard input and output on the terminal; returns what it sent.
    template <typename Step>
    std::string Run(Step&& step) {
        const int saved_in = ::dup(STDIN_FILENO), saved_out = ::dup(STDOUT_FILENO);
        ::dup2(slave_, STDIN_FILENO);
        ::dup2(slave_, STDOUT_FILENO);
        step();
        ::dup2(saved_in, STDIN_FILENO);
        ::dup2(saved_out, STDOUT_FILENO);
        ::close(saved_in);
        ::close(saved_out);
        // The terminal keeps order, so once the mark is back everything before it is.
        static constexpr char Mark[] = "\x1b[vyx-end]";
        if (::write(slave_, Mark, sizeof Mark - 1) < 0) return {};
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const size_t at = received_.find(Mark);
                if (at != std::string::npos) {
                    std::string sent = received_.substr(0, at);
                    received_.erase(0, at + sizeof Mark - 1);
                    return sent;
                }
            }
            ::usleep(5000);
        }
        ADD_FAILURE() << "the terminal's output never arrived";
        return {};
    }

private:
    void Read() {
        char buffer[4096];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buffer, static_cast<size_t>(n));
        }
    }

    int master_ = -1, slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
};

// A screen that uses every character, every foreground, every background and blink,
// each cell different from its neighbours.
TextScreen EveryCharacterAndAttribute() {
    TextScreen text;
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            const int i = row * TextColumns + column;
            text.SetCell(column, row, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37 + row));
        }
    }
    text.CursorStart = CursorHiddenStart;
    return text;
}

class TerminalVideoTest : public ::testing::TestWithParam<ColorForm> {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal_.Open());
        const char* colorterm = std::getenv("COLORTERM");
        if (colorterm != nullptr) saved_colorterm_ = colorterm;
        if (GetParam() == ColorForm::Rgb) ::setenv("COLORTERM", "truecolor", 1);
        else ::unsetenv("COLORTERM");
        ::unsetenv("NO_COLOR");
        Sent(terminal_.Run([this] { video_ = MakeTerminalVideo(); }));
    }
    void TearDown() override {
        if (video_) Sent(terminal_.Run([this] { video_.reset(); }));
        if (saved_colorterm_) ::setenv("COLORTERM", saved_colorterm_->c_str(), 1);
        else ::unsetenv("COLORTERM");
        EXPECT_FALSE(screen_.AlternateScreen);
        EXPECT_TRUE(screen_.CursorVisible);
        EXPECT_EQ(screen_.Problems, std::vector<std::string>{});
    }

    std::string Present() {
        return Sent(terminal_.Run([this] { video_->Present(vga_); }));
    }
    std::string Sent(std::string bytes) {
        screen_.Feed(bytes);
        return bytes;
    }

    Pty terminal_;
    std::optional<std::string> saved_colorterm_;
    std::unique_ptr<VideoBackend> video_;
    TextScreen text_ = EveryCharacterAndAttribute();
    VgaScreen vga_{text_};
    AnsiScreen screen_{TextColumns, TextRows};
};

TEST_P(TerminalVideoTest, AFullFrameShowsWhatTheSnapshotHolds) {
    EXPECT_TRUE(screen_.AlternateScreen);
    EXPECT_FALSE(screen_.CursorVisible);
    const std::string frame = Present();
    EXPECT_TRUE(frame.starts_with("\x1b[0m\x1b[2J")) << frame.substr(0, 20);
    for (const test::AnsiCell& cell : screen_.Cells) EXPECT_EQ(cell.Writes, 1);
    const std::string difference =
        test::FirstDifference(screen_, test::ReadTextSnapshot(TextSnapshot(text_)), GetParam());
    EXPECT_EQ(difference, "");
    EXPECT_FALSE(screen_.CursorVisible);
}

TEST_P(TerminalVideoTest, AnUnchangedScreenSendsNothingAndOneCellSendsOnlyItself) {
    Present();
    EXPECT_EQ(Present(), "");
    // A yellow on blue blinking smiley in the middle, after a cell in other colours.
    text_.SetCell(40, 12, 0x01, 0x9E);
    const std::string expected = GetParam() == ColorForm::Indexed
                                     ? "\x1b[13;41H\x1b[0;38;5;227;48;5;19;5m\xE2\x98\xBA"
                                     : "\x1b[13;41H\x1b[0;38;2;255;255;85;48;2;0;0;170;5m\xE2\x98\xBA";
    EXPECT_EQ(Present(), expected);
    // Its neighbour in the same colours: no move, no colours.
    text_.SetCell(41, 12, 'A', 0x9E);
    text_.SetCell(42, 12, 'B', 0x9E);
    EXPECT_EQ(Present(), "\x1b[13;42HAB");
    EXPECT_EQ(Present(), "");
    EXPECT_EQ(test::FirstDifference(screen_, test::ReadTextSnapshot(TextSnapshot(text_)), GetParam()), "");
}

TEST_P(TerminalVideoTest, TheCursorFollowsItsCellAndShape) {
    struct Case {
        uint8_t Start;
        int Column, Row;
        bool Visible;
        int Style;  // 1 block, 3 underline
    };
    const Case cases[] = {
        {CursorUnderlineStart, 10, 5, true, 3},
        {0, 79, 24, true, 1},
        {CursorHiddenStart, 3, 3, false, 1},
        {CursorUnderlineStart, 0, 0, true, 3},
    };
    Present();
    for (const Case& c : cases) {
        text_.CursorStart = c.Start;
        text_.CursorX = c.Column;
        text_.CursorY = c.Row;
        Present();
        EXPECT_EQ(screen_.CursorVisible, c.Visible) << c.Column;
        if (!c.Visible) continue;
        EXPECT_EQ(screen_.CursorStyle, c.Style) << c.Column;
        EXPECT_EQ(screen_.CursorRow, c.Row);
        EXPECT_EQ(screen_.CursorColumn, c.Column);
    }
}

INSTANTIATE_TEST_SUITE_P(ColourForms, TerminalVideoTest, ::testing::Values(ColorForm::Indexed, ColorForm::Rgb),
                         [](const auto& suite_case) { return suite_case.param == ColorForm::Indexed ? "Colours256" : "TrueColour"; });

}  // namespace
}  // namespace vyx

namespace vyx {
namespace {

// A picture that reaches the terminal's last row gives it up to a notice (the pause)
// and takes it back after, with nothing of either left where it does not belong.
TEST(TerminalVideoPicture, ANoticeTakesTheLastRowFromThePicture) {
    Pty terminal(160, 50);
    ASSERT_TRUE(terminal.Open());
    TextScreen text;
    VgaScreen vga{text};
    vga.SetMode(GraphicsMode);
    std::fill(vga.Pixels.begin(), vga.Pixels.end(), uint8_t{15});
    std::unique_ptr<VideoBackend> video;
    AnsiScreen screen(160, 50);
    auto lit = [&screen](int row) {
        int count = 0;
        for (int column = 0; column < screen.Columns; ++column) {
            const test::AnsiCell& cell = screen.At(column, row);
            count += cell.Glyph != U' ' || cell.Bg.Value != 0 ? 1 : 0;
        }
        return count;
    };
    auto row_text = [&screen](int row) {
        std::string line;
        for (int column = 0; column < screen.Columns; ++column)
            line += static_cast<char>(screen.At(column, row).Glyph < 0x80 ? screen.At(column, row).Glyph : '#');
        return line;
    };
    screen.Feed(terminal.Run([&] {
        video = MakeTerminalVideo(TerminalGraphicsChoice::Symbols);
        video->Present(vga);
    }));
    EXPECT_EQ(lit(49), 160) << row_text(49);
    screen.Feed(terminal.Run([&] {
        video->SetNotice("vyxplay: paused");
        video->Present(vga);
    }));
    EXPECT_EQ(row_text(49).substr(40, 15), "vyxplay: paused") << row_text(49);
    EXPECT_EQ(lit(49), 14) << row_text(49);  // the notice, but for its space
    EXPECT_GT(lit(48), 150);
    screen.Feed(terminal.Run([&] {
        video->SetNotice("");
        video->Present(vga);
    }));
    EXPECT_EQ(lit(49), 160) << row_text(49);
    screen.Feed(terminal.Run([&] { video.reset(); }));
}

}  // namespace
}  // namespace vyx
