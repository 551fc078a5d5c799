/*
 * Builds a one-line playback report and keeps it drawn in place on a terminal. FormatStatus only
 * makes text; Update limits how often that text is sent, and Finish erases it. The writer exists
 * only when drawing is enabled, and drawn_ stays false otherwise, so Finish never reaches a null
 * writer.
 */
#include "player/frame/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/host_video/terminal_writer.h"

namespace vyx {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(250);
constexpr int BarWidth = 20;

std::string Clock(double seconds) {
    // Negative times count as zero and fractions are dropped: 125.9 gives "2:05".
    const long whole = static_cast<long>(std::max(0.0, seconds));
    const long minutes = whole / 60, rest = whole % 60;
    return std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace

std::string FormatStatus(const StatusFacts& facts, int width) {
    std::string line;
    const std::string length = facts.LengthSeconds > 0 ? Clock(facts.LengthSeconds) : "--:--";
    if (facts.Render && facts.LengthSeconds > 0) {
        // The clamp keeps filled within 0 to 20, so neither count below goes negative before its
        // cast. Rounding down shows 59 of 60 seconds as 19 marks and 98%.
        const double done = std::clamp(facts.PlayedSeconds / facts.LengthSeconds, 0.0, 1.0);
        const int filled = static_cast<int>(std::floor(done * BarWidth));
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "[" + string.
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(BarWidth - filled), '.');
        line += "] ";
        line += std::to_string(static_cast<int>(std::floor(done * 100)));
        line += "%  ";
    }
    line += Clock(facts.PlayedSeconds) + " / " + length;
    line +=
        "  position " + std::to_string(facts.Position) + "/" + std::to_string(facts.PositionCount);
    line += "  pattern " + std::to_string(facts.Pattern);
    // A render has no keys to tell of.
    if (facts.Paused) line += "  PAUSED, Enter resumes";
    else if (!facts.Render) line += "  Enter pauses";
    if (!facts.Notice.empty()) line += "  (" + facts.Notice + ")";
    if (width > 0 && line.size() > static_cast<size_t>(width))
        line.resize(static_cast<size_t>(width));
    return line;
}

StatusLine::StatusLine(std::FILE* to, bool enabled) : to_(to), enabled_(enabled) {
    if (!enabled_) return;
    // The writer bypasses stdio's buffer, so text already buffered must go out first.
    std::fflush(to_);
    fd_ = OpenNonBlockingTwin(::fileno(to_));
    writer_ = std::make_unique<TerminalWriter>(fd_);
}

StatusLine::~StatusLine() {
    Finish();
    // The descriptor may be the stream's own, which must stay open.
    if (fd_ >= 0 && fd_ != ::fileno(to_)) ::close(fd_);
}

void StatusLine::Update(const StatusFacts& facts) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < RedrawInterval) return;
    // Returning before last_ is set lets the next call retry at once.
    if (!writer_->TrySendBacklog()) return;
    last_ = now;
    winsize size{};
    const int columns =
        ::ioctl(::fileno(to_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // One column short of the width, so the cursor never wraps to a new line.
    const std::string line = FormatStatus(facts, columns - 1);
    // Erasing to the line's end removes what a longer earlier line left.
    writer_->Send("\r" + line + "\x1b[K");
    drawn_ = true;
}

void StatusLine::Finish() {
    if (!drawn_) return;
    writer_->Send("\r\x1b[K");
    writer_->Drain(std::chrono::milliseconds(100));
    // Makes the destructor's repeated call harmless.
    drawn_ = false;
}

}  // namespace vyx
