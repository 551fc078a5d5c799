// The player's main loop with its start-up before it and its shut-down after it.
#include "player/frame/player.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vyx {
namespace {

constexpr uint8_t EscKey = 27;
constexpr uint8_t PageUpScanCode = 0x49;
constexpr uint8_t PageDownScanCode = 0x51;
constexpr uint8_t NormalCursorStart = 6;
constexpr uint8_t NormalCursorEnd = 7;
constexpr int NormalTextColor = 7;
constexpr uint32_t RowNotShown = 0xFFFFFFFF;
constexpr uint8_t EnterKey = 13;
// A turn while paused lasts as long as a block plays at any rate: 384 / 11025 s.
constexpr std::chrono::microseconds PausedTurnLength{BlockSamplesPerFactor * 1000000LL / 11025};
constexpr std::chrono::microseconds PausedPumpInterval{10000};

// A run ended from outside exits as a process killed by that signal would report.
constexpr int EndRequestExitStatus(int request) { return 128 + request; }

}  // namespace

Player::Player(StartUpResult& ready, VirtualPc& pc, TurnHost& host)
    : State(ready.State),
      Song(std::move(ready.Song)),
      Seq(std::move(ready.Sequencer)),
      Pc(pc),
      // The emulated DSP answers its reset at once, so the detection's pauses need no
      // real time: a card that is not there is reported at once.
      Driver(
          pc.Board, [&pc] { return pc.Environment.GetOrEmpty("BLASTER"); }, [](uint16_t) {}),
      Mix(*Song, *Seq, &Driver),
      Screens(State, Loop, *Song, *Seq, Mix, pc.Console, pc.Vga),
      host_(host),
      heap_start_(pc.Board.Memory.AllocationPointer()) {
    // A file render has no one to press Esc: it plays the song once unless told
    // otherwise. /NOLOOP ends at the first wrap whatever --loops says.
    const long loops = ready.Own.Loops >= 0 ? ready.Own.Loops : (pc.Audio && pc.Audio->Name() == "wav" ? 1 : 0);
    loop_limit_ = static_cast<uint16_t>(std::min<long>(loops, UINT16_MAX));
    // The instructions screen has no start entry of its own: it is reached from the
    // main screen by its key, as the first thing the run does.
    start_in_instructions_ = ready.Own.Screen == InstructionsMode;
    // A terminal redraws the graphics screens in its own way; it is told how often they
    // change (every block) and that the scope's frame lines look like the font's
    // box-drawing glyphs, which are therefore never read as text.
    PictureTuning tuning;
    tuning.ChangesPerSecond = 11025.0 / BlockSamplesPerFactor;
    tuning.LineArtFirst = 0xB0;
    tuning.LineArtLast = 0xDF;
    if (pc.Video) pc.Video->SetPictureTuning(tuning);
    if (ready.Own.TimeLimitSeconds > 0) {
        const double samples = std::ceil(ready.Own.TimeLimitSeconds * State.MixRateFactor * 11025.0);
        sample_limit_ = samples >= 1e18 ? 0 : static_cast<uint64_t>(samples);
    }
}

Player::~Player() {
    GiveBackRunKeys();
    // The card must be stopped before its sound blocks are handed out again.
    Driver.StopBlaster();
    Pc.Board.Memory.SetAllocationPointer(heap_start_);
}

void Player::TakeRunKeys() {
    Pc.Keys.SetFilter([this](KeyPress key) -> std::optional<KeyPress> {
        if (key.Character == EnterKey || key == ExtendedKey(scan::Pause)) {
            paused_.store(!paused_.load());
            return std::nullopt;
        }
        if (key.Character == 'q' || key.Character == 'Q') return KeyPress{EscKey, scan::Esc};
        return key;
    });
    keys_taken_ = true;
}

void Player::GiveBackRunKeys() {
    if (keys_taken_) Pc.Keys.SetFilter({});
    keys_taken_ = false;
}

double Player::RunSeconds() const {
    const double rate = State.MixRateFactor * 11025.0;
    const double song = Song->SongLength / rate;
    double seconds = 0;
    if (!State.LoopEnabled || loop_limit_ == 1) {
        seconds = song;
    } else if (loop_limit_ > 1) {
        const uint16_t start = Song->Header.LoopStartPosition;
        const uint32_t loop_start = start >= 1 && start <= Song->TimeTable.size() ? Song->TimeTable[start - 1] : 0;
        seconds = song + (loop_limit_ - 1) * ((Song->SongLength - std::min(loop_start, Song->SongLength)) / rate);
    }
    if (sample_limit_ != 0) {
        const double limit = static_cast<double>(sample_limit_) / rate;
        seconds = seconds > 0 ? std::min(seconds, limit) : limit;
    }
    return seconds;
}

bool Player::PlayedEnough() const {
    if (loop_limit_ != 0 && Seq->SnapshotRing[PlaybackSlot].LoopCount >= loop_limit_) return true;
    return sample_limit_ != 0 && samples_played_ >= sample_limit_;
}

bool Player::WaitForCard() {
    // The host is pumped while the loop waits so a screen stays live; with nothing to
    // show, each slice sleeps until the card interrupts.
    const std::chrono::milliseconds pump_interval =
        Screens.Drawing ? std::chrono::milliseconds(10) : CardAnswerLimit;
    // In slices, so that a request to end (a signal) is seen soon even while a card
    // that does not answer is waited for.
    std::chrono::microseconds waited{0};
    bool answered = false;
    while (waited < CardAnswerLimit) {
        // Rounded up, so the slices together wait at least the whole limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(CardAnswerLimit - waited);
        const BlockReadyWait wait =
            WaitForBlockReady(*Pc.Audio, Pc.Board, Driver.BlockReady, std::min(left, CardWaitSlice),
                              [this] { Pc.Video->Pump(0); }, pump_interval);
        waited += wait.Waited;
        if (!wait.TimedOut) {
            answered = true;
            break;
        }
        if (host_.EndRequest() != 0 || wait.Waited.count() == 0) break;
    }
    const int64_t turns = int64_t{waited.count()} * IdleTurnsPerMicrosecond;
    Loop.IdleCount = static_cast<int32_t>(std::min<int64_t>(turns, INT32_MAX));
    return answered;
}

void Player::AfterTurn(long turn) {
    std::vector<std::string> messages;
    host_.AfterTurn(turn, messages);
    for (std::string& message : messages) Output.push_back({OutputLine::Stream::Error, std::move(message)});
    if (TurnObserver) TurnObserver(turn);
}

bool Player::EndWith(int exit_status) {
    GiveBackRunKeys();
    ended_ = true;
    exit_status_ = exit_status;
    return false;
}

int Player::Run() {
    if (Begin())
        while (Turn()) {
        }
    return ExitStatus();
}

bool Player::Begin() {
    Console& console = Pc.Console;
    block_length_ = static_cast<uint16_t>(State.MixRateFactor * BlockSamplesPerFactor);
    const uint16_t rate = static_cast<uint16_t>(State.MixRateFactor * 11025u);

    // From here on the console draws screens, not lines: echoing them to standard
    // output without a screen would print every changing field of every block. What
    // the run has to say goes through Output.
    console.SetLineEcho(LineEcho::Off);
    if (State.DisplayMode == MainMode) Screens.PrepareStartScreen();
    Seq->EnterPattern(1);
    Seq->DecodeAhead(PlaybackSlot);
    Mix.AllocateMixer(block_length_);
    Driver.Settings = State.BlasterSettings;
    const uint8_t started = Driver.StartBlaster(block_length_, rate);
    if (started == BlasterOutOfMemory) {
        Output.push_back({OutputLine::Stream::Error, "vyxplay: out of memory for the sound blocks"});
        return EndWith(ExitCode::OutOfMemory);
    }
    if (started != BlasterStarted) {
        Output.push_back({OutputLine::Stream::Out, "Error initializing Soundblaster"});
        return EndWith(ExitCode::Failure);
    }
    // A file render chooses its container by how long the run will be.
    if (const double seconds = RunSeconds(); seconds > 0)
        Pc.Audio->PlanSamples(static_cast<uint64_t>(seconds * rate) + 2 * uint64_t{block_length_});
    TakeRunKeys();
    // While the sound device settles the host stays live, and a signal or a key that
    // ends the song is acted on at once, as at any later time.
    Pc.Audio->SetStartWatch([this] {
        Pc.Video->Pump(0);
        return host_.EndRequest() == 0 && !EndingKeyWaiting();
    });
    Pc.Audio->Start();
    Pc.Audio->SetStartWatch({});
    // A signal is seen by the wait for the card below, as at any turn.
    if (EndingKeyWaiting()) {
        const KeyPress key = *Pc.Keys.Pop();
        State.LastKey = key.Character;
        State.LastExtendedKey = key.Character == 0 ? key.ScanCode : 0;
        return EndAfterLoop();
    }
    console.SetCursorShape(CursorHiddenStart, CursorEndLine);

    if (!WaitForCard()) {
        ShutDown();
        if ((EndedBySignal = host_.EndRequest()) != 0) return EndWith(EndRequestExitStatus(EndedBySignal));
        // The card took the settings but never interrupted: a wrong line or channel.
        Output.push_back({OutputLine::Stream::Out, "Error initializing Soundblaster"});
        return EndWith(ExitCode::Failure);
    }
    Loop.RowChanged = true;
    Loop.LastShownRow = RowNotShown;
    has_screen_ = Pc.Video->HasScreen();
    last_turn_to_draw_ = host_.LastTurnToDraw();
    Screens.EnterStartMode();
    if (start_in_instructions_) Pc.Keys.Push(KeyPress{'I', 0x17});
    AfterTurn(0);
    return true;
}

bool Player::Turn() {
    if (ended_) return false;
    if (paused_.load() || held_) return PausedTurn();
    Mix.RenderBlock();
    Driver.BlockRendered();
    Driver.BlockReady.store(0);
    if (!WaitForCard()) {
        ShutDown();
        if ((EndedBySignal = host_.EndRequest()) != 0) return EndWith(EndRequestExitStatus(EndedBySignal));
        Output.push_back({OutputLine::Stream::Out, "Error initializing Soundblaster"});
        return EndWith(ExitCode::Failure);
    }
    // RowChanged lasts one turn, and the turn after it does not look: so it is never
    // true in two turns in a row, even in songs whose rows change every block. The
    // serial tells a new heard row from the old one when both have the same index.
    if (Loop.RowChanged) {
        Loop.RowChanged = false;
    } else if (Seq->HeardRowSerial != Loop.LastShownRow) {
        Loop.RowChanged = true;
        Loop.LastShownRow = Seq->HeardRowSerial;
    }
    // With no screen, drawing is only needed for the pictures the host still takes.
    Screens.Drawing = has_screen_ || Turns + 1 <= last_turn_to_draw_;
    Screens.RunDisplayRoutine();
    samples_played_ += block_length_;
    if ((!State.LoopEnabled && Seq->SnapshotRing[PlaybackSlot].LoopCount > 0) || PlayedEnough()) {
        State.LastKey = EscKey;
        State.StopRequested = false;
    }
    ++Turns;
    AfterTurn(Turns);
    if (State.LastKey == EscKey || State.LastExtendedKey == PageUpScanCode ||
        State.LastExtendedKey == PageDownScanCode)
        return EndAfterLoop();
    if ((EndedBySignal = host_.EndRequest()) != 0) return EndAfterLoop();
    if (const std::string failure = Pc.Audio->Failure(); !failure.empty()) {
        ShutDown();
        AudioFailed = true;
        Output.push_back({OutputLine::Stream::Error, "vyxplay: " + failure});
        return EndWith(ExitCode::Failure);
    }
    return true;
}

bool Player::EndingKeyWaiting() const {
    const std::optional<KeyPress> key = Pc.Keys.Peek();
    return key && ((key->Character == EscKey) ||
                   (key->Character == 0 && (key->ScanCode == PageUpScanCode || key->ScanCode == PageDownScanCode)));
}

bool Player::EndAfterLoop() {
    if (State.LastExtendedKey != 0) State.StopRequested = false;
    ShutDown();
    LateBlocks = Driver.StaleHalves();
    if (LateBlocks != 0 && !Quiet) {
        Output.push_back({OutputLine::Stream::Error,
                          "vyxplay: the sound stuttered " + std::to_string(LateBlocks) +
                              (LateBlocks == 1 ? " time" : " times") + " in " +
                              std::to_string(Driver.HalvesStarted()) +
                              " blocks of 35 ms: the machine did not keep up, and the card played an "
                              "old block again"});
    }
    if (EndedBySignal != 0) return EndWith(EndRequestExitStatus(EndedBySignal));
    return EndWith(ChosenExitCode());
}

bool Player::EndKeyRead() const {
    return State.LastKey == EscKey || State.LastExtendedKey == PageUpScanCode ||
           State.LastExtendedKey == PageDownScanCode;
}

bool Player::PausedTurn() {
    if (!held_) {
        Pc.Audio->Stop();
        held_ = true;
        if (PauseObserver) PauseObserver(true);
    }
    // As long as the host lets pass: natively by waiting, in a page at once.
    for (std::chrono::microseconds passed{0}; passed < PausedTurnLength;) {
        Pc.Video->Pump(0);
        passed += host_.Idle(std::min(PausedTurnLength - passed, PausedPumpInterval));
    }
    ++Turns;
    AfterTurn(Turns);
    // The keys that end the run act at once; the others wait for the screens.
    while (const std::optional<KeyPress> key = Pc.Keys.Pop()) {
        if (key->Character == EscKey) {
            State.LastKey = EscKey;
            State.LastExtendedKey = 0;
        } else if (key->Character == 0 && (key->ScanCode == PageUpScanCode || key->ScanCode == PageDownScanCode)) {
            State.LastKey = key->ScanCode;
            State.LastExtendedKey = key->ScanCode;
        } else {
            kept_keys_.push_back(*key);
        }
    }
    if (EndKeyRead()) return EndAfterLoop();
    if ((EndedBySignal = host_.EndRequest()) != 0) return EndAfterLoop();
    if (!paused_.load()) {
        held_ = false;
        for (const KeyPress& key : kept_keys_) Pc.Keys.Push(key);
        kept_keys_.clear();
        if (PauseObserver) PauseObserver(false);
        Pc.Audio->Start();
    }
    return true;
}

void Player::ShutDown() {
    Console& console = Pc.Console;
    Pc.Vga.SetMode(TextMode);
    console.SetCursorShape(NormalCursorStart, NormalCursorEnd);
    console.SetTextColor(NormalTextColor);
    Driver.StopBlaster();
    Pc.Audio->Stop();
    FreeSong(*Song);
    console.ClearScreen();
    Pc.Video->PresentNow();
}

int Player::ChosenExitCode() const {
    if (State.StopRequested) return ExitCode::Stop;
    if (State.LastExtendedKey == PageUpScanCode) return ExitCode::PreviousSong;
    return ExitCode::NextSong;
}

}  // namespace vyx
