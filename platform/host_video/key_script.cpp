// Scripted key sources for the two programs.
#include "platform/host_video/key_script.h"

namespace vyx {

PlayerKeyScript::PlayerKeyScript(const std::vector<ScriptedKey>& keys) {
    long turn = 0;
    for (const ScriptedKey& key : keys) {
        turn = key.Block >= 0 ? key.Block : turn + 1;
        due_.push_back(Due{turn, key.Key});
    }
}

void PlayerKeyScript::AfterTurn(long turn, KeyBuffer& buffer) {
    // Keys are pressed in the order given, so an item whose turn is earlier than the
    // one before it waits for that one.
    while (next_ < due_.size() && due_[next_].Turn <= turn) buffer.Push(due_[next_++].Key);
}

StarterKeyScript::StarterKeyScript(const std::vector<ScriptedKey>& keys, KeyBuffer& buffer, WhenScriptEnds at_end)
    : keys_(keys), buffer_(buffer), at_end_(at_end) {}

void StarterKeyScript::KeyWanted() {
    if (next_ < keys_.size()) {
        buffer_.Push(keys_[next_++].Key);
    } else if (at_end_ == WhenScriptEnds::PressEsc) {
        buffer_.Push(KeyPress{27, scan::Esc});
    }
}

}  // namespace vyx
