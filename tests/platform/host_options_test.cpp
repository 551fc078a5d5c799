// The shared host options, the --keys list and the scripted key sources.
#include "platform/host_video/host_options.h"

#include <gtest/gtest.h>

#include "platform/host_video/key_script.h"

namespace vyx {
namespace {

// Argument lists go through ExtractHostOptions, which takes what it recognises out of the caller's
// vector and returns it as settings, so the leftovers are checked as well as the result. The key
// list tests use ParseKeyList, whose ScriptedKey entries pair a turn number (-1 when none was
// written) with a character and scan code. Its output then drives two key sources that fill a
// KeyBuffer: one advances by turn number, the other by requests for a key. Those tests empty the
// buffer after a call, so that a press can be tied to the call that made it.
TEST(HostOptions, AreTakenOutOfTheArguments) {
    std::vector<std::string> args = {"song.vyx", "--video=none", "/SCOPE", "--audio=wav:out.wav",
                                     "--card=A240 I5 D3", "--snapshot=10:a.txt", "--snapshot=20:b.png",
                                     "--player=/opt/vyxplay", "--keys=5:V,Esc", "/22KHZ"};
    HostOptions options = ExtractHostOptions(args);
    // The song name and the slash arguments keep their order although options stood between them.
    EXPECT_EQ(args, (std::vector<std::string>{"song.vyx", "/SCOPE", "/22KHZ"}));
    EXPECT_EQ(options.Video, VideoChoice::None);
    EXPECT_EQ(options.Audio, "wav:out.wav");
    EXPECT_EQ(options.Card, "A240 I5 D3");
    EXPECT_EQ(options.Player, "/opt/vyxplay");
    // Repeated snapshots add up, unlike a repeated --terminal-graphics, where the last one
    // replaces the others. Each value splits into a number and a file name: 10:a.txt becomes {10,
    // "a.txt"}.
    EXPECT_EQ(options.Snapshots,
              (std::vector<SnapshotRequest>{{10, "a.txt"}, {20, "b.png"}}));
    // The number before the colon belongs to V alone; Esc has none and gets -1. A plain character
    // carries scan code 0.
    EXPECT_EQ(options.Keys, (std::vector<ScriptedKey>{{5, {'V', 0}}, {-1, {27, scan::Esc}}}));
    EXPECT_FALSE(options.Help);
    EXPECT_TRUE(options.Unknown.empty());
    EXPECT_TRUE(options.Errors.empty());
}

TEST(HostOptions, DefaultsWithoutOptions) {
    std::vector<std::string> args = {"a.vyx"};
    HostOptions options = ExtractHostOptions(args);
    EXPECT_EQ(options.Video, VideoChoice::Auto);
    EXPECT_EQ(options.Audio, "auto");
    EXPECT_TRUE(options.Card.empty());
    EXPECT_EQ(args.size(), 1u);
}

TEST(HostOptions, VideoChoices) {
    struct Case {
        const char* arg;
        VideoChoice video;
    };
    const Case cases[] = {{"--video=auto", VideoChoice::Auto},
                          {"--video=terminal", VideoChoice::Terminal},
                          {"--video=window", VideoChoice::Window},
                          {"--video=none", VideoChoice::None}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.arg};
        EXPECT_EQ(ExtractHostOptions(args).Video, c.video) << c.arg;
    }
}

TEST(HostOptions, TerminalGraphicsChoices) {
    struct Case {
        std::vector<std::string> args;
        TerminalGraphicsChoice graphics;
    };
    const Case cases[] = {{{}, TerminalGraphicsChoice::Auto},
                          {{"--terminal-graphics=auto"}, TerminalGraphicsChoice::Auto},
                          {{"--terminal-graphics=kitty"}, TerminalGraphicsChoice::Kitty},
                          {{"--terminal-graphics=sixel"}, TerminalGraphicsChoice::Sixel},
                          {{"--terminal-graphics=symbols"}, TerminalGraphicsChoice::Symbols},
                          {{"--terminal-graphics=blocks"}, TerminalGraphicsChoice::Blocks},
                          // The last one given wins, as with --video.
                          {{"--terminal-graphics=sixel", "--terminal-graphics=blocks"}, TerminalGraphicsChoice::Blocks}};
    for (const Case& c : cases) {
        // The extraction erases from its argument, so it works on a copy and the const table stays
        // whole for the failure message.
        std::vector<std::string> args = c.args;
        HostOptions options = ExtractHostOptions(args);
        EXPECT_EQ(options.TerminalGraphics, c.graphics) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(options.Errors.empty());
        EXPECT_TRUE(args.empty());
    }
}

TEST(HostOptions, UnknownAndBadOptionsAreReported) {
    std::vector<std::string> args = {"--help", "--colour=red", "--video=tv", "--snapshot=x:y", "--snapshot=5",
                                     "--keys=1:Nope", "--video", "--terminal-graphics=ascii",
                                     "--terminal-graphics", "-/x"};
    // Scanning goes on past a bad option, so one call reports them all and still sets Help.
    HostOptions options = ExtractHostOptions(args);
    EXPECT_TRUE(options.Help);
    // A known name without "=" counts as unknown, not as a bad value.
    EXPECT_EQ(options.Unknown, (std::vector<std::string>{"--colour=red", "--video", "--terminal-graphics"}));
    // The five are --video=tv, --snapshot=x:y (no number), --snapshot=5 (no file), --keys=1:Nope
    // and --terminal-graphics=ascii.
    EXPECT_EQ(options.Errors.size(), 5u);
    // Reported options are removed too. A single dash does not make an option by itself, so -/x
    // stays.
    EXPECT_EQ(args, (std::vector<std::string>{"-/x"}));
}

TEST(HostOptions, ShortFormsAndTheEndOfOptions) {
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Rest;
        bool Help, Version;
        std::vector<std::string> Unknown;
    };
    // The first "--" is dropped and whatever follows it is kept as it stands. Before it, an
    // unrecognised double-dash word such as --x.vyx is taken out and reported. Short forms must
    // match whole: -hV is not split into -h and -V but stays with the arguments. --version takes
    // no value, so --version=2 is unknown and leaves Version false.
    const Case cases[] = {
        {{"-h"}, {}, true, false, {}},
        {{"-V"}, {}, false, true, {}},
        {{"--version", "song"}, {"song"}, false, true, {}},
        {{"--version=2"}, {}, false, false, {"--version=2"}},
        // After "--" nothing is an option, not even "--" or -h: all are song names.
        {{"--", "--x.vyx", "-h", "--help.vyx", "--"}, {"--x.vyx", "-h", "--help.vyx", "--"}, false, false, {}},
        {{"--video=none", "--", "--video=window", "/NOLOOP"}, {"--video=window", "/NOLOOP"}, false, false, {}},
        {{"--x.vyx", "--", "a"}, {"a"}, false, false, {"--x.vyx"}},
        {{"-x", "-", "-hV"}, {"-x", "-", "-hV"}, false, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.Args;
        const HostOptions options = ExtractHostOptions(args);
        // The first argument labels a failure, which needs every case to have at least one:
        // front() on an empty vector is undefined.
        EXPECT_EQ(args, c.Rest) << c.Args.front();
        EXPECT_EQ(options.Help, c.Help) << c.Args.front();
        EXPECT_EQ(options.Version, c.Version) << c.Args.front();
        EXPECT_EQ(options.Unknown, c.Unknown) << c.Args.front();
    }
}

TEST(KeyList, ParsesNamesCharactersAndBlocks) {
    struct Case {
        const char* list;
        std::vector<ScriptedKey> keys;
    };
    // An empty list is valid and gives no keys. Names ignore case, and Comma exists because the
    // character itself separates items. A colon ends a turn number only when something follows it,
    // so ":" is the colon key and "7::" is that key at turn 7. Turns are stored as written,
    // without sorting: 3, 10, 0.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {{-1, {'a', 0}}}},
        {"Enter,CtrlEnter,Space,Comma", {{-1, {13, scan::Enter}}, {-1, {10, scan::Enter}},
                                         {-1, {' ', scan::Space}}, {-1, {',', 0}}}},
        {"up,DOWN,PgUp,pgdn,Home,End,Del", {{-1, ExtendedKey(0x48)}, {-1, ExtendedKey(0x50)},
                                            {-1, ExtendedKey(0x49)}, {-1, ExtendedKey(0x51)},
                                            {-1, ExtendedKey(0x47)}, {-1, ExtendedKey(0x4F)},
                                            {-1, ExtendedKey(0x53)}}},
        {"3:+,10:-,0:esc", {{3, {'+', 0}}, {10, {'-', 0}}, {0, {27, scan::Esc}}}},
        {":,7::", {{-1, {':', 0}}, {7, {':', 0}}}},
        {"F1,f10", {{-1, ExtendedKey(0x3B)}, {-1, ExtendedKey(0x44)}}},
    };
    for (const Case& c : cases) {
        std::vector<ScriptedKey> keys;
        std::string error;
        EXPECT_TRUE(ParseKeyList(c.list, keys, error)) << c.list << ": " << error;
        EXPECT_EQ(keys, c.keys) << c.list;
    }
}

TEST(KeyList, RejectsBadItems) {
    // An empty item is an error in the middle and at the end, although an entirely empty list is
    // not. A written turn of -1 is refused, so it cannot be mistaken for the mark of a missing
    // number.
    for (const char* list : {"Bogus", "a,,b", "x:a", "-1:a", "5:", "a,"}) {
        std::vector<ScriptedKey> keys;
        std::string error;
        EXPECT_FALSE(ParseKeyList(list, keys, error)) << list;
        EXPECT_FALSE(error.empty()) << list;
    }
}

// Pops until the buffer has nothing more to give, so the next call returns only presses made since
// this one.
std::vector<KeyPress> Drain(KeyBuffer& buffer) {
    std::vector<KeyPress> out;
    while (auto key = buffer.Pop()) out.push_back(*key);
    return out;
}

TEST(PlayerKeyScript, PressesKeysAfterTheirTurns) {
    std::vector<ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(ParseKeyList("a,5:b,c,3:d,e", keys, error));
    // a after turn 1, b after 5, c after 6, d waits for c (after 6), e after 4 waits too.
    PlayerKeyScript script(keys);
    KeyBuffer buffer;
    std::vector<std::vector<KeyPress>> per_turn;
    // A key without a number is due one turn after the number of the key before it, counting from
    // 0 at the start: a at 0 + 1, c at 5 + 1, e at 3 + 1. The written turn of d counts for e, not
    // the turn d was really pressed; otherwise e would come at 7.
    for (long turn = 0; turn <= 7; ++turn) {
        script.AfterTurn(turn, buffer);
        per_turn.push_back(Drain(buffer));
    }
    EXPECT_TRUE(per_turn[0].empty());
    EXPECT_EQ(per_turn[1], (std::vector<KeyPress>{{'a', 0}}));
    for (int t = 2; t <= 4; ++t) EXPECT_TRUE(per_turn[t].empty()) << t;
    EXPECT_EQ(per_turn[5], (std::vector<KeyPress>{{'b', 0}}));
    // Keys never overtake each other, so one call may press several: once c goes, the overdue d
    // and e follow in the same turn.
    EXPECT_EQ(per_turn[6], (std::vector<KeyPress>{{'c', 0}, {'d', 0}, {'e', 0}}));
    EXPECT_TRUE(script.Finished());
}

TEST(StarterKeyScript, OneKeyPerReadThenEsc) {
    std::vector<ScriptedKey> keys;
    std::string error;
    // This source goes by requests and ignores the turn, so x comes at the first request despite
    // its 9.
    ASSERT_TRUE(ParseKeyList("9:x,Down", keys, error));
    KeyBuffer buffer;
    StarterKeyScript script(keys, buffer, WhenScriptEnds::PressEsc);
    script.KeyWanted();
    EXPECT_EQ(Drain(buffer), (std::vector<KeyPress>{{'x', 0}}));
    script.KeyWanted();
    EXPECT_EQ(Drain(buffer), (std::vector<KeyPress>{ExtendedKey(0x50)}));
    // The script counts as finished once its last key is handed out, before the closing Esc, which
    // is not one of its entries.
    EXPECT_TRUE(script.Finished());
    script.KeyWanted();
    EXPECT_EQ(Drain(buffer), (std::vector<KeyPress>{{27, scan::Esc}}));

    // With no keys and Wait, a request adds nothing. The buffer was drained just above, so
    // anything in it would come from this script.
    StarterKeyScript waiting({}, buffer, WhenScriptEnds::Wait);
    waiting.KeyWanted();
    EXPECT_TRUE(buffer.Empty());
}

TEST(HostOptions, HelpListsEveryOption) {
    std::string_view help = HostOptionsHelp();
    // The comma in "-h," matters: a bare "-h" would also be found inside "--help". The spaces
    // around "--" likewise keep it from matching the start of a long option.
    for (const char* name : {"--video=", "--terminal-graphics=", "--audio=", "--card=", "--keys=",
                             "--snapshot=", "--player=", "--help", "--version", "-h,", "-V,", "  --  "}) {
        EXPECT_NE(help.find(name), std::string_view::npos) << name;
    }
}

}  // namespace
}  // namespace vyx
