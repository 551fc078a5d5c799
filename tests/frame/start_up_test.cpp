// Player start-up from the command line to the loaded song: messages, exit codes, the
// derived values, --help and --info, in process and as a running vyxplay.
#include "player/frame/start_up.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/console/fonts.h"
#include "player/frame/song_info.h"
#include "tests/e2e/test_directory.h"
#include "tests/frame/frame_output.h"
#include "authoring/song_builder.h"
#include "vyx_version.h"

namespace vyx {
namespace {

namespace fs = std::filesystem;

// A song of one pattern of `rows` rows at 2205 samples (0.1 s) each.
SongBuilder TimedSong(int rows) {
    // A row of 2205 samples lasts 0.1 s because song time counts at 22050 Hz. `rows` must be at
    // least 1, since the two notes below are written into row 0 without a check.
    SongBuilder song;
    song.AddSample(SampleFromCodes({1, 2, 3, 4}, std::nullopt, {0x10000}));
    PatternSpec p;
    p.RowDuration = 2205;
    p.Rows.resize(size_t(rows));
    p.Rows[0][0] = Cell::Note(1, 0, 15);
    // This second note sits in the cell with index 6, which is what makes the loaded song report 6
    // as its highest channel; the index counts from 0.
    p.Rows[0][6] = Cell::Note(1, 0, 9);
    song.Play({song.AddPattern(p)});
    return song;
}

// Ties the tests to real files: a song is built in memory, saved in the test's own directory, and
// handed to StartUp by path. Every test then reads the outcome from the StartUpResult, with the
// two output streams looked at apart, so a message sent to the wrong stream fails the test.
class PlayerStartUp : public test::TestDirectory {
protected:
    PlayerStartUp() : TestDirectory("vyx_frame_") {}

    // Returns the full path as text, because the tests both pass it to StartUp and compare it with
    // the messages that quote it. A name with a directory in it, such as "more/b.vyx", needs that
    // directory to exist first.
    std::string Write(const std::string& name, const SongBuilder& song) {
        const std::string path = (Dir / name).string();
        song.Save(path);
        return path;
    }

    // Keeps the order in which the lines were written, so a comparison with a whole vector also
    // proves that nothing else went to that stream.
    static std::vector<std::string> Texts(const StartUpResult& r, OutputLine::Stream to) {
        return test::LinesTo(r.Output, to);
    }
};

// The usage text as it reaches a UTF-8 terminal.
std::vector<std::string> UsageUtf8() {
    // The expected lines are kept in code page 437 and converted here, so the byte 0xE1 after the
    // version becomes the two UTF-8 bytes C3 9F.
    std::vector<std::string> lines;
    for (const std::string& line : test::ExpectedUsageLines()) lines.push_back(Cp437ToUtf8(line));
    return lines;
}

// A DOS switch in front hides a song named after it: "/22KHZ song.vyx" still gives the usage text.
// The text goes to the output stream although the exit code is 1.
TEST_F(PlayerStartUp, UsageWhenTheFirstParameterIsMissingOrAnOption) {
    // The first list spells out its type because the outer braces take their element type from it;
    // the bare lists after it are converted to that type.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"/NOLOOP"}, {"/22KHZ", "song.vyx"}, {"--video=none"}}) {
        const StartUpResult r = StartUp(args);
        EXPECT_EQ(r.Outcome, StartUpOutcome::Exit);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(Texts(r, OutputLine::Stream::Out), UsageUtf8());
        EXPECT_TRUE(Texts(r, OutputLine::Stream::Error).empty());
    }
}

// Each file differs from a loadable song in one field only, the magic or the version, so the
// message can come from no other check.
TEST_F(PlayerStartUp, MessagesForFilesThatAreNotSongs) {
    SongBuilder foreign = TimedSong(1);
    foreign.Magic = {'V', 'Y', 'X', 'J'};
    Write("foreign.vyx", foreign);
    SongBuilder old = TimedSong(1);
    old.Version = 3;
    Write("old.vyx", old);
    const std::string dir = Dir.string();

    struct Case {
        std::string Parameter, Line;
    };
    // The first parameter has no extension, and its message shows the name with ".vyx" added,
    // which is the name that was looked for.
    const Case cases[] = {
        {dir + "/missing", "vyxplay: " + dir + "/missing.vyx: No such file or directory"},
        {dir + "/foreign.vyx", "vyxplay: " + dir + "/foreign.vyx: not a VYX song"},
        {dir + "/old.vyx", "vyxplay: " + dir + "/old.vyx: not version 4 of the VYX format"},
        // A directory keeps its name: no ".vyx" is added to it.
        {dir, "vyxplay: " + dir + ": Is a directory"},
    };
    // A failed load leaves no song behind: Song stays null, so a caller has to look at the outcome
    // before using it.
    for (const Case& c : cases) {
        const StartUpResult r = StartUp({c.Parameter});
        EXPECT_EQ(r.ExitCode, 1) << c.Parameter;
        EXPECT_TRUE(Texts(r, OutputLine::Stream::Out).empty());
        EXPECT_EQ(Texts(r, OutputLine::Stream::Error), std::vector<std::string>{c.Line});
        EXPECT_EQ(r.Song, nullptr);
    }
    // Relative names are shown as typed.
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process. It is put back straight after the call
    // and before anything is checked, so that later tests, and the removal of Dir, do not run from
    // inside it.
    fs::current_path(Dir);
    const StartUpResult r = StartUp({"foreign"});
    fs::current_path(before);
    EXPECT_EQ(Texts(r, OutputLine::Stream::Error), std::vector<std::string>{"vyxplay: foreign.vyx: not a VYX song"});
}

// What is not a regular file is refused at once, never waited on: a pipe with no
// writer, a terminal, a device.
TEST_F(PlayerStartUp, OnlyRegularFilesAreOpened) {
    // Opening a pipe for reading normally blocks until a writer comes. If start-up opened it that
    // way, this test would hang instead of failing. Mode 0600 lets the owner read it, so a lack of
    // permission is not what refuses it.
    const std::string fifo = (Dir / "pipe.vyx").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string tty = (Dir / "tty.vyx").string();
    fs::create_symlink("/dev/tty", tty);
    const std::string null = (Dir / "null.vyx").string();
    fs::create_symlink("/dev/null", null);
    // The links have names ending in ".vyx", so nothing is added to them, and the message quotes
    // the link and not the device behind it. The terminal is left out of this loop because its
    // message depends on where the tests run.
    for (const std::string& path : {fifo, null}) {
        const StartUpResult r = StartUp({path});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(Texts(r, OutputLine::Stream::Error), std::vector<std::string>{"vyxplay: " + path + ": not a regular file"});
    }
    // Without a controlling terminal /dev/tty does not open at all; either way the
    // player says so and ends.
    const StartUpResult r = StartUp({tty});
    EXPECT_EQ(r.ExitCode, 1);
    ASSERT_EQ(Texts(r, OutputLine::Stream::Error).size(), 1u);
    // rfind with a start of 0 can match only at the very beginning, so a result of 0 means "starts
    // with". The same idiom is used in the tests below wherever the end of a line is not fixed.
    EXPECT_EQ(Texts(r, OutputLine::Stream::Error)[0].rfind("vyxplay: " + tty + ": ", 0), 0u);
}

// Names and option values from outside never reach the terminal as commands.
TEST_F(PlayerStartUp, OutsideTextsInMessagesAreMadeSafe) {
    // Holds an escape sequence that sets a terminal's title, ended by a bell, and then C2 9B, the
    // UTF-8 form of a control that starts a command by itself. The literal is split before "2J"
    // because a hex escape takes every hex digit that follows, and would swallow the 2.
    const std::string hostile = (Dir / "x\x1b]0;owned\x07\xc2\x9b" "2J").string();
    // Each control byte turns into a backslash, an x and two capital hex digits. C2 and 9B are
    // written out one by one although they form one character, while the printable rest stays as
    // it was.
    const std::string safe = (Dir / "x\\x1B]0;owned\\x07\\xC2\\x9B2J").string();
    const StartUpResult missing = StartUp({hostile + ".vyx"});
    EXPECT_EQ(Texts(missing, OutputLine::Stream::Error),
              std::vector<std::string>{"vyxplay: " + safe + ".vyx: No such file or directory"});
    // An unknown option ends start-up before the song is opened, so the missing file "song" adds
    // no second line.
    const StartUpResult option = StartUp({"song", "--x\x1b[2J"});
    EXPECT_EQ(Texts(option, OutputLine::Stream::Error), std::vector<std::string>{"vyxplay: unknown option --x\\x1B[2J"});
    const StartUpResult keys = StartUp({"song", "--keys=\x9b"});
    ASSERT_EQ(Texts(keys, OutputLine::Stream::Error).size(), 1u);
    // Checks only that the raw byte is gone, not how the rest of the message is worded.
    EXPECT_EQ(Texts(keys, OutputLine::Stream::Error)[0].find('\x9b'), std::string::npos);
    const StartUpResult sw = StartUp({"song", "/\x1b[31m"});
    // An unknown switch is a warning and start-up goes on, so lines about the song itself may
    // follow; that is why only the first line is compared.
    EXPECT_EQ(Texts(sw, OutputLine::Stream::Error)[0], "vyxplay: /\\x1B[31m: unknown switch, ignored");
}

TEST_F(PlayerStartUp, FatalAndOutsideFormatReports) {
    SongBuilder cut = TimedSong(4);
    // The right side is worked out first, while the song is still whole, so the file lacks exactly
    // its last byte.
    cut.CutAt = cut.Bytes().size() - 1;
    const std::string truncated = Write("cut.vyx", cut);
    SongBuilder tiny;
    tiny.CutAt = 40;
    const std::string header = Write("tiny.vyx", tiny);
    SongBuilder many = TimedSong(1);
    many.SampleCountField = 64;
    const std::string outside = Write("many.vyx", many);

    struct Case {
        std::string Path;
        int ExitCode;
        std::string Start;
    };
    // A file that ends too early gives exit code 100, and one whose contents break the format
    // gives 1. The second file is 40 bytes long, so its read error is reported at byte 40, the
    // first byte that is not there.
    const Case cases[] = {
        {truncated, 100, "vyxplay: " + truncated + ": read error at byte "},
        {header, 100, "vyxplay: " + header + ": read error at byte 40"},
        {outside, 1, "vyxplay: " + outside + ": outside the VYX format at byte 59"},
    };
    for (const Case& c : cases) {
        const StartUpResult r = StartUp({c.Path});
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Path;
        EXPECT_TRUE(Texts(r, OutputLine::Stream::Out).empty());
        const auto errors = Texts(r, OutputLine::Stream::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.Start, 0), 0u) << errors[0];
    }
}

TEST_F(PlayerStartUp, LoadedSongWithItsDerivedValues) {
    // The seconds are rounded to the nearest, with a half going up. A song of four rows, 0.4 s, is
    // shown as 0:00 by the process test at the end.
    SongBuilder song = TimedSong(25);  // 2.5 s: shown as 3 s
    song.Title = std::string(30, 'T');
    song.Composer = "Ann";
    const std::string path = Write("Tune.VYX", song);

    // The switches are given in small and capital letters on purpose, as both must be understood.
    const StartUpResult r =
        StartUp({(Dir / "tune").string(), "--video=none", "/22khz", "/PATTERN", "/noloop", "--keys=1:Esc"});
    ASSERT_EQ(r.Outcome, StartUpOutcome::Ready) << (r.Output.empty() ? "" : r.Output[0].Text);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Output.empty());
    const ProgramState& s = r.State;
    EXPECT_EQ(s.SongFilePath, path);  // found although its letters differ in case
    // The name shown is the one typed, with ".vyx" added and cut to 32 characters, whereas
    // SongFilePath is the file found on disk. The two therefore differ here in the letters' case
    // and, for a long directory, in length.
    EXPECT_EQ(s.SongFileName, ((Dir / "tune").string() + ".vyx").substr(0, 32));
    EXPECT_EQ(s.SongTitle, std::string(30, 'T'));
    EXPECT_EQ(s.SongComposer, "Ann");
    // The factor is 2 for 22 kHz and 4 for the default of 44 kHz.
    EXPECT_EQ(s.MixRateFactor, 2);
    // Written as a number so that the value behind /PATTERN is pinned too; the tests that use the
    // mode's name would not notice it change.
    EXPECT_EQ(s.DisplayMode, 5);
    EXPECT_FALSE(s.LoopEnabled);
    EXPECT_TRUE(s.StopRequested);
    EXPECT_DOUBLE_EQ(s.LogTen, 2.302585092994046);
    EXPECT_EQ(s.SongSeconds, 3);
    EXPECT_EQ(r.Host.Video, VideoChoice::None);
    EXPECT_EQ(r.Host.Keys, (std::vector<ScriptedKey>{{1, KeyPress{27, scan::Esc}}}));
    ASSERT_NE(r.Song, nullptr);
    ASSERT_NE(r.Sequencer, nullptr);
    // Compares addresses: the sequencer must work on the very song the result holds and not on a
    // copy, so the song has to live as long as the sequencer does.
    EXPECT_EQ(&r.Sequencer->Song, r.Song.get());
    EXPECT_EQ(r.Song->HighestChannel, 6);
    // 25 rows of 2205 samples make 55125 samples, which is 2.5 s at 22050 Hz.
    EXPECT_EQ(r.Song->SongLength, 25u * 2205u);
    EXPECT_EQ(r.Song->DistinctPatternCount, 1);
    EXPECT_EQ(r.Song->PitchStepAt(0), 0x10000u);  // unchanged at 22050 Hz

    // At the default 44100 Hz the steps are halved.
    const StartUpResult fast = StartUp({path});
    ASSERT_EQ(fast.Outcome, StartUpOutcome::Ready);
    // Twice as many samples are mixed for each second, so each moves half as far through the
    // sound: 0x10000 becomes 0x8000. The playing time below does not depend on the mixing rate.
    EXPECT_EQ(fast.Song->PitchStepAt(0), 0x8000u);
    EXPECT_EQ(fast.State.SongSeconds, 3);
    EXPECT_EQ(fast.State.SongFileName, path.substr(0, 32));
}

// The song named after --help does not exist, yet the exit code is 0, so the help is given without
// trying to load anything.
TEST_F(PlayerStartUp, HelpListsUsageAndHostOptions) {
    const StartUpResult r = StartUp({"--help", "song"});
    EXPECT_EQ(r.Outcome, StartUpOutcome::Exit);
    EXPECT_EQ(r.ExitCode, 0);
    const auto lines = Texts(r, OutputLine::Stream::Out);
    // The help is the program's own; the DOS usage text is for a command line that
    // lacks its song.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("usage: vyxplay [options] SONG", 0), 0u) << lines[0];
    // Joined into one text so that each wanted word can be looked for without knowing its line.
    // The numbers " 15 " and " 99 " carry their spaces so that they do not match inside a longer
    // number.
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    EXPECT_EQ(text.find("VYXPLAY <VYXFILE>"), std::string::npos);
    // The switches, options, keys and exit codes a user needs are all there.
    for (const char* wanted :
         {"/11KHZ", "/22KHZ", "/BLASTERpppid", "/NOLOOP", "/SCOPE", "/SMPDETAILS", "/PATTERN", "/WAVEFORM",
          "/FIREWORKS", "PgDn", "PgUp", "Esc or Q", "Enter pause", " 15 ", " 99 ", "100", "203", "128+N",
          "--json", "--info", "-o, --output=FILE", "--format=NAME", "flac", "--resample=HZ", "-n, --no-loop",
          "-l, --loops=N", "-t, --time=SECONDS", "-r, --rate=11|22|44", "-q, --quiet", "-v, --verbose",
          "--screen=NAME", "instructions", "-Z, --shuffle", "-R, --repeat", "--playlist=FILE", ".m3u",
          "--video=auto|terminal|window|none", "-V, --version", "  --  "}) {
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
    }
    const StartUpResult shortForm = StartUp({"-h"});
    EXPECT_EQ(Texts(shortForm, OutputLine::Stream::Out), lines);
}

// The other players' options sit anywhere among the songs and DOS switches, short or
// long, with their values attached or as the next argument; they mean what the DOS
// switches mean and win over them.
TEST_F(PlayerStartUp, OtherPlayersOptionsInAnyOrder) {
    const std::string path = Write("song.vyx", TimedSong(2));
    const std::string other = Write("other.vyx", TimedSong(3));
    // The expected values of one command line. Loops of -1, a Time of 0 and an empty Output are
    // what the result holds when the option was not given.
    struct Case {
        std::vector<std::string> Args;
        bool Loop;
        uint8_t Rate;
        uint16_t Mode;
        long Loops;
        double Time;
        std::string Output;
    };
    // The first three rows ask for the same thing with DOS switches, with short options, and with
    // letters run together; the next three give values apart, attached and in long form. In the
    // seventh, --rate and --screen override /11KHZ and /PATTERN, and the rate is taken in hertz as
    // well as in kilohertz. In the last, a lone "-" is a value and not an option.
    const Case cases[] = {
        {{path, "/NOLOOP", "/22KHZ", "/SCOPE"}, false, 2, ScopeMode, -1, 0, ""},
        {{"-n", path, "-r", "22", "--screen=scope"}, false, 2, ScopeMode, -1, 0, ""},
        {{"-nqv", "-r22", path, "--screen", "scope"}, false, 2, ScopeMode, -1, 0, ""},
        {{path, "-l", "3", "-t", "2.5", "-o", "out.flac"}, true, 4, MainMode, 3, 2.5, "out.flac"},
        {{path, "-l3", "-t2.5", "-oout.flac"}, true, 4, MainMode, 3, 2.5, "out.flac"},
        {{"--loops", "3", "--time", "2.5", "--output", "out.flac", path}, true, 4, MainMode, 3, 2.5, "out.flac"},
        {{path, "/11KHZ", "--rate=44100", "/PATTERN", "--screen=fireworks"}, true, 4, FireworksMode, -1, 0, ""},
        {{path, "--screen=instructions"}, true, 4, MainMode, -1, 0, ""},  // reached by its key
        {{path, "-o", "-"}, true, 4, MainMode, -1, 0, "-"},
    };
    for (const Case& c : cases) {
        const StartUpResult r = StartUp(c.Args);
        // The command line is put together again to label a failure, since the rows have no names.
        std::string named;
        for (const std::string& arg : c.Args) named += arg + " ";
        ASSERT_EQ(r.Outcome, StartUpOutcome::Ready) << named;
        EXPECT_EQ(r.State.SongFilePath, path) << named;
        // One song means that no option's value, such as the "3" after -l, was taken for a song's
        // name.
        EXPECT_EQ(r.Songs.size(), 1u) << named;
        EXPECT_EQ(r.State.LoopEnabled, c.Loop) << named;
        EXPECT_EQ(r.State.MixRateFactor, c.Rate) << named;
        EXPECT_EQ(r.State.DisplayMode, c.Mode) << named;
        EXPECT_EQ(r.Own.Loops, c.Loops) << named;
        EXPECT_EQ(r.Own.TimeLimitSeconds, c.Time) << named;
        EXPECT_EQ(r.Own.Output, c.Output) << named;
        EXPECT_TRUE(Texts(r, OutputLine::Stream::Error).empty()) << named;
    }
    // -R takes no value, so the name after it is a song. The list is expected in the order typed
    // even though -Z is given, and the format's name keeps its capitals.
    const StartUpResult flags = StartUp({"-Z", path, "-R", other, "-q", "--playlist=p.m3u", "-v", "--format=FLAC",
                                         "--resample", "48000"});
    ASSERT_EQ(flags.Outcome, StartUpOutcome::Ready);
    EXPECT_TRUE(flags.Own.Shuffle && flags.Own.Repeat && flags.Own.Quiet && flags.Own.Verbose);
    EXPECT_EQ(flags.Own.PlaylistOut, "p.m3u");
    EXPECT_EQ(flags.Own.Format, "FLAC");
    EXPECT_EQ(flags.Own.ResampleHz, 48000u);
    EXPECT_EQ(flags.Songs, (std::vector<std::string>{path, other}));
    // -q keeps the warnings about unknown switches to itself.
    EXPECT_TRUE(Texts(StartUp({path, "/FAST", "-q"}), OutputLine::Stream::Error).empty());

    // Bad values and unknown letters are errors that name what was given; after "--"
    // a name that looks like an option is a song.
    struct Bad {
        std::vector<std::string> Args;
        std::string Line;
    };
    // A bad value is reported under the long name whichever form was typed, so "-r 33" appears as
    // --rate=33, but a missing value is reported under the form typed. In "-nqx" the message names
    // both the letter and its group, and the q before it does not silence the error.
    const Bad bad[] = {
        {{path, "-x"}, "vyxplay: unknown option -x in -x (a song of that name: vyxplay -- -x)"},
        {{path, "-nqx"}, "vyxplay: unknown option -x in -nqx (a song of that name: vyxplay -- -nqx)"},
        {{path, "-o"}, "vyxplay: -o: needs a value"},
        {{path, "--loops"}, "vyxplay: --loops: needs a value"},
        {{path, "-r", "33"}, "vyxplay: --rate=33: expected 11, 22 or 44 (kHz)"},
        {{path, "--screen=help"},
         "vyxplay: --screen=help: expected main, instructions, samples, pattern, scope, waveform or fireworks"},
        {{path, "--resample=10"}, "vyxplay: --resample=10: expected a rate from 1000 to 384000 Hz"},
        {{path, "-l", "x"}, "vyxplay: --loops=x: expected a whole number of times, 0 for ever"},
    };
    for (const Bad& b : bad) {
        const StartUpResult r = StartUp(b.Args);
        EXPECT_EQ(r.ExitCode, 1) << b.Line;
        EXPECT_EQ(Texts(r, OutputLine::Stream::Error), std::vector<std::string>{b.Line});
    }
    // The same two characters mean "quiet" before "--" and the song "-q.vyx" after it. The test
    // moves into Dir because only a relative name can begin with a dash.
    const std::string dashed = Write("-q.vyx", TimedSong(2));
    const fs::path before = fs::current_path();
    fs::current_path(Dir);
    const StartUpResult song = StartUp({"--", "-q"});
    fs::current_path(before);
    EXPECT_EQ(song.Outcome, StartUpOutcome::Ready);
    EXPECT_EQ(song.State.SongFileName, "-q.vyx");
}

// A playlist among the songs stands for the songs it lists.
TEST_F(PlayerStartUp, PlaylistsStandForTheirSongs) {
    // Two playlists, one inside the other: the outer one names the inner one relative to Dir, and
    // the inner one names b.vyx relative to its own directory "more". The inner one also begins
    // with a byte order mark, which must not become part of the first name.
    const std::string a = Write("a.vyx", TimedSong(2));
    fs::create_directories(Dir / "more");
    const std::string b = Write("more/b.vyx", TimedSong(2));
    { std::ofstream(Dir / "more" / "inner.m3u8") << "\xEF\xBB\xBF" << "b.vyx\n" << a << "\n"; }
    { std::ofstream(Dir / "outer.m3u") << "#EXTM3U\n#EXTINF:1,x\nmore/inner.m3u8\nhttp://host/x.vyx\n"; }
    { std::ofstream(Dir / "empty.m3u") << "#EXTM3U\n"; }
    const std::string outer = (Dir / "outer.m3u").string();
    const StartUpResult r = StartUp({a, outer, "/NOLOOP"});
    ASSERT_EQ(r.Outcome, StartUpOutcome::Ready);
    // The outer list is replaced, in its place, by what the inner one holds. The command line
    // gives a, then the lists give b and a, and the repeated song is kept.
    EXPECT_EQ(r.Songs, (std::vector<std::string>{a, (Dir / "more" / "b.vyx").string(), a}));
    // The 4 is the line in the playlist file, with the lines starting with # counted. An entry
    // that is left out is reported but does not stop the rest.
    EXPECT_EQ(Texts(r, OutputLine::Stream::Error),
              std::vector<std::string>{"vyxplay: " + outer + ":4: http://host/x.vyx: not a local file, left out"});
    const StartUpResult first = StartUp({outer});
    EXPECT_EQ(first.Outcome, StartUpOutcome::Ready);
    // With several songs, the state describes the first one after the playlists have been opened
    // out.
    EXPECT_EQ(first.State.SongFilePath, (Dir / "more" / "b.vyx").string());
    const StartUpResult none = StartUp({(Dir / "empty.m3u").string()});
    // A playlist without entries is an error and not the usage text, because a parameter was
    // given.
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_EQ(Texts(none, OutputLine::Stream::Error), std::vector<std::string>{"vyxplay: no songs to play"});
}

TEST_F(PlayerStartUp, VersionNamesTheProgramAndItsLibraries) {
    for (const char* option : {"-V", "--version"}) {
        const StartUpResult r = StartUp({option, "song"});
        EXPECT_EQ(r.Outcome, StartUpOutcome::Exit);
        EXPECT_EQ(r.ExitCode, 0);
        const auto lines = Texts(r, OutputLine::Stream::Out);
        ASSERT_EQ(lines.size(), 2u) << option;
        EXPECT_EQ(lines[0], std::string("vyxplay ") + VyxVersion);
        // Only the library's name and the space after it are checked, so the test holds whichever
        // SDL2 it is built with.
        EXPECT_NE(lines[1].find("SDL2 "), std::string::npos);
    }
}

TEST_F(PlayerStartUp, NamesAfterTheEndOfOptionsAreSongs) {
    // A song whose name looks like a host option is played once "--" ends them.
    const std::string path = Write("--help.vyx", TimedSong(2));
    const fs::path before = fs::current_path();
    fs::current_path(Dir);
    // "--" ends the options with dashes but not the DOS switches: /NOLOOP after it still turns
    // looping off. The next call has the same kind of name without "--" and is refused as an
    // option.
    const StartUpResult r = StartUp({"--", "--help.vyx", "/NOLOOP"});
    const StartUpResult unknown = StartUp({"--x.vyx"});
    fs::current_path(before);
    EXPECT_EQ(r.Outcome, StartUpOutcome::Ready);
    EXPECT_FALSE(r.State.LoopEnabled);
    EXPECT_EQ(r.State.SongFileName, "--help.vyx");
    EXPECT_EQ(Texts(unknown, OutputLine::Stream::Error), std::vector<std::string>{"vyxplay: unknown option --x.vyx"});
}

TEST_F(PlayerStartUp, PlayerOptionsAndUnknownSwitches) {
    const std::string path = Write("song.vyx", TimedSong(2));
    // /blaster without its digits also passes without a warning, so the one line expected below
    // belongs to /Fast, quoted with the letters as typed.
    const StartUpResult r = StartUp({path, "--loops=3", "--time=2.5", "/main", "/44khz", "/Fast", "/blaster"});
    ASSERT_EQ(r.Outcome, StartUpOutcome::Ready);
    EXPECT_EQ(r.Own.Loops, 3);
    EXPECT_EQ(r.Own.TimeLimitSeconds, 2.5);
    // The starter's /MAIN and /44KHZ are meant to be ignored; others get a warning.
    EXPECT_EQ(Texts(r, OutputLine::Stream::Error), std::vector<std::string>{"vyxplay: /Fast: unknown switch, ignored"});
    // Loops must be a whole number that is not negative, with 0 standing for no end. A time must
    // be above zero and finite, so "inf" is refused although it can be read as a number.
    for (const char* bad : {"--loops=", "--loops=-1", "--loops=x", "--time=0", "--time=-3", "--time=inf", "--time="}) {
        const StartUpResult b = StartUp({path, bad});
        EXPECT_EQ(b.ExitCode, 1) << bad;
        ASSERT_EQ(Texts(b, OutputLine::Stream::Error).size(), 1u) << bad;
        EXPECT_EQ(Texts(b, OutputLine::Stream::Error)[0].rfind(std::string("vyxplay: ") + bad + ": ", 0), 0u);
    }
}

TEST_F(PlayerStartUp, UnknownOrBadHostOptionsEndWithAnErrorLine) {
    const std::string path = Write("song.vyx", TimedSong(2));
    struct Case {
        std::string Option, Line;
    };
    // The song given with each option is a good one, so the option alone is what ends start-up.
    const Case cases[] = {
        {"--volume=3", "vyxplay: unknown option --volume=3"},
        {"--video=tv", "vyxplay: --video=tv: unknown video back end"},
        {"--keys=5:Nope", "vyxplay: --keys=5:Nope: unknown key \"Nope\""},
    };
    for (const Case& c : cases) {
        const StartUpResult r = StartUp({path, c.Option});
        EXPECT_EQ(r.Outcome, StartUpOutcome::Exit) << c.Option;
        EXPECT_EQ(r.ExitCode, 1) << c.Option;
        EXPECT_TRUE(Texts(r, OutputLine::Stream::Out).empty());
        EXPECT_EQ(Texts(r, OutputLine::Stream::Error), std::vector<std::string>{c.Line});
    }
    // --info is the player's own and not an unknown option.
    const StartUpResult info = StartUp({"--info", path});
    EXPECT_EQ(info.Outcome, StartUpOutcome::Ready);
    EXPECT_TRUE(info.InfoRequested);
    EXPECT_TRUE(info.Host.Unknown.empty());
}

// Needs no files, so it does without the fixture. A block begins with the number of records, and
// every record gives one line, even when it is empty or of a kind whose text cannot be shown.
TEST(PlayerMessageLines, EveryRecordKindAndDamagedBlocks) {
    MessageSpec m;
    m.Line("one").Empty().TwoByteEmpty(0x7F, 0x33).Skipped({2, 'o', 'k'}).Skipped({0x45, 0x20}).Skipped({0});
    EXPECT_EQ(MessageLines(m.Block()), (std::vector<std::string>{"one", "", "", "ok", "", ""}));
    // Fewer records than the count: reading stops at the end of the block.
    EXPECT_EQ(MessageLines({5, 3, 'a', 'b'}), (std::vector<std::string>{"ab"}));
    // Two records are promised and one byte follows, which gives no line. Likewise an empty block
    // has no count to read, and a count of 0 hides the text behind it.
    EXPECT_EQ(MessageLines({2, 0x80}), (std::vector<std::string>{}));
    EXPECT_EQ(MessageLines({}), (std::vector<std::string>{}));
    EXPECT_EQ(MessageLines({0, 3, 'a', 'b', 'c'}), (std::vector<std::string>{}));
}

TEST_F(PlayerStartUp, InfoReport) {
    SongBuilder song;
    // The byte 0x01 is a smiling face in code page 437, and the report must show it as that
    // character in UTF-8 and not as a control.
    song.Title = "Info\x01Song";
    song.Year = 1995;
    song.Month = 7;
    song.Message.Line("hello").Empty().Raw({3, 0x1B, 0xE1, 0x00});
    // The report below gives these five codes as 3 bytes of sample data and the two pitches as 6
    // bytes of pitch tables.
    song.AddSample(SampleFromCodes({1, 2, 3, 4, 5}, std::nullopt, {0x10000, 0x20000}));
    PatternSpec a, b;
    a.RowDuration = 2205;
    a.Rows.resize(10);
    a.Rows[0][2] = Cell::Note(1, 1, 15);
    b.RowDuration = 2205;
    b.Rows.resize(20);
    b.Rows[3][9] = Cell::Note(1, 0, 15);
    const uint16_t ia = song.AddPattern(a), ib = song.AddPattern(b);
    song.Play({ia, ia, ia, ib});
    // Playing time and highest channel stop at the loop's end: three times pattern a is 30 rows, 3
    // s, with channel 2. Counting b as well would give 5 s and channel 9. The numbers of positions
    // and patterns still include b.
    song.LoopEndPosition = 3;  // the fourth position and its channel 9 lie beyond the loop
    const std::string path = Write("info.vyx", song);
    const auto pattern = song.PatternData();
    const auto offsets = song.PatternOffsets();
    // Pattern a was added first, so it ends where b starts, and b runs to the end of the data.
    // Adding the patterns in another order would break both sums.
    const size_t sizeA = offsets[ib] - offsets[ia], sizeB = pattern.size() - offsets[ib];

    const StartUpResult r = StartUp({path, "--info"});
    ASSERT_EQ(r.Outcome, StartUpOutcome::Ready);
    EXPECT_TRUE(r.InfoRequested);
    const std::vector<std::string> lines = SongInfoLines(r.State, *r.Song);
    auto n = [](size_t v) { return std::to_string(v); };
    const std::vector<std::string> expected = {
        "File:             " + path,
        "Title:            Info\xE2\x98\xBASong",
        "Composer:         none",
        "Date:             1995-07-??",
        "Samples:          1",
        "Positions:        4",
        "Loop:             positions 1 to 3",
        "Pattern data:     " + n(pattern.size()) + " bytes in 2 distinct patterns",
        "  biggest:        " + n(std::max(sizeA, sizeB)) + " bytes",
        "  smallest:       " + n(std::min(sizeA, sizeB)) + " bytes",
        "  average:        " + n(pattern.size() / 2) + " bytes",
        "Pitch tables:     6 bytes",
        "Sample data:      3 bytes",
        "Message block:    12 bytes",
        "File size:        " + n(song.Bytes().size()) + " bytes",
        "Highest channel:  2",
        "Playing time:     0:03",  // three times 10 rows of 0.1 s
        "Message:",
        "  hello",
        "  ",
        "  \xE2\x86\x90\xC3\x9F ",  // 0x1B, 0xE1 and 0x00 as the screen shows them
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(FormatPlayingTime(0), "0:00");
    EXPECT_EQ(FormatPlayingTime(59), "0:59");
    EXPECT_EQ(FormatPlayingTime(61), "1:01");
    // Minutes are not turned into hours, so 6000 seconds read 100:00.
    EXPECT_EQ(FormatPlayingTime(6000), "100:00");
    EXPECT_EQ(FormatPlayingTime(390000), "6500:00");  // beyond what 16 bits of seconds hold

    // The same facts as JSON: controls escaped, bytes that are no UTF-8 replaced.
    ProgramState state = r.State;
    state.SongFilePath = "a\x1b]0;x\x07\xff\xc2\x85.vyx";
    const std::string json = SongInfoJson(state, *r.Song);
    // A missing composer is an empty string here, where the text report says "none".
    EXPECT_EQ(json.rfind("{\"file\":\"a\\u001b]0;x\\u0007\xEF\xBF\xBD\\u0085.vyx\",\"title\":\"Info\xE2\x98\xBASong\","
                         "\"composer\":\"\",\"year\":1995,\"month\":7,\"day\":0,",
                         0),
              0u)
        << json;
    // The closing bracket and brace in the searched text also prove that the message is the last
    // field.
    EXPECT_NE(json.find("\"message\":[\"hello\",\"\",\"\xE2\x86\x90\xC3\x9F \"]}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"playing_seconds\":3,"), std::string::npos) << json;
}

// ---- vyxplay as a process ------------------------------------------------------------

struct ProcessRun {
    int ExitCode;
    std::string Out;
};

// Runs the built program through the shell and collects what it writes to standard output. The
// arguments are pasted into the command line as they are, so callers put quotes around paths. An
// exit code of -1 means that the command could not be started or did not end by exiting.
ProcessRun RunPlayerProcess(const std::string& arguments) {
    // Standard error is thrown away, so an empty Out for a missing song shows that its message did
    // not go to standard output.
    const std::string command = std::string(VYXPLAY_PATH) + " " + arguments + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ProcessRun run{-1, {}};
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, got);
    // Called only after the output has been read to its end; closing earlier could end the player
    // while it is still writing. The status holds more than the exit code, which the next line
    // takes out of it.
    const int status = ::pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(PlayerStartUp, ProcessExitCodesAndOutput) {
    const std::string good = Write("good.vyx", TimedSong(4));
    SongBuilder cut = TimedSong(4);
    // The cut at byte 75 has to reach the caller as exit code 100, the same code the in-process
    // test finds for read errors.
    cut.CutAt = 75;
    const std::string truncated = Write("cut.vyx", cut);

    ProcessRun usage = RunPlayerProcess("");
    EXPECT_EQ(usage.ExitCode, 1);
    std::string expected;
    for (const auto& line : UsageUtf8()) expected += line + "\n";
    EXPECT_EQ(usage.Out, expected);

    EXPECT_EQ(RunPlayerProcess("/NOLOOP").ExitCode, 1);
    ProcessRun missing = RunPlayerProcess("'" + (Dir / "nothing").string() + "'");
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Out, "");
    EXPECT_EQ(RunPlayerProcess("'" + truncated + "'").ExitCode, 100);
    // Plays a whole song without a screen or a sound card: the WAV data goes to /dev/null, and
    // /NOLOOP makes the run end by itself.
    EXPECT_EQ(RunPlayerProcess("'" + good + "' /11KHZ /NOLOOP --video=none --audio=wav:/dev/null").ExitCode,
              0);
    ProcessRun info = RunPlayerProcess("--info '" + good + "'");
    EXPECT_EQ(info.ExitCode, 0);
    // Four rows last 0.4 s, which rounds to 0:00. The line breaks on both sides make sure that the
    // whole line matches.
    EXPECT_NE(info.Out.find("\nPlaying time:     0:00\n"), std::string::npos) << info.Out;
    EXPECT_EQ(RunPlayerProcess("--help").ExitCode, 0);
}

}  // namespace
}  // namespace vyx
