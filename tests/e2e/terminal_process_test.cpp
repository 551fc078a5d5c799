// The player in a real terminal: vyxplay runs in a tmux pane of 80x25 on a tmux server
// of the test's own, and what tmux shows (capture-pane -e, read back by the test's small
// terminal) must match the player's own text snapshot of the turn just before, cell by
// cell, in both colour forms. With every channel muted only a few fields (the clock)
// may move on between the snapshot and the capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/console/text_screen.h"
#include "tests/e2e/e2e_songs.h"
#include "tests/e2e/test_directory.h"
#include "tests/platform/ansi_screen.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;

std::string Output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TerminalProcess : public test::TestDirectory, public testing::WithParamInterface<test::ColorForm> {
protected:
    TerminalProcess() : TestDirectory("vyx_terminal_") {}

    void SetUp() override {
        TestDirectory::SetUp();
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        Socket = (Dir / "tmux.socket").string();
    }
    void TearDown() override {
        if (!Socket.empty()) std::system(("tmux -S " + Socket + " kill-server >/dev/null 2>&1").c_str());
        TestDirectory::TearDown();
    }

    std::string Tmux(const std::string& arguments) { return "tmux -S " + Socket + " -f /dev/null " + arguments; }

    std::string Socket;
};

TEST_P(TerminalProcess, WhatTheTerminalShowsIsTheSnapshot) {
    e2e::MusicSong(2).Save((Dir / "song.vyx").string());
    std::string keys = "--keys=3:I";
    for (const char* channel : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"})
        keys += std::string(",4:") + channel;
    keys += ",2000:Esc";
    const std::filesystem::path snapshot = Dir / "snapshot.txt";
    const std::string colorterm = GetParam() == test::ColorForm::Rgb ? "COLORTERM=truecolor" : "-u COLORTERM";
    const std::string player = std::string("env -u NO_COLOR ") + colorterm + " TERM=tmux-256color " + VYXPLAY_PATH +
                               " " + (Dir / "song.vyx").string() + " --video=terminal --audio=null " + keys +
                               " --snapshot=40:" + snapshot.string() + " 2>" + (Dir / "player.err").string();
    ASSERT_EQ(std::system(Tmux("new-session -d -x 80 -y 25 '" + player + "'").c_str()), 0);

    // A text snapshot is 50 lines; wait until all of them are there.
    std::string taken;
    for (int i = 0; i < 1000 && std::count(taken.begin(), taken.end(), '\n') < 50; ++i) {
        std::this_thread::sleep_for(10ms);
        taken = ReadWhole(snapshot);
    }
    ASSERT_EQ(std::count(taken.begin(), taken.end(), '\n'), 50) << ReadWhole(Dir / "player.err");
    // The terminal presents at most every 16 ms; give it a few frames.
    std::this_thread::sleep_for(100ms);
    const std::string shown = Output(Tmux("capture-pane -p -e -N -t 0"));

    test::AnsiScreen screen(TextColumns, TextRows);
    screen.FeedCapture(shown);
    EXPECT_EQ(screen.Problems, std::vector<std::string>{});
    const test::SnapshotCells cells = test::ReadTextSnapshot(taken);
    ASSERT_EQ(cells.Glyphs.size(), size_t{TextColumns * TextRows});
    int different = 0;
    std::string first;
    test::AnsiScreen one_cell(1, 1);
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            // Compare each cell on its own so that a few moved fields are counted, not fatal.
            one_cell.Cells[0] = screen.At(column, row);
            test::SnapshotCells cell{{cells.Glyphs[size_t(row * TextColumns + column)]},
                                     {cells.Attributes[size_t(row * TextColumns + column)]}};
            const std::string difference = test::FirstDifference(one_cell, cell, GetParam());
            if (difference.empty()) continue;
            if (++different == 1) first = "column " + std::to_string(column) + " row " + std::to_string(row) + ": " + difference;
        }
    }
    EXPECT_LE(different, 8) << first << "\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(ColourForms, TerminalProcess,
                         testing::Values(test::ColorForm::Indexed, test::ColorForm::Rgb),
                         [](const auto& suite_case) {
                             return suite_case.param == test::ColorForm::Indexed ? "Colours256" : "TrueColour";
                         });

}  // namespace
}  // namespace vyx
