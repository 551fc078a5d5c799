// The player's main loop with its start-up before it and its shut-down after it.
#include "player/frame/player.h"

#include <algorithm>
#include <cmath>

#include "platform/host_video/end_signals.h"
#include "platform/host_video/snapshot.h"

namespace vyx {
namespace {

constexpr uint8_t EscKey = 27;
constexpr uint8_t PageUpScanCode = 0x49;
constexpr uint8_t PageDownScanCode = 0x51;
constexpr uint8_t NormalCursorStart = 6;
constexpr uint8_t NormalCursorEnd = 7;
constexpr int NormalTextColor = 7;
constexpr uint32_t RowNotShown = 0xFFFFFFFF;

}  // namespace

Player::Player(StartUpResult& ready, VirtualPc& pc, const HostOptions& options)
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
      script_(options.Keys),
      snapshots_(options.Snapshots) {
    // A file render has no one to press Esc: it plays the song once unless told
    // otherwise. /NOLOOP ends at the first wrap whatever --loops says.
    const long loops = ready.Own.Loops >= 0 ? ready.Own.Loops : (pc.Audio && pc.Audio->Name() == "wav" ? 1 : 0);
    loop_limit_ = static_cast<uint16_t>(std::min<long>(loops, UINT16_MAX));
    if (ready.Own.TimeLimitSeconds > 0) {
        const double samples = std::ceil(ready.Own.TimeLimitSeconds * State.MixRateFactor * 11025.0);
        sample_limit_ = samples >= 1e18 ? 0 : static_cast<uint64_t>(samples);
    }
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
        if (PendingEndSignal() != 0 || wait.Waited.count() == 0) break;
    }
    const int64_t turns = int64_t{waited.count()} * IdleTurnsPerMicrosecond;
    Loop.IdleCount = static_cast<int32_t>(std::min<int64_t>(turns, INT32_MAX));
    return answered;
}

void Player::AfterTurn(long turn) {
    for (const SnapshotRequest& request : snapshots_) {
        if (request.Block != turn) continue;
        std::string error;
        if (!WriteSnapshot(Pc.Vga, request.File, error))
            Output.push_back({OutputLine::Stream::Error, "vyxplay: " + error});
    }
    script_.AfterTurn(turn, Pc.Keys);
    if (TurnObserver) TurnObserver(turn);
}

int Player::Run() {
    Console& console = Pc.Console;
    const uint16_t blockLength = static_cast<uint16_t>(State.MixRateFactor * BlockSamplesPerFactor);
    const uint16_t rate = static_cast<uint16_t>(State.MixRateFactor * 11025u);

    // From here on the console draws screens, not lines: echoing them to standard
    // output without a screen would print every changing field of every block. What
    // the run has to say goes through Output.
    console.SetLineEcho(LineEcho::Off);
    if (State.DisplayMode == MainMode) Screens.PrepareStartScreen();
    Seq->EnterPattern(1);
    Seq->DecodeAhead(PlaybackSlot);
    Mix.AllocateMixer(blockLength);
    Driver.Settings = State.BlasterSettings;
    const uint8_t started = Driver.StartBlaster(blockLength, rate);
    if (started == BlasterOutOfMemory) {
        Output.push_back({OutputLine::Stream::Error, "vyxplay: out of memory for the sound blocks"});
        return ExitCode::OutOfMemory;
    }
    if (started != BlasterStarted) {
        Output.push_back({OutputLine::Stream::Out, "Error initializing Soundblaster"});
        return ExitCode::Failure;
    }
    Pc.Audio->Start();
    console.SetCursorShape(CursorHiddenStart, CursorEndLine);

    if (!WaitForCard()) {
        ShutDown();
        if ((EndedBySignal = PendingEndSignal()) != 0) return EndSignalExitStatus(EndedBySignal);
        // The card took the settings but never interrupted: a wrong line or channel.
        Output.push_back({OutputLine::Stream::Out, "Error initializing Soundblaster"});
        return ExitCode::Failure;
    }
    Loop.RowChanged = true;
    Loop.LastShownRow = RowNotShown;
    const bool hasScreen = Pc.Video->HasScreen();
    long lastSnapshot = -1;
    for (const SnapshotRequest& request : snapshots_)
        lastSnapshot = std::max<long>(lastSnapshot, request.Block);
    Screens.EnterStartMode();
    AfterTurn(0);

    for (;;) {
        Mix.RenderBlock();
        Driver.BlockRendered();
        Driver.BlockReady.store(0);
        if (!WaitForCard()) {
            ShutDown();
            if ((EndedBySignal = PendingEndSignal()) != 0) return EndSignalExitStatus(EndedBySignal);
            Output.push_back({OutputLine::Stream::Out, "Error initializing Soundblaster"});
            return ExitCode::Failure;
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
        // With no screen, drawing is only needed for the snapshots still to be taken.
        Screens.Drawing = hasScreen || Turns + 1 <= lastSnapshot;
        Screens.RunDisplayRoutine();
        samples_played_ += blockLength;
        if ((!State.LoopEnabled && Seq->SnapshotRing[PlaybackSlot].LoopCount > 0) || PlayedEnough()) {
            State.LastKey = EscKey;
            State.StopRequested = false;
        }
        ++Turns;
        AfterTurn(Turns);
        if (State.LastKey == EscKey || State.LastExtendedKey == PageUpScanCode ||
            State.LastExtendedKey == PageDownScanCode)
            break;
        if ((EndedBySignal = PendingEndSignal()) != 0) break;
        if (const std::string failure = Pc.Audio->Failure(); !failure.empty()) {
            ShutDown();
            AudioFailed = true;
            Output.push_back({OutputLine::Stream::Error, "vyxplay: " + failure});
            return ExitCode::Failure;
        }
    }

    if (State.LastExtendedKey != 0) State.StopRequested = false;
    ShutDown();
    LateBlocks = Driver.StaleHalves();
    if (LateBlocks != 0) {
        Output.push_back({OutputLine::Stream::Error,
                          "vyxplay: " + std::to_string(LateBlocks) + " of " +
                              std::to_string(Driver.HalvesStarted()) +
                              " halves the card played held no new block"});
    }
    if (EndedBySignal != 0) return EndSignalExitStatus(EndedBySignal);
    return ChosenExitCode();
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
