// What a guest program's console needs of the host: a chance to bring key presses
// in and show the screen while the program waits. A host back end implements it;
// the console calls it from ReadKey, KeyWaiting and DelayMs so that a waiting
// program never blocks the window or the terminal.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// What a playing program's main loop leaves to its host at the end of every turn:
// the host's own automation (pictures of the screen, scripted key presses) and
// requests from outside to end the run. The native host takes them from the command
// line and the process's signals; another host (a web page) has its own ways. The
// program knows none of them.
class TurnHost {
public:
    virtual ~TurnHost() = default;

    // After each main-loop turn, with its number (0 once, when the card first answers).
    // Lines for the user (a picture that could not be written) go to `messages`.
    virtual void AfterTurn(long turn, std::vector<std::string>& messages) = 0;

    // The last turn whose screen the host still wants drawn when nothing shows it;
    // -1 when it wants none.
    virtual long LastTurnToDraw() const { return -1; }

    // A request from outside to end the run, as a number above 0 that makes the exit
    // status 128 + the number (a signal's on Linux); 0 while there is none.
    virtual int EndRequest() const { return 0; }

    // Lets time pass between the turns of a paused run, when no sound is made, and says
    // how much passed. A host that must not wait (a web page, which paces the turns
    // itself) lets it pass at once.
    virtual std::chrono::microseconds Idle(std::chrono::microseconds duration) {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
};

}  // namespace vyx
