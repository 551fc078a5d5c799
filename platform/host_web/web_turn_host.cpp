// Scripted keys and held turns for the page.
#include "platform/host_web/web_turn_host.h"

#include <algorithm>

namespace vyx {

WebTurnHost::WebTurnHost(const HostOptions& options, KeyBuffer& keys) : keys_(keys), script_(options.Keys) {
    for (const SnapshotRequest& request : options.Snapshots) holds_.push_back(request.Block);
}

void WebTurnHost::AfterTurn(long turn, std::vector<std::string>&) {
    // As natively, the picture is of the screen before this turn's scripted keys.
    if (std::find(holds_.begin(), holds_.end(), turn) != holds_.end()) held_at_ = turn;
    script_.AfterTurn(turn, keys_);
}

}  // namespace vyx
