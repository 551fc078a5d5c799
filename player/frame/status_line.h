// The one line a run without a screen keeps up to date on standard error when that is
// a terminal: the time played against the song's length, the position and the
// pattern, and the pause key; for a render into a file, a progress bar instead. A
// notice (playing silently) and the pause are shown on it too. It is redrawn in place a
// few times a second and cleared when the run ends. A terminal that stops reading
// holds nothing up: the line goes out without blocking, and is skipped while the last
// one has not gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vyx {

class TerminalWriter;

struct StatusFacts {
    double PlayedSeconds = 0;
    double LengthSeconds = 0;  // what the run will play; 0 when it plays for ever
    uint16_t Position = 0;
    uint16_t PositionCount = 0;
    uint16_t Pattern = 0;
    bool Render = false;  // a file render: a progress bar
    bool Paused = false;
    std::string Notice;  // e.g. that there is no audio device; empty: none
};

// The line for these facts, at most `width` columns (all ASCII).
std::string FormatStatus(const StatusFacts& facts, int width);

class StatusLine {
  public:
    // Draws on `to` (standard error) only when `enabled`.
    StatusLine(std::FILE* to, bool enabled);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Redraws the line if the last drawing is long enough ago.
    void Update(const StatusFacts& facts);
    // Clears the line, so what is printed next starts on a clean one.
    void Finish();

  private:
    std::FILE* to_;
    bool enabled_;
    int fd_ = -1;  // a non-blocking twin of to_'s terminal
    std::unique_ptr<TerminalWriter> writer_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vyx
