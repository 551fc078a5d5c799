// Snapshots, scripted keys and end signals for the native player.
#include "platform/host_video/native_turn_host.h"

#include <algorithm>

#include "platform/host_video/end_signals.h"
#include "platform/host_video/snapshot.h"

namespace vyx {

// Acts on the player's turn numbers: it writes the snapshots due, then releases the scripted keys.
// Options are copied, but the screen and key buffer are held by reference and must outlive this
// object.
NativeTurnHost::NativeTurnHost(const HostOptions& options, const VgaScreen& vga, KeyBuffer& keys,
                               std::string program)
    : vga_(vga), keys_(keys), program_(std::move(program)), script_(options.Keys), snapshots_(options.Snapshots) {}

void NativeTurnHost::AfterTurn(long turn, std::vector<std::string>& messages) {
    for (const SnapshotRequest& request : snapshots_) {
        if (request.Block != turn) continue;
        std::string error;
        // A failed write only adds a message; further snapshots and the keys still follow.
        if (!WriteSnapshot(vga_, request.File, error)) messages.push_back(program_ + ": " + error);
    }
    script_.AfterTurn(turn, keys_);
}

long NativeTurnHost::LastTurnToDraw() const {
    // Stays -1 without snapshots, below any valid block.
    long last = -1;
    for (const SnapshotRequest& request : snapshots_) last = std::max<long>(last, request.Block);
    return last;
}

int NativeTurnHost::EndRequest() const { return PendingEndSignal(); }

}  // namespace vyx
