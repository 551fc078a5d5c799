// The player once its song is loaded: the rest of the start-up, the main loop that
// renders a block, waits for the card to ask for the next one and lets the current
// screen draw and read keys, and the shut-down that chooses the exit code.
//
// The Player owns the program state, the song store and the sequencer handed over by
// StartUp, the mixer, the Sound Blaster driver and the screens; it runs on a VirtualPc
// that it does not own.
//
// Waiting for the card does not spin: the loop blocks on the machine's interrupt signal
// and pumps the screen and the keyboard meanwhile. IdleCount is then the time waited in
// nominal wait-loop turns of half a microsecond each, so a block with nearly all of
// its 34.8 ms to spare reads about 70000 and a block that leaves under 2.5 ms reads
// under 5000.
//
// The loop is also offered one turn at a time (Begin, Turn, Finish), for a host that
// must not be blocked, such as a web page: there the card runs on a virtual clock like
// the WAV back end's, so a turn never waits, and the page runs turns as its sound
// queue empties. Run is those three steps in a row, so both hosts play the same way.
// What the host does between turns (pictures, scripted keys, requests to end) sits
// behind its TurnHost.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/host_link.h"
#include "player/blaster/blaster.h"
#include "player/display/display.h"
#include "player/frame/program_state.h"
#include "player/frame/start_up.h"
#include "player/frame/virtual_pc.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"

namespace vyx {

// Nominal wait-loop turns per microsecond of waiting.
constexpr int32_t IdleTurnsPerMicrosecond = 2;
// How long the player waits for the card's interrupt before it gives up.
constexpr std::chrono::milliseconds CardAnswerLimit{2000};
// The longest the player waits for the card before it looks for a request to end: a
// signal must end the program well within 200 ms.
constexpr std::chrono::milliseconds CardWaitSlice{25};

class Player {
public:
    // Takes the song, the sequencer and the state out of a Ready start-up result; the
    // host stays the caller's.
    Player(StartUpResult& ready, VirtualPc& pc, TurnHost& host);
    // Gives the conventional memory it took back to the machine, as DOS frees a
    // program's memory when it ends, so the next song's run finds the same room.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Start-up, main loop and shut-down; returns the exit code. Lines to print once
    // the screen has been given back are left in Output.
    int Run();
    // The same in steps: Begin starts the card and runs turn 0, Turn runs one more
    // turn; each returns false once the run has ended, and ExitStatus is then its exit
    // code (Output holds its lines).
    bool Begin();
    bool Turn();
    int ExitStatus() const { return exit_status_; }
    bool Ended() const { return ended_; }

    ProgramState State;
    MainLoopState Loop;
    std::unique_ptr<SongStore> Song;
    std::unique_ptr<vyx::Sequencer> Seq;
    VirtualPc& Pc;
    Blaster Driver;
    Mixer Mix;
    Display Screens;

    std::vector<OutputLine> Output;
    // Main-loop turns completed.
    long Turns = 0;
    // The late-block count: halves the card started that did not hold a new block
    // (the driver counts them as the card starts each half), known after the run.
    uint64_t LateBlocks = 0;
    // The signal that ended the run (SIGTERM, ...), or 0.
    int EndedBySignal = 0;
    // Whether the run ended because the audio back end failed (and said so in Output).
    bool AudioFailed = false;
    // -q: no notices in Output, only errors.
    bool Quiet = false;
    // Called at the end of every main-loop turn (after the screen, the song-end check
    // and the host's turn), with the turn's number; for tests and tools.
    std::function<void(long turn)> TurnObserver;
    // Called when the run is paused (true) and resumed (false).
    std::function<void(bool paused)> PauseObserver;
    // Enter (and the Pause key where the host sends one) pauses and resumes; Q ends
    // the run as Esc does. Neither is a key of the screens, so both are taken from the
    // keys before the screens see them, for as long as the run goes.
    bool Paused() const { return paused_.load() || held_; }

    // What --loops and --time made of the run: wraps of the song loop after which it
    // ends (0: never) and the most samples it plays (0: no limit); and the samples
    // played so far, at the mixing rate.
    uint16_t LoopLimit() const { return loop_limit_; }
    uint64_t SampleLimit() const { return sample_limit_; }
    uint64_t SamplesPlayed() const { return samples_played_; }
    // How long the run will play, in seconds; 0 when it plays until a key ends it.
    double RunSeconds() const;

private:
    bool WaitForCard();
    void AfterTurn(long turn);
    // Whether the run has played as long as --loops and --time allow.
    bool PlayedEnough() const;
    void ShutDown();
    int ChosenExitCode() const;
    // Ends the run with an exit code; returns false, for Begin and Turn to return.
    bool EndWith(int exit_status);
    // Esc, PgUp or PgDn is the next key: for the start, before the key handler runs.
    bool EndingKeyWaiting() const;
    // The end after the loop's last turn: the keys, the song's end, a request.
    bool EndAfterLoop();
    // A turn while paused: the card is held where it is, with no new block, until the
    // pause key comes again, a key ends the run or a request does. The screen and the
    // keys stay live, and the turn lasts as long as a block plays, so --keys and
    // --snapshot go on counting.
    bool PausedTurn();
    // Whether a key that ends the loop (Esc, PgUp, PgDn) has been read.
    bool EndKeyRead() const;
    void TakeRunKeys();
    void GiveBackRunKeys();

    // Wraps of the song loop after which the run ends (0: never), and the most
    // samples it plays (0: no limit).
    uint16_t loop_limit_ = 0;
    uint64_t sample_limit_ = 0;
    uint64_t samples_played_ = 0;
    TurnHost& host_;
    uint32_t heap_start_ = 0;
    uint16_t block_length_ = 0;
    bool has_screen_ = false;
    long last_turn_to_draw_ = -1;
    bool ended_ = false;
    int exit_status_ = 0;
    std::atomic<bool> paused_{false};
    bool held_ = false;              // the card is stopped for a pause
    bool keys_taken_ = false;        // the key filter is the run's
    std::vector<KeyPress> kept_keys_;  // typed while paused, for the screens
    bool start_in_instructions_ = false;
};

}  // namespace vyx
