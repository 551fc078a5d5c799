// Scripted key presses from --keys, for automation and tests.
//
// PlayerKeyScript presses keys after given main-loop turns: an item with BLOCK is due
// after that turn, an item without one a turn after the item before it (the first
// after turn 1). StarterKeyScript hands out one key per key read, in order, ignoring
// BLOCK; once it is used up it can go on with Esc so an unattended run ends.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/console/host_link.h"
#include "platform/console/key_buffer.h"
#include "platform/host_video/host_options.h"

namespace vyx {

class PlayerKeyScript {
public:
    explicit PlayerKeyScript(const std::vector<ScriptedKey>& keys);

    // Pushes the keys due after the given turn (and any overdue ones) into the buffer.
    void AfterTurn(long turn, KeyBuffer& buffer);
    bool Finished() const { return next_ == due_.size(); }

private:
    struct Due {
        long Turn;
        KeyPress Key;
    };
    std::vector<Due> due_;
    std::size_t next_ = 0;
};

enum class WhenScriptEnds { Wait, PressEsc };

class StarterKeyScript : public KeyFeed {
public:
    StarterKeyScript(const std::vector<ScriptedKey>& keys, KeyBuffer& buffer, WhenScriptEnds at_end);

    // Pushes the next scripted key (or Esc once used up, if asked to).
    void KeyWanted() override;
    bool Finished() const { return next_ == keys_.size(); }

private:
    std::vector<ScriptedKey> keys_;
    KeyBuffer& buffer_;
    WhenScriptEnds at_end_;
    std::size_t next_ = 0;
};

}  // namespace vyx
