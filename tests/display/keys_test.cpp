// The key handler and the mode switching: every command key from every mode it
// matters in, extended keys, the attenuation key and its text, the jumps between
// patterns, when each mode takes its keys, and the entry and leave actions of the
// modes at start and on the keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/display/display_rig.h"

namespace vyx {
namespace {

using test::DisplayRig;
using test::ToneSong;

// Bit c stands for channel c, so 0xFFFF means that none of the 16 channels is muted.
constexpr uint16_t AllChannels = 0xFFFF;

// Packs the mixer's channel flags into one word so that a single comparison also catches a wrong
// channel being touched. With channel 10 muted, bit 0x0400 is missing and the result is 0xFBFF.
uint16_t EnabledMask(const Mixer& mix) {
    uint16_t mask = 0;
    for (int c = 0; c < ChannelCount; ++c)
        if (mix.ChannelEnabled[c]) mask = static_cast<uint16_t>(mask | 1u << c);
    return mask;
}

// Brings the display into a mode the way the player does: the start entry for the
// modes the command line can choose, key I from the main screen for mode 4.
void EnterMode(DisplayRig& rig, uint16_t mode) {
    rig.Program.DisplayMode = mode == InstructionsMode ? uint16_t{MainMode} : mode;
    rig.Disp.PrepareStartScreen();
    rig.Disp.EnterStartMode();
    // The key is pressed and handled here, so the queue is empty again when the caller goes on,
    // but LastKey already holds 'I'.
    if (mode == InstructionsMode) {
        rig.Press('I');
        rig.Disp.HandleKeys();
    }
}

// A primed rig on a song of three positions with 16 rows each. The tests build a new one per case,
// because mutes, attenuation, screen contents and mode would otherwise carry over into the next
// case.
struct Rigged {
    Rigged() : Rig(ToneSong(4, 3, 16), 4) { Rig.Prime(); }
    DisplayRig Rig;
};

// Each case starts from a fresh rig, enters StartMode, handles the characters of Keys one after
// another and then compares the whole state the keys can change. Columns that a key should not
// touch therefore hold the starting values: no channel muted and -8.5 dB.
TEST(HandleKeys, CommandTable) {
    struct Case {
        const char* Name;
        uint16_t StartMode;
        std::string Keys;
        uint16_t Mode;
        bool Graphics;
        // Entering the scope turns the capture on, and entering main mode turns it off. The other
        // modes leave it as it was, which is why T and W pressed in the scope end with true while
        // W from the main screen ends with false.
        bool Capture;
        uint16_t Enabled;
        // Together with Cut this gives the level: about 6 dB for each shift and 2.5 dB more for
        // the cut. The start value of shift 1 with the cut is -8.5 dB, and shift 2 without it is
        // -12 dB.
        uint8_t Shift;
        bool Cut;
    };
    // A mode's own key toggles: from elsewhere it enters the mode, and inside the mode it returns
    // to the main screen. M has no such way back and simply stays. Space sets the channels rather
    // than toggling them: "09F" leaves 0x7DFE, and the space after it gives 0xFFFF.
    const Case cases[] = {
        {"0 mutes channel 0", MainMode, "0", MainMode, false, false, 0xFFFE, 1, true},
        {"a mutes channel 10 as A does", MainMode, "a", MainMode, false, false, 0xFBFF, 1, true},
        {"A mutes channel 10", MainMode, "A", MainMode, false, false, 0xFBFF, 1, true},
        {"F mutes channel 15", PatternMode, "F", PatternMode, false, false, 0x7FFF, 1, true},
        {"0 twice restores channel 0", MainMode, "00", MainMode, false, false, AllChannels, 1,
         true},
        {"space unmutes every channel", MainMode, "09F ", MainMode, false, false, AllChannels, 1,
         true},
        {"V steps from -8.5 to -12 dB", MainMode, "V", MainMode, false, false, AllChannels, 2,
         false},
        {"v twice reaches -14.5 dB", MainMode, "vv", MainMode, false, false, AllChannels, 2, true},
        {"v three times wraps to 0 dB", MainMode, "vvv", MainMode, false, false, AllChannels, 0,
         false},
        {"V six times returns to -8.5 dB", ScopeMode, "VVVVVV", ScopeMode, true, true, AllChannels,
         1, true},
        {"M from the pattern view", PatternMode, "M", MainMode, false, false, AllChannels, 1, true},
        {"m on the main screen stays", MainMode, "m", MainMode, false, false, AllChannels, 1, true},
        {"M from the scope leaves graphics", ScopeMode, "M", MainMode, false, false, AllChannels, 1,
         true},
        {"T enters the sample details", MainMode, "T", SampleDetailsMode, false, false, AllChannels,
         1, true},
        {"T leaves the sample details", SampleDetailsMode, "t", MainMode, false, false, AllChannels,
         1, true},
        {"T from the scope leaves graphics", ScopeMode, "T", SampleDetailsMode, false, true,
         AllChannels, 1, true},
        {"I enters the instructions", MainMode, "I", InstructionsMode, false, false, AllChannels, 1,
         true},
        {"I leaves the instructions", InstructionsMode, "i", MainMode, false, false, AllChannels, 1,
         true},
        {"I from the pattern view", PatternMode, "I", InstructionsMode, false, false, AllChannels,
         1, true},
        {"P enters the pattern view", MainMode, "P", PatternMode, false, false, AllChannels, 1,
         true},
        {"P leaves the pattern view", PatternMode, "p", MainMode, false, false, AllChannels, 1,
         true},
        {"P from the waveform leaves graphics", WaveformMode, "P", PatternMode, false, false,
         AllChannels, 1, true},
        {"S enters the scope", MainMode, "S", ScopeMode, true, true, AllChannels, 1, true},
        {"S leaves the scope", ScopeMode, "s", MainMode, false, false, AllChannels, 1, true},
        {"S from the sample details", SampleDetailsMode, "S", ScopeMode, true, true, AllChannels, 1,
         true},
        {"W enters the waveform", MainMode, "W", WaveformMode, true, false, AllChannels, 1, true},
        {"W from the scope goes straight there", ScopeMode, "w", WaveformMode, true, true,
         AllChannels, 1, true},
        {"W leaves the waveform", WaveformMode, "W", MainMode, false, false, AllChannels, 1, true},
        {"K enters the fireworks", MainMode, "K", FireworksMode, true, false, AllChannels, 1, true},
        {"K leaves the fireworks", FireworksMode, "k", MainMode, false, false, AllChannels, 1,
         true},
        {"S from the fireworks", FireworksMode, "S", ScopeMode, true, true, AllChannels, 1, true},
        {"a key without a command", MainMode, "x", MainMode, false, false, AllChannels, 1, true},
        {"Esc is left to the main loop", PatternMode, "\x1b", PatternMode, false, false,
         AllChannels, 1, true},
    };
    for (const Case& c : cases) {
        Rigged r;
        DisplayRig& rig = r.Rig;
        EnterMode(rig, c.StartMode);
        // Each key is handled before the next is pressed, so it acts on the mode and mutes left by
        // the key before it.
        for (char key : c.Keys) {
            rig.Press(static_cast<uint8_t>(key));
            rig.Disp.HandleKeys();
        }
        EXPECT_EQ(rig.Program.DisplayMode, c.Mode) << c.Name;
        EXPECT_EQ(rig.Disp.GraphicsActive, c.Graphics) << c.Name;
        // GraphicsActive is the display's own record and Vga.Mode() is the state of the adapter.
        // Both are compared, since a switch that changed just one of them would send the drawing
        // to the wrong kind of screen.
        EXPECT_EQ(rig.Vga.Mode(), c.Graphics ? GraphicsMode : TextMode) << c.Name;
        EXPECT_EQ(rig.Mix.CaptureWanted, c.Capture) << c.Name;
        EXPECT_EQ(EnabledMask(rig.Mix), c.Enabled) << c.Name;
        EXPECT_EQ(rig.Mix.AttenuationShift, c.Shift) << c.Name;
        EXPECT_EQ(rig.Mix.AttenuationQuarterCut, c.Cut) << c.Name;
        // LastKey keeps the character as typed. Upper and lower case run the same command, yet 'a'
        // is still stored as 'a'.
        EXPECT_EQ(rig.Program.LastKey, static_cast<uint8_t>(c.Keys.back())) << c.Name;
        EXPECT_EQ(rig.Program.LastExtendedKey, 0) << c.Name;
        // A key without a command is taken off the queue as well. Esc changes nothing here and
        // remains visible to others through LastKey.
        EXPECT_TRUE(rig.Keys.Empty()) << c.Name;
    }
}

// Follows one rig through several switches and looks for a text that belongs to each screen, so it
// also shows that a new screen replaces the one before it.
TEST(HandleKeys, ScreensDrawnByTheModeKeys) {
    Rigged r;
    DisplayRig& rig = r.Rig;
    EnterMode(rig, MainMode);
    rig.Press('P');
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Text(3, 1, 9), "rows/sec:");
    rig.Press('P');
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Text(16, 1, 11), "-=VYXPLAY=-");
    rig.Press('I');
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Text(11, 2, 18), "keyboard functions");
    EXPECT_EQ(rig.Text(1, 16, 6), "File: ");
    // The detour through the scope matters: it is the one step of this test that leaves text mode,
    // so M has to restore the text mode, the cursor setting and the screen contents.
    rig.Press('S');
    rig.Disp.HandleKeys();
    rig.Press('M');
    rig.Disp.HandleKeys();
    // Back in text mode with the hidden cursor and a fresh main screen.
    EXPECT_EQ(rig.Screen.CursorStart, 0x26);
    EXPECT_EQ(rig.Screen.CursorEnd, 0x07);
    EXPECT_FALSE(rig.Screen.CursorVisible());
    EXPECT_EQ(rig.Text(16, 1, 11), "-=VYXPLAY=-");
    EXPECT_EQ(rig.Text(13, 2, 20), "Song Name: Test Tune");
}

TEST(HandleKeys, ExtendedKeysOnlySetTheirScanCode) {
    Rigged r;
    DisplayRig& rig = r.Rig;
    EnterMode(rig, MainMode);
    // Down's scan code is the character 'P', 0x30 is '0' and 0x2F is 'V': still no
    // command runs for them.
    for (uint8_t scan : {uint8_t{0x50}, uint8_t{0x30}, uint8_t{0x2F}, scan::PgDn}) {
        rig.PressExtended(scan);
        rig.Disp.HandleKeys();
        // An extended key stores its scan code in both fields. LastKey alone cannot tell Down,
        // 0x50, from a typed 'P'; a LastExtendedKey other than zero makes the difference.
        EXPECT_EQ(rig.Program.LastKey, scan);
        EXPECT_EQ(rig.Program.LastExtendedKey, scan);
        EXPECT_EQ(rig.Program.DisplayMode, MainMode);
        EXPECT_EQ(EnabledMask(rig.Mix), AllChannels);
        EXPECT_EQ(rig.Mix.AttenuationShift, 1);
    }
    rig.Press('x');
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Program.LastKey, 'x');
    EXPECT_EQ(rig.Program.LastExtendedKey, 0);

    // Without a waiting key both keep their values.
    rig.PressExtended(scan::Up);
    rig.Disp.HandleKeys();
    // The second call finds an empty queue. It must leave both values alone, because a call
    // without a key is not a key of value zero.
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Program.LastKey, scan::Up);
    EXPECT_EQ(rig.Program.LastExtendedKey, scan::Up);
}

// The jump acts on the rows decoded ahead of the sound. PlaybackSlot is the row being heard and
// PlaybackSlot - 1 the one that follows it, so the new position has to show up in that next slot
// first.
TEST(HandleKeys, PlusAndMinusJumpAndRebuildThePatternView) {
    Rigged r;
    DisplayRig& rig = r.Rig;
    rig.RenderUntilHeard(1, 2);
    EnterMode(rig, MainMode);

    rig.Press('+');
    rig.Disp.HandleKeys();
    // The jump keys clear LastKey after use, unlike the command keys of the table, which stay in
    // it.
    EXPECT_EQ(rig.Program.LastKey, 0);
    // The rows decoded ahead now start with the first row of position 2.
    EXPECT_EQ(rig.Seq.SnapshotRing[PlaybackSlot - 1].Position, 2);
    EXPECT_EQ(rig.Seq.SnapshotRing[PlaybackSlot - 1].RowIndex, 0);
    EXPECT_GT(rig.Seq.PatternRowsPending, 0) << "outside the pattern view nothing is rebuilt";

    // In the pattern view the jump rebuilds all 24 lines at once.
    rig.Press('P');
    rig.Disp.HandleKeys();
    // Plays on until the jump is heard, so that the minus below starts from position 2 and has
    // position 1 to go to.
    rig.RenderUntilHeard(2, 1);
    // A pending count and a marked line are planted here. Without them the checks below could pass
    // although the jump had rebuilt nothing.
    rig.Seq.PatternRowsPending = 3;
    rig.Disp.Pattern.PatternTextRing[20] = "stale";
    rig.Press('-');
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Seq.SnapshotRing[PlaybackSlot - 1].Position, 1);
    EXPECT_EQ(rig.Seq.PatternRowsPending, 0);
    EXPECT_NE(rig.Disp.Pattern.PatternTextRing[20], "stale");
    // Characters 1 and 2 of a pattern line hold its row number. The line after the heard one is
    // now row 00 of position 1.
    EXPECT_EQ(rig.Disp.Pattern.PatternTextRing[PlaybackSlot - 1].substr(1, 2), "00");
}

// There is no position before the first, so the decoded rows must stay exactly as they were. The
// key still counts as used: LastKey is cleared and the view's lines are built again.
TEST(HandleKeys, MinusAtTheFirstPositionStillRebuildsTheView) {
    Rigged r;
    DisplayRig& rig = r.Rig;
    rig.RenderUntilHeard(1, 1);
    EnterMode(rig, PatternMode);
    const auto before = rig.Seq.SnapshotRing;
    rig.Disp.Pattern.PatternTextRing[3] = "stale";
    rig.Press('-');
    rig.Disp.HandleKeys();
    EXPECT_EQ(rig.Seq.SnapshotRing, before);
    EXPECT_EQ(rig.Program.LastKey, 0);
    EXPECT_NE(rig.Disp.Pattern.PatternTextRing[3], "stale");
}

TEST(StepAttenuation, TextFollowsInModesOneAndFour) {
    // The six levels in the order V reaches them from -8.5 dB, ending where they began. Each text
    // is padded to nine characters so that a short one wipes out a longer one: "0 dB" follows
    // "-14.5 dB".
    const char* const steps[] = {"-12 dB   ", "-14.5 dB ", "0 dB     ",
                                 "-2.5 dB  ", "-6 dB    ", "-8.5 dB  "};
    for (uint16_t mode : {uint16_t{MainMode}, uint16_t{InstructionsMode}}) {
        Rigged r;
        DisplayRig& rig = r.Rig;
        EnterMode(rig, mode);
        EXPECT_EQ(rig.Text(56, 22, 9), "-8.5 dB  ") << mode;
        for (const char* text : steps) {
            rig.Press('V');
            rig.Disp.HandleKeys();
            EXPECT_EQ(rig.Text(56, 22, 9), text) << mode;
            EXPECT_TRUE(rig.AttributesAre(56, 22, 8, 3)) << mode;
        }
    }
    // In the other text modes the change is only heard.
    for (uint16_t mode : {uint16_t{PatternMode}, uint16_t{SampleDetailsMode}}) {
        Rigged r;
        DisplayRig& rig = r.Rig;
        EnterMode(rig, mode);
        const TextScreen before = rig.Screen;
        rig.Press('v');
        rig.Disp.HandleKeys();
        // The complete text memory is compared, so a level text written at any place of these two
        // screens would be noticed. The shift of 2 below proves that the key did work.
        EXPECT_EQ(rig.Screen.Memory, before.Memory) << mode;
        EXPECT_EQ(rig.Mix.AttenuationShift, 2) << mode;
    }
}

TEST(RunDisplayRoutine, WhenEachModeTakesItsKeys) {
    struct Case {
        uint16_t Mode;
        // True for modes that handle keys on every call of the display routine, false for those
        // that wait until a new row is heard.
        bool EveryBlock;
    };
    const Case cases[] = {{MainMode, false},         {ScopeMode, true},
                          {SampleDetailsMode, true}, {InstructionsMode, false},
                          {PatternMode, false},      {WaveformMode, true},
                          {FireworksMode, false}};
    for (const Case& c : cases) {
        Rigged r;
        DisplayRig& rig = r.Rig;
        EnterMode(rig, c.Mode);
        // Key 0 suits this test because it leaves the mode alone and its effect can be read from
        // the mixer.
        rig.Press('0');
        rig.Loop.RowChanged = false;
        rig.Disp.RunDisplayRoutine();
        EXPECT_EQ(rig.Keys.Empty(), c.EveryBlock) << c.Mode;
        // The waiting modes take the key now. In the others the queue is already empty, so the
        // mute is not toggled back and channel 0 is off in both groups.
        rig.Loop.RowChanged = true;
        rig.Disp.RunDisplayRoutine();
        EXPECT_TRUE(rig.Keys.Empty()) << c.Mode;
        EXPECT_FALSE(rig.Mix.ChannelEnabled[0]) << c.Mode;
        EXPECT_EQ(rig.Program.DisplayMode, c.Mode);
    }
    // A mode without a routine draws nothing and takes no key.
    Rigged r;
    r.Rig.Program.DisplayMode = 0;
    r.Rig.Press('0');
    r.Rig.Loop.RowChanged = true;
    const TextScreen before = r.Rig.Screen;
    r.Rig.Disp.RunDisplayRoutine();
    EXPECT_FALSE(r.Rig.Keys.Empty());
    EXPECT_EQ(r.Rig.Screen.Memory, before.Memory);
}

TEST(EnterStartMode, EachModeIsEnteredAsItsKeyEntersIt) {
    struct Case {
        uint16_t Mode;
        bool Graphics;
        bool Capture;
        const char* TopLeft;  // the text at (1, 1) afterwards, in text modes
    };
    const Case cases[] = {
        {MainMode, false, false, "     "},          {ScopeMode, true, true, nullptr},
        {SampleDetailsMode, false, false, nullptr}, {PatternMode, false, false, "  row"},
        {WaveformMode, true, false, nullptr},       {FireworksMode, true, false, nullptr},
    };
    for (const Case& c : cases) {
        Rigged r;
        DisplayRig& rig = r.Rig;
        // Fills the picture with a colour first, so that the check for zero pixels in waveform
        // mode proves an actual clearing.
        rig.Vga.Pixels.fill(9);
        rig.Program.DisplayMode = c.Mode;
        rig.Disp.PrepareStartScreen();
        rig.Disp.EnterStartMode();
        EXPECT_EQ(rig.Program.DisplayMode, c.Mode);
        EXPECT_EQ(rig.Disp.GraphicsActive, c.Graphics) << c.Mode;
        EXPECT_EQ(rig.Vga.Mode(), c.Graphics ? GraphicsMode : TextMode) << c.Mode;
        EXPECT_EQ(rig.Mix.CaptureWanted, c.Capture) << c.Mode;
        if (c.TopLeft != nullptr) {
            EXPECT_EQ(rig.Text(1, 1, 5), c.TopLeft) << c.Mode;
        }
        if (c.Mode == MainMode) {
            EXPECT_EQ(rig.Text(16, 1, 11), "-=VYXPLAY=-");
        }
        // Entering the pattern view builds its lines at once, which leaves no decoded row waiting
        // for its text.
        if (c.Mode == PatternMode) {
            EXPECT_EQ(rig.Seq.PatternRowsPending, 0);
        }
        if (c.Mode == WaveformMode) {
            EXPECT_TRUE(std::all_of(rig.Vga.Pixels.begin(), rig.Vga.Pixels.end(),
                                    [](uint8_t p) { return p == 0; }));
        }
    }
}

// The adapter is already in graphics mode when W is pressed in the scope. Picture and palette are
// spoiled beforehand to show that the entry resets them even though the adapter's mode stays the
// same.
TEST(EnterGraphics, AGraphicsToGraphicsSwitchClearsThePictureAgain) {
    Rigged r;
    DisplayRig& rig = r.Rig;
    EnterMode(rig, ScopeMode);
    rig.Vga.Pixels.fill(7);
    rig.Vga.Palette[3] = 1;
    rig.Disp.ScopeFrozen = true;
    rig.Press('W');
    rig.Disp.HandleKeys();
    EXPECT_TRUE(std::all_of(rig.Vga.Pixels.begin(), rig.Vga.Pixels.end(),
                            [](uint8_t p) { return p == 0; }));
    EXPECT_EQ(rig.Vga.Palette[3], 0) << "the standard palette is back";
    // Only the main mode clears the freeze.
    EXPECT_TRUE(rig.Disp.ScopeFrozen);
    // Going back into the scope keeps the freeze too, so the scope returns frozen until M has been
    // pressed.
    rig.Press('S');
    rig.Disp.HandleKeys();
    EXPECT_TRUE(rig.Disp.ScopeFrozen);
    rig.Press('M');
    rig.Disp.HandleKeys();
    EXPECT_FALSE(rig.Disp.ScopeFrozen);
    EXPECT_FALSE(rig.Mix.CaptureWanted);
}

// Two generators built without arguments have to deliver the same numbers, which keeps the display
// repeatable between runs.
TEST(DisplayRandom, StaysBelowItsBoundAndRepeatsFromRunToRun) {
    DisplayRandom a;
    DisplayRandom b;
    std::array<int, 7> counts{};
    for (int k = 0; k < 7000; ++k) {
        const uint32_t v = a.Below(7);
        ASSERT_LT(v, 7u);
        ASSERT_EQ(v, b.Below(7));
        ++counts[v];
    }
    // 7000 draws over 7 values average 1000 each with a spread of about 29, so 800 leaves wide
    // room and still catches a lopsided generator.
    for (int n : counts) EXPECT_GT(n, 800);
    // With a bound of 1, zero is the only value below it.
    EXPECT_EQ(a.Below(1), 0u);
}

}  // namespace
}  // namespace vyx
