// The page's side of the player's main-loop turns. Scripted keys (--keys in the page's
// test mode) are pressed as natively; a --snapshot request holds the run after that
// turn so the page can show the screen and a test read its canvas, instead of writing
// a file. A run is ended from the page by its keys, so there is no other end request.
// Nothing here waits.
#pragma once

#include <string>
#include <vector>

#include "platform/console/host_link.h"
#include "platform/console/key_buffer.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/key_script.h"

namespace vyx {

class WebTurnHost final : public TurnHost {
public:
    WebTurnHost(const HostOptions& options, KeyBuffer& keys);

    void AfterTurn(long turn, std::vector<std::string>& messages) override;
    // A paused run's turns pass at once: the page runs them at the pace of blocks.
    std::chrono::microseconds Idle(std::chrono::microseconds duration) override { return duration; }

    // The turn after which the run is held for a picture, or -1; the page lets it go on.
    long HeldAt() const { return held_at_; }
    void GoOn() { held_at_ = -1; }

private:
    KeyBuffer& keys_;
    PlayerKeyScript script_;
    std::vector<long> holds_;
    long held_at_ = -1;
};

}  // namespace vyx
