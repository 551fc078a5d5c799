// What a guest program's console needs of the host: a chance to bring key presses
// in and show the screen while the program waits. A host back end implements it;
// the console calls it from ReadKey, KeyWaiting and DelayMs so that a waiting
// program never blocks the window or the terminal.
#pragma once

namespace vyx {

class HostLink {
public:
    virtual ~HostLink() = default;

    // Shows the screen if it changed and takes in pending input. With a timeout
    // above 0 it may wait up to that many milliseconds for input to arrive, and
    // returns early when it does. Pump(0) must be cheap: programs call it in loops.
    virtual void Pump(int timeout_ms) = 0;

    // True when something shows the screen (a terminal or a window).
    virtual bool HasScreen() const = 0;

    // Shows the screen now, whatever the frame rate, for a program that is about to
    // change it completely after a line the user should have seen.
    virtual void PresentNow() {}
};

// Called when a program is about to wait for a key and none is buffered; a scripted
// key source pushes its next key here.
class KeyFeed {
public:
    virtual ~KeyFeed() = default;
    virtual void KeyWanted() = 0;
};

}  // namespace vyx
