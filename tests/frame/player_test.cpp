// The player's main loop on a virtual PC with the WAV clock and no screen: the start
// values it begins from, the keys that end it and their exit codes, the song end with
// /NOLOOP, the sound that reaches the file, the idle count, the row-change flag, and
// cards that do not answer.
#include "player/frame/player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "platform/host_video/native_turn_host.h"
#include "player/mixer/render_song.h"
#include "tests/e2e/e2e_songs.h"
#include "tests/e2e/test_directory.h"
#include "tests/frame/frame_output.h"
#include "authoring/song_builder.h"

namespace vyx {
namespace {

namespace fs = std::filesystem;

class PlayerLoop : public test::TestDirectory {
protected:
    PlayerLoop() : TestDirectory("vyx_player_") {}

    void SetUp() override {
        TestDirectory::SetUp();
        SongPath = (Dir / "song.vyx").string();
        WavPath = (Dir / "out.wav").string();
    }

    // Runs the player on `args` (the song's name is put first) with the card at its
    // default jumpers unless told otherwise, and a BLASTER variable that matches them.
    int Play(const std::vector<std::string>& args, CardSettings card = {},
             std::optional<std::string> blaster = std::nullopt) {
        std::vector<std::string> all = {SongPath};
        all.insert(all.end(), args.begin(), args.end());
        StartUpResult r = StartUp(all);
        EXPECT_EQ(r.Outcome, StartUpOutcome::Ready);
        if (r.Outcome != StartUpOutcome::Ready) return -1;
        DosEnvironment environment;
        const std::string value = blaster.value_or(CardEnvironmentValue(card));
        if (!value.empty()) environment.Set("BLASTER", value);
        // A run ends before the machine it ran on goes.
        Run.reset();
        Host.reset();
        Pc = std::make_unique<VirtualPc>(card, std::move(environment));
        std::string notice, error;
        EXPECT_TRUE(Pc->OpenAudioBackend({AudioKind::Wav, WavPath}, notice, error)) << error;
        EXPECT_TRUE(Pc->AttachVideo(VideoChoice::None, error)) << error;
        Pc->Console.SetLineEcho(LineEcho::Off);
        Host = std::make_unique<NativeTurnHost>(r.Host, Pc->Vga, Pc->Keys);
        Run = std::make_unique<Player>(r, *Pc, *Host);
        Run->TurnObserver = [this](long turn) {
            RowChangedByTurn.push_back(Run->Loop.RowChanged);
            if (AfterTurn) AfterTurn(turn);
        };
        const int code = Run->Run();
        Pc->Audio.reset();  // closes the file
        return code;
    }

    std::vector<uint8_t> WavData() const {
        std::ifstream in(WavPath, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < 44) return {};
        return std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
    }

    std::string SongPath, WavPath;
    std::unique_ptr<VirtualPc> Pc;
    std::unique_ptr<NativeTurnHost> Host;
    std::unique_ptr<Player> Run;
    std::vector<bool> RowChangedByTurn;
    // Runs at the end of every turn, before the next block is rendered.
    std::function<void(long turn)> AfterTurn;
};

// What every part of the player holds once the song is loaded and before the card is
// started: the program state, the mixer's output stage, and the screens' counters.
TEST_F(PlayerLoop, StartValuesBeforeTheFirstBlock) {
    e2e::MusicSong(1).Save(SongPath);
    StartUpResult r = StartUp({SongPath});
    ASSERT_EQ(r.Outcome, StartUpOutcome::Ready);
    VirtualPc pc(CardSettings{}, DosEnvironment{});
    NativeTurnHost host(r.Host, pc.Vga, pc.Keys);
    Player player(r, pc, host);

    const ProgramState& s = player.State;
    EXPECT_EQ(s.MixRateFactor, 4);
    EXPECT_EQ(s.DisplayMode, 1);
    EXPECT_TRUE(s.LoopEnabled);
    EXPECT_TRUE(s.StopRequested);
    EXPECT_EQ(s.LastKey, 0);
    EXPECT_EQ(s.LastExtendedKey, 0);
    EXPECT_DOUBLE_EQ(s.LogTen, 2.302585092994046);
    EXPECT_EQ(s.BlasterSettings.BasePort, 0);
    EXPECT_EQ(s.BlasterSettings.IrqNumber, 0);
    EXPECT_EQ(s.BlasterSettings.DmaChannel, 0);

    const Mixer& mix = player.Mix;
    EXPECT_EQ(mix.AttenuationShift, 1);
    EXPECT_TRUE(mix.AttenuationQuarterCut);
    EXPECT_EQ(mix.PeakLevel, 0);
    EXPECT_FALSE(mix.CaptureWanted);
    for (int c = 0; c < ChannelCount; ++c) EXPECT_TRUE(mix.ChannelEnabled[c]) << c;

    const Display& d = player.Screens;
    EXPECT_FALSE(d.GraphicsActive);
    EXPECT_EQ(d.Cells.CellCount, 1);
    EXPECT_EQ(d.SampleDetails.SampleListTop, 1);
    EXPECT_EQ(d.Scope.ScopeTitleColor, 10);
    EXPECT_EQ(d.Scope.TraceColor, 39);
    // 20 minus half of the 25 characters of "-=VYXPLAY=- waveform mode", rounded down.
    EXPECT_EQ(d.Waveform.WaveformTitleColumn, 8);
    EXPECT_EQ(d.Main.MessageReadOffset, 0);
    EXPECT_EQ(d.Main.MessageCountdown, 100);
    EXPECT_EQ(d.Main.LastShownBytesIntoPattern, 65535);

    // The rings are clear and the heard row is fifteen slots behind the newest. The
    // timing pass entered every pattern, and entering one notes its offset and last row
    // index in the newest snapshot; nothing else has been written.
    EXPECT_EQ(PlaybackSlot, 15);
    SequencerSnapshot newest;
    newest.LastRowIndex = player.Seq->LastRowIndex;
    newest.PatternOffset = player.Song->OrderTable[player.Song->Header.LoopEndPosition - 1u];
    for (int slot = 0; slot < RingSlots; ++slot) {
        EXPECT_EQ(player.Seq->RowRing[slot], Row{}) << slot;
        EXPECT_EQ(player.Seq->SnapshotRing[slot], slot == 0 ? newest : SequencerSnapshot{}) << slot;
    }
}

TEST_F(PlayerLoop, KeysThatEndTheLoopAndTheirExitCodes) {
    e2e::MusicSong(4).Save(SongPath);
    // The sample details screen reads keys in every block, so a key pressed after turn
    // n ends the loop in turn n + 1.
    struct Case {
        std::string Keys;
        int ExitCode;
        long Turns;
    };
    const Case cases[] = {
        {"--keys=3:PgDn", 0, 4},
        {"--keys=3:PgUp", 15, 4},
        {"--keys=3:Esc", 99, 4},
        {"--keys=2:Down,4:Left,6:Right,9:Esc", 99, 10},  // arrows do not end it
        {"--keys=0:PgDn", 0, 1},
        {"--keys=3:q", 99, 4},  // Q stops as Esc does
        {"--keys=3:Q", 99, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Play({"/SMPDETAILS", "--video=none", c.Keys}), c.ExitCode) << c.Keys;
        EXPECT_EQ(Run->Turns, c.Turns) << c.Keys;
        EXPECT_EQ(Run->LateBlocks, 0u);
        EXPECT_TRUE(Run->Output.empty()) << c.Keys;
    }
}

// Enter pauses: the card is held where it is and gets no new block until Enter comes
// again; the file is then the same as without the pause. Esc, Q and the page keys end
// a paused run at once.
TEST_F(PlayerLoop, PauseHoldsTheSound) {
    e2e::MusicSong(4).Save(SongPath);
    ASSERT_EQ(Play({"/SMPDETAILS", "--video=none", "--time=1"}), 0);
    const std::vector<uint8_t> straight = WavData();
    const long straightTurns = Run->Turns;

    std::map<long, std::pair<uint64_t, uint64_t>> byTurn;  // samples mixed, halves the card started
    AfterTurn = [&](long turn) { byTurn[turn] = {Run->SamplesPlayed(), Run->Driver.HalvesStarted()}; };
    ASSERT_EQ(Play({"/SMPDETAILS", "--video=none", "--time=1", "--keys=5:Enter,15:Enter"}), 0);
    AfterTurn = nullptr;
    // Turns 6 to 15 pass while paused: not one block mixed, not one half started.
    for (long turn = 6; turn <= 15; ++turn) {
        EXPECT_EQ(byTurn[turn], byTurn[5]) << turn;
    }
    EXPECT_GT(byTurn[16].first, byTurn[15].first);
    EXPECT_EQ(Run->Turns, straightTurns + 10);
    EXPECT_TRUE(WavData() == straight);
    EXPECT_EQ(Run->LateBlocks, 0u);

    struct Case {
        const char* Keys;
        int ExitCode;
    };
    for (const Case& c : {Case{"--keys=5:Enter,8:Esc", 99}, Case{"--keys=5:Enter,8:q", 99},
                          Case{"--keys=5:Pause,8:PgDn", 0}, Case{"--keys=5:Enter,8:PgUp", 15}}) {
        EXPECT_EQ(Play({"/SMPDETAILS", "--video=none", c.Keys}), c.ExitCode) << c.Keys;
        EXPECT_EQ(Run->Turns, 8) << c.Keys;
        EXPECT_EQ(Run->SamplesPlayed(), 5u * 1536) << c.Keys;
    }
    // A key for the screens typed while paused is taken once play resumes.
    EXPECT_EQ(Play({"/SMPDETAILS", "--video=none", "--keys=5:Enter,6:M,8:Enter,20:Esc"}), 99);
    EXPECT_EQ(Run->State.DisplayMode, MainMode);
}

TEST_F(PlayerLoop, InstructionsScreenCanBeTheFirst) {
    e2e::MusicSong(4).Save(SongPath);
    ASSERT_EQ(Play({"--screen=instructions", "--video=none", "--keys=20:PgDn"}), 0);
    EXPECT_EQ(Run->State.DisplayMode, InstructionsMode);
    ASSERT_EQ(Play({"--screen=pattern", "--video=none", "--keys=20:PgDn"}), 0);
    EXPECT_EQ(Run->State.DisplayMode, PatternMode);
}

TEST_F(PlayerLoop, MainScreenTakesKeysInBlocksWithARowChange) {
    e2e::MusicSong(4).Save(SongPath);
    EXPECT_EQ(Play({"--keys=5:Esc"}), 99);
    ASSERT_GE(Run->Turns, 6);
    // The key waits for the first turn after it in which the heard row changed.
    long expected = 6;
    while (!RowChangedByTurn[size_t(expected)]) ++expected;
    EXPECT_EQ(Run->Turns, expected);
}

// With no screen the screens are not drawn, unless a snapshot is still to come; the
// keys must still be taken in the same turns in every mode, so the sound, the turn the
// run ends in and its exit code are those of a run that draws every block.
TEST_F(PlayerLoop, NoScreenTakesTheKeysInTheTurnsADrawnRunDoes) {
    // Rows of 0.4 s: the screens that take keys only in turns with a new row wait for
    // up to a dozen turns.
    e2e::MusicSong(4, 8820).Save(SongPath);
    // Mutes, a pattern jump and a volume step in each mode, then a switch through the
    // screens (H freezes the scope), ending on Esc.
    const std::string keys = "--keys=2:3,5:+,7:V,9:0,11:P,14:1,17:S,19:H,21:2,24:W,27:4,30:K,"
                             "33:5,36:T,38:Down,40:6,43:I,46:7,49:M,52:8,60:Esc";
    for (const char* mode : {"", "/PATTERN", "/SCOPE", "/WAVEFORM", "/FIREWORKS", "/SMPDETAILS"}) {
        std::vector<std::string> args = {"--video=none", keys};
        if (*mode != '\0') args.push_back(mode);
        const int quiet = Play(args);
        const long quietTurns = Run->Turns;
        const std::vector<uint8_t> quietSound = WavData();
        // A snapshot after the end keeps every block drawn, and is never written.
        args.push_back("--snapshot=100000:" + (Dir / "never.txt").string());
        EXPECT_EQ(Play(args), quiet) << mode;
        EXPECT_EQ(Run->Turns, quietTurns) << mode;
        EXPECT_TRUE(WavData() == quietSound) << mode;
        EXPECT_FALSE(fs::exists(Dir / "never.txt"));
    }
}

TEST_F(PlayerLoop, NoLoopEndsAtTheFirstWrapAndTheFileHoldsWhatTheMixerRenders) {
    for (const char* rate : {"/11KHZ", "/22KHZ", "/44KHZ"}) {
        e2e::MusicSong(2).Save(SongPath);
        EXPECT_EQ(Play({rate, "/NOLOOP"}), 0) << rate;

        SongStore song;
        song.MixRateFactor = Run->State.MixRateFactor;
        ASSERT_EQ(LoadSong(song, SongPath).Result, LoadResult::Loaded);
        FindHighestChannel(song);
        BuildPatternList(song);
        RescalePitches(song);
        Sequencer timing(song);
        BuildTimeTable(song, timing);
        const RenderedSong expected = RenderSong(song, 100000);
        ASSERT_TRUE(expected.LoopHeard);
        EXPECT_EQ(Run->Turns, long(expected.BlockCount)) << rate;

        // The card first plays its silent half twice; each turn's wait then plays the
        // block rendered before it, so the last block is rendered but never heard.
        const size_t half = expected.BlockLength;
        std::vector<uint8_t> heard(2 * half, 128);
        heard.insert(heard.end(), expected.Output.begin(), expected.Output.end() - long(half));
        const std::vector<uint8_t> data = WavData();
        EXPECT_EQ(data.size(), (expected.BlockCount + 1) * half) << rate;
        EXPECT_TRUE(data == heard) << rate;
        EXPECT_EQ(Run->LateBlocks, 0u);
    }
}

TEST_F(PlayerLoop, IdleCountIsTheWaitInHalfMicroseconds) {
    e2e::MusicSong(1).Save(SongPath);
    EXPECT_EQ(Play({"--keys=4:Esc"}), 99);
    // Under the WAV clock each wait lasts one half of 1536 samples at 1000000 / 23 Hz.
    const double waited_us = 1536.0 * 23.0;
    EXPECT_NEAR(Run->Loop.IdleCount, waited_us * 2.0, 2.0);
    EXPECT_GT(Run->Loop.IdleCount, 50000);
}

// Under the WAV clock the card only moves while the loop waits, so no block is ever
// late by itself. Here the card is pulled on from the end of a turn, as if the machine
// had stalled before the next render: every half it starts in that time, and the one
// it starts next holding an old block, are late; a block the loop still renders in
// time is not.
TEST_F(PlayerLoop, LateBlocksAreTheHalvesTheCardStartedWithoutANewBlock) {
    constexpr size_t Half = 1536;  // samples per half at 44100 Hz
    struct Case {
        std::map<long, size_t> StallAfterTurn;  // card samples pulled on after a turn
        uint64_t Late;
    };
    const Case cases[] = {
        {{}, 0},
        {{{3, Half / 2}}, 0},
        {{{3, Half - 1}}, 0},
        {{{3, Half}}, 1},
        {{{3, Half + Half / 2}}, 1},
        {{{3, 2 * Half + Half / 2}}, 2},
        {{{3, 4 * Half + 7}}, 4},
        {{{2, Half + 1}, {6, 3 * Half}}, 4},
    };
    e2e::MusicSong(4).Save(SongPath);
    for (const Case& c : cases) {
        AfterTurn = [this, &c](long turn) {
            const auto stall = c.StallAfterTurn.find(turn);
            if (stall == c.StallAfterTurn.end()) return;
            std::vector<uint8_t> played(stall->second);
            Pc->Card.Render(played.data(), played.size());
        };
        EXPECT_EQ(Play({"/SMPDETAILS", "--video=none", "--keys=9:Esc"}), 99);
        const std::string where = "stalls: " + std::to_string(c.StallAfterTurn.size()) + ", late " +
                                  std::to_string(c.Late);
        EXPECT_EQ(Run->Turns, 10) << where;
        EXPECT_EQ(Run->LateBlocks, c.Late) << where;
        EXPECT_EQ(Run->Driver.HalvesStarted(), uint64_t(Run->Turns) + 1 + c.Late) << where;
        if (c.Late == 0) {
            EXPECT_TRUE(Run->Output.empty()) << where;
        } else {
            ASSERT_EQ(Run->Output.size(), 1u) << where;
            EXPECT_EQ(Run->Output[0].Text, "vyxplay: the sound stuttered " + std::to_string(c.Late) +
                                               (c.Late == 1 ? " time" : " times") + " in " +
                                               std::to_string(Run->Driver.HalvesStarted()) +
                                               " blocks of 35 ms: the machine did not keep up, and "
                                               "the card played an old block again");
        }
    }
    AfterTurn = nullptr;
}

TEST_F(PlayerLoop, RowChangedIsNeverTrueInTwoTurnsInARow) {
    // Rows of 100 samples at 22050 Hz: every block hears several new rows, and with
    // one-row patterns the heard row index is 0 every time.
    SongBuilder song;
    song.AddSample(SampleFromWave(e2e::TriangleWave(40, 30, 80), 0, {0x10000}));
    PatternSpec one;
    one.RowDuration = 100;
    one.Rows.resize(1);
    one.Rows[0][0] = Cell::Note(1, 0, 15);
    const uint16_t p = song.AddPattern(one);
    for (int i = 0; i < 200; ++i) song.Play({p});
    song.Save(SongPath);

    EXPECT_EQ(Play({"--keys=20:Esc"}), 99);
    ASSERT_GE(RowChangedByTurn.size(), 20u);
    // Turn 0 is the start: RowChanged is set there, cleared in turn 1, and from then
    // on it alternates.
    for (size_t t = 0; t < RowChangedByTurn.size(); ++t)
        EXPECT_EQ(RowChangedByTurn[t], t % 2 == 0) << "turn " << t;
}

TEST_F(PlayerLoop, RowChangedFollowsTheHeardRow) {
    // Rows of 0.1 s last about three blocks each.
    e2e::MusicSong(1).Save(SongPath);
    std::vector<uint32_t> serials;
    EXPECT_EQ(Play({"--keys=40:Esc"}), 99);
    size_t changes = 0;
    for (size_t t = 1; t < RowChangedByTurn.size(); ++t) {
        EXPECT_FALSE(RowChangedByTurn[t] && RowChangedByTurn[t - 1]) << "turn " << t;
        changes += RowChangedByTurn[t];
    }
    // 41 blocks of 34.8 ms hear about 14 rows of 0.1 s.
    EXPECT_GE(changes, 13u);
    EXPECT_LE(changes, 15u);
}

TEST_F(PlayerLoop, CardsThatDoNotAnswer) {
    e2e::MusicSong(1).Save(SongPath);
    struct Case {
        std::string Name;
        std::vector<std::string> Args;
        CardSettings Card;
        std::optional<std::string> Blaster;
        bool WaitedForTheInterrupt;
    };
    const Case cases[] = {
        {"wrong port", {"/BLASTER22071"}, {0x240, 5, 3}, {}, false},
        {"wrong line", {"/BLASTER22051"}, {0x220, 7, 1}, {}, true},
        {"wrong channel", {"/BLASTER22073"}, {0x220, 7, 1}, {}, true},
        {"no settings", {}, {}, std::string(), false},
        {"line of the second controller", {"/BLASTER220A1"}, {}, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Args;
        args.push_back("--keys=3:Esc");
        EXPECT_EQ(Play(args, c.Card, c.Blaster), 1) << c.Name;
        EXPECT_EQ(test::LinesTo(Run->Output, OutputLine::Stream::Out),
                  std::vector<std::string>{"Error initializing Soundblaster"})
            << c.Name;
        EXPECT_EQ(Run->Turns, 0) << c.Name;
        // A time-out under the WAV clock lets two seconds of card time pass.
        const size_t samples = WavData().size();
        if (c.WaitedForTheInterrupt) {
            EXPECT_GE(samples, 2u * 43478u) << c.Name;
        } else {
            EXPECT_EQ(samples, 0u) << c.Name;
        }
    }
}

TEST_F(PlayerLoop, TheScreenIsBackInTextModeAndClearedAtTheEnd) {
    e2e::MusicSong(1).Save(SongPath);
    EXPECT_EQ(Play({"/SCOPE", "--keys=3:Esc"}), 99);
    EXPECT_FALSE(Pc->Vga.InGraphics());
    EXPECT_EQ(Pc->Text.CursorStart, 6);
    EXPECT_EQ(Pc->Text.CursorEnd, 7);
    EXPECT_EQ(Pc->Console.TextAttribute() & 0x0F, 7);
    for (int row = 0; row < TextRows; ++row)
        for (int column = 0; column < TextColumns; ++column)
            ASSERT_EQ(Pc->Text.Character(column, row), ' ');
}

// A run gives its sound blocks back when it ends, as DOS frees a program's memory, so
// one machine plays a list longer than conventional memory holds blocks for (without
// it the 97th song found no room: "out of memory for the sound blocks"), and every
// song's blocks are where a run of that song alone has them.
TEST_F(PlayerLoop, EveryRunOnOneMachineFindsRoomForItsSoundBlocks) {
    e2e::MusicSong(1).Save(SongPath);
    VirtualPc pc(CardSettings{}, DosEnvironment{});
    pc.Environment.Set("BLASTER", CardEnvironmentValue(CardSettings{}));
    std::string notice, error;
    ASSERT_TRUE(pc.OpenAudioBackend({AudioKind::Wav, WavPath}, notice, error)) << error;
    ASSERT_TRUE(pc.AttachVideo(VideoChoice::None, error)) << error;
    const uint32_t heap = pc.Board.Memory.AllocationPointer();
    for (int run = 0; run < 120; ++run) {
        StartUpResult r = StartUp({SongPath, "--keys=2:Esc"});
        ASSERT_EQ(r.Outcome, StartUpOutcome::Ready);
        NativeTurnHost host(r.Host, pc.Vga, pc.Keys);
        {
            Player player(r, pc, host);
            ASSERT_EQ(player.Run(), ExitCode::Stop) << "run " << run;
        }
        ASSERT_EQ(pc.Board.Memory.AllocationPointer(), heap) << "run " << run;
    }
}

}  // namespace
}  // namespace vyx
