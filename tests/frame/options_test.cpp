// The player's command line: options, song file names, the usage text and the
// rounding of the playing time.
#include "player/frame/options.h"

#include <gtest/gtest.h>

#include "platform/console/fonts.h"
#include "tests/frame/frame_output.h"

namespace vyx {
namespace {

// One row of the options table: the parameters, then the values a fresh ProgramState must hold
// after ReadOptions. Rows are filled by position, so a member added or moved here means changing
// the rows too.
struct OptionCase {
    std::vector<std::string> Parameters;
    // The rows expect 1 for /11KHZ, 2 for /22KHZ and 4 when no rate option is recognised.
    uint8_t MixRateFactor;
    uint16_t DisplayMode;
    bool LoopEnabled;
    // The five characters after /BLASTER are hexadecimal: three for the port, one for the IRQ, one
    // for the DMA channel, so 220a1 gives 0x220, 10 and 1. All three stay 0 when no override is
    // accepted.
    uint16_t BasePort;
    uint8_t IrqNumber;
    uint8_t DmaChannel;
};

// Options match in either case, and of two valid ones of a kind the later wins. A malformed one
// changes nothing, not even in part: /BLASTER2x0a1 after /BLASTER22071 leaves 0x220, 7 and 1.
TEST(PlayerOptions, ReadAsTheCommandLineAsks) {
    const OptionCase cases[] = {
        {{"song"}, 4, 1, true, 0, 0, 0},
        {{"song", "/11KHZ"}, 1, 1, true, 0, 0, 0},
        {{"song", "/11KHZ", "/22KHZ"}, 2, 1, true, 0, 0, 0},
        {{"song", "/22khz"}, 2, 1, true, 0, 0, 0},
        {{"song", "/22KHZ", "/44KHZ"}, 2, 1, true, 0, 0, 0},  // /44KHZ is no option
        {{"song", "/noloop"}, 4, 1, false, 0, 0, 0},
        {{"/NOLOOP"}, 4, 1, false, 0, 0, 0},  // the first parameter is read as well
        {{"song", "/Scope"}, 4, 2, true, 0, 0, 0},
        {{"song", "/SMPDETAILS"}, 4, 3, true, 0, 0, 0},
        {{"song", "/PATTERN"}, 4, 5, true, 0, 0, 0},
        {{"song", "/WAVEFORM"}, 4, 6, true, 0, 0, 0},
        {{"song", "/FIREWORKS"}, 4, 7, true, 0, 0, 0},
        {{"song", "/SCOPE", "/MAIN"}, 4, 2, true, 0, 0, 0},  // /MAIN is no option
        {{"song", "/PATTERN", "/SCOPE"}, 4, 2, true, 0, 0, 0},
        {{"song", "/NOLOOPS", "/KHZ", "NOLOOP"}, 4, 1, true, 0, 0, 0},
        {{"song", "/BLASTER22071"}, 4, 1, true, 0x220, 7, 1},
        {{"song", "/BLASTER220a1"}, 4, 1, true, 0x220, 10, 1},
        {{"song", "/blaster33052"}, 4, 1, true, 0x330, 5, 2},
        {{"song", "/BLASTERFFFFF"}, 4, 1, true, 0xFFF, 15, 15},
        {{"song", "/BLASTER2207150"}, 4, 1, true, 0x220, 7, 1},  // characters after five are ignored
        {{"song", "/BLASTER2207"}, 4, 1, true, 0, 0, 0},          // too short: ignored
        {{"song", "/BLASTER22G71"}, 4, 1, true, 0, 0, 0},         // not hexadecimal: ignored
        {{"song", "/BLASTER 2207"}, 4, 1, true, 0, 0, 0},
        {{"song", "/BLASTER"}, 4, 1, true, 0, 0, 0},
        {{"song", "/BLASTER22071", "/BLASTER2x0a1"}, 4, 1, true, 0x220, 7, 1},
        {{"song", "/BLASTER22071", "/BLASTER24052"}, 4, 1, true, 0x240, 5, 2},
    };
    for (const OptionCase& c : cases) {
        // A new state for each row keeps one row's options out of the next and lets the rows
        // without options check the defaults.
        ProgramState state;
        ReadOptions(state, c.Parameters);
        std::string label;
        for (const auto& p : c.Parameters) label += p + " ";
        EXPECT_EQ(state.MixRateFactor, c.MixRateFactor) << label;
        EXPECT_EQ(state.DisplayMode, c.DisplayMode) << label;
        EXPECT_EQ(state.LoopEnabled, c.LoopEnabled) << label;
        EXPECT_EQ(state.BlasterSettings.BasePort, c.BasePort) << label;
        EXPECT_EQ(state.BlasterSettings.IrqNumber, c.IrqNumber) << label;
        EXPECT_EQ(state.BlasterSettings.DmaChannel, c.DmaChannel) << label;
        // Expected alike for each row, so it has no column. The check passes whether ReadOptions
        // sets the flag or leaves it as it started.
        EXPECT_TRUE(state.StopRequested);
    }
}

// A name whose fourth character from the end is a dot keeps its extension (tune.mod); others get
// .vyx, even x.vy. Shown is the first 32 characters of Opened: 30 characters plus .vyx make 34, so
// the shown form ends in ".v".
TEST(PlayerOptions, SongNamesGetTheExtensionAndAShownForm) {
    const std::string longPath = "/home/someone/music/collection/tune";  // over 32 characters
    const std::string longSong = "/home/someone/music/collection/tune.vyx";
    struct Case {
        std::string Parameter, Shown, Opened;
    };
    const Case cases[] = {
        {"song", "song.vyx", "song.vyx"},
        {"SONG.VYX", "SONG.VYX", "SONG.VYX"},
        {"a.b", "a.b.vyx", "a.b.vyx"},
        {"ab.c", "ab.c.vyx", "ab.c.vyx"},
        {"abc", "abc.vyx", "abc.vyx"},
        {"x.vy", "x.vy.vyx", "x.vy.vyx"},
        {"tune.mod", "tune.mod", "tune.mod"},
        {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz1234.v", "abcdefghijklmnopqrstuvwxyz1234.vyx"},
        {longPath, longPath.substr(0, 32), longPath + ".vyx"},
        {longSong, longSong.substr(0, 32), longSong},
    };
    for (const Case& c : cases) {
        const SongNames names = FormSongFileName(c.Parameter);
        EXPECT_EQ(names.Shown, c.Shown) << c.Parameter;
        EXPECT_EQ(names.Opened, c.Opened) << c.Parameter;
    }
}

TEST(PlayerUsage, TextByteForByte) {
    EXPECT_EQ(UsageText(), test::ExpectedUsageLines());
    EXPECT_EQ(Cp437ToUtf8(UsageText()[1]), "VYXPLAY v0.05\xC3\x9F");  // U+00DF
}

// The length is divided by 11025 times the factor. 110250 at factor 4 is 110250 / 44100 = 2.5 and
// must give 3, which rounding halves to even would not.
TEST(PlayerSongSeconds, RoundsHalvesAwayFromZero) {
    struct Case {
        uint32_t SongLength;
        uint8_t Factor;
        uint16_t Seconds;
    };
    const Case cases[] = {
        {0, 4, 0},
        {22049, 4, 0},       // 0.49998 s
        {22050, 4, 1},       // exactly half a second
        {110250, 4, 3},      // 2.5 s
        {110249, 4, 2},
        {5512, 1, 0},        // 0.49995 s
        {5513, 1, 1},        // 0.50005 s
        {22050 * 61, 2, 61},
        {22050 * 61 + 11024, 2, 61},
        {22050 * 61 + 11025, 2, 62},
        {44100u * 3600u, 4, 3600},
    };
    // The cast prints the factor as a number; a uint8_t would be streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(ComputeSongSeconds(c.SongLength, c.Factor), c.Seconds) << c.SongLength << " at " << int(c.Factor);
}

}  // namespace
}  // namespace vyx
