// The native host's side of the player's main-loop turns: --snapshot pictures of the
// screen and --keys presses at their block numbers, and SIGINT, SIGTERM, SIGHUP or
// SIGQUIT (caught by end_signals.h) as the request to end.
#pragma once

#include <string>
#include <vector>

#include "platform/console/host_link.h"
#include "platform/console/key_buffer.h"
#include "platform/console/vga_screen.h"
#include "platform/host_video/host_options.h"
#include "platform/host_video/key_script.h"

namespace vyx {

class NativeTurnHost final : public TurnHost {
public:
    // Messages are prefixed with the program's name.
    NativeTurnHost(const HostOptions& options, const VgaScreen& vga, KeyBuffer& keys,
                   std::string program = "vyxplay");

    void AfterTurn(long turn, std::vector<std::string>& messages) override;
    long LastTurnToDraw() const override;
    int EndRequest() const override;

private:
    const VgaScreen& vga_;
    KeyBuffer& keys_;
    std::string program_;
    PlayerKeyScript script_;
    std::vector<SnapshotRequest> snapshots_;
};

}  // namespace vyx
