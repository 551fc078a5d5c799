// vyxplay given modules: each one is imported in memory and played as the song its
// import makes, sound and facts alike; a module that crashes libxmp costs its line and
// the next song plays; VYX songs and files libxmp does not know are read as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "importer/import.h"
#include "tests/e2e/test_directory.h"
#include "tests/importer/hostile_modules.h"
#include "tests/importer/module_writers.h"

extern char** environ;

namespace vyx {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int ExitCode = -1;
    std::string Out, Err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class PlayerModules : public test::TestDirectory {
  protected:
    PlayerModules() : TestDirectory("vyx_modules_") {}

    std::string Path(const std::string& name) const { return (Dir / name).string(); }

    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    ProcessRun Run(std::vector<std::string> args) const {
        args.insert(args.begin(), VYXPLAY_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = Path("stdout"), err = Path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ProcessRun run;
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        run.Out = ReadFile(out);
        run.Err = ReadFile(err);
        return run;
    }

    // A render into a WAV file without a screen, over the given screen switch.
    std::string Render(const std::string& song, const std::string& screen, ProcessRun* run = nullptr) const {
        const std::string wav = Path("out.wav");
        fs::remove(wav);
        const ProcessRun r = Run({song, screen, "--video=none", "--audio=wav:" + wav, "--time=2"});
        if (run != nullptr) *run = r;
        EXPECT_EQ(r.ExitCode, 0) << song << ": " << r.Err;
        return ReadFile(wav);
    }
};

std::vector<uint8_t> TwoChannelXm() {
    test::XmModule m;
    m.Title = "two voices";
    test::XmInstrument lead, bass;
    for (int i = 0; i < 64; ++i) lead.Wave.push_back(i < 32 ? 90 : -90);
    lead.LoopLength = 64;
    for (int i = 0; i < 128; ++i) bass.Wave.push_back(static_cast<int8_t>(i * 2 - 128));
    bass.LoopLength = 128;
    m.Instruments = {lead, bass};
    m.AddPattern();
    for (int row = 0; row < 64; row += 8) {
        m.At(0, row, 0) = {static_cast<uint8_t>(49 + row / 8), 1, 0, 0, 0};
        m.At(0, row, 1) = {37, 2, 0, 0, 0};
    }
    m.Order = {0};
    return m.Bytes();
}

// What vyximport would make of the same bytes, for the given mixing rate.
std::vector<uint8_t> ImportOf(const std::vector<uint8_t>& module, int mixRateFactor = 4) {
    import::ImportOptions options;
    options.Encode.Rate.Factor = mixRateFactor;
    const import::ImportResult r = import::ImportModule(module.data(), module.size(), options);
    EXPECT_TRUE(r.Ok) << r.Error;
    return r.Song;
}

TEST_F(PlayerModules, AModulePlaysAsItsImportWithEveryScreen) {
    const std::vector<uint8_t> module = TwoChannelXm();
    WriteBytes("tune.xm", module);
    WriteBytes("tune.vyx", ImportOf(module));
    for (const char* screen : {"/MAIN", "/PATTERN", "/SCOPE", "/SMPDETAILS", "/WAVEFORM", "/FIREWORKS"}) {
        const std::string fromModule = Render(Path("tune.xm"), screen);
        EXPECT_GT(fromModule.size(), 44u) << screen;
        EXPECT_EQ(fromModule, Render(Path("tune.vyx"), screen)) << screen;
    }
}

// The import is tuned and timed for the rate the player mixes at, as vyximport --rate
// makes it: a song made for 44 kHz would play up to 38 cents out at the other rates.
TEST_F(PlayerModules, AModuleIsImportedForTheMixingRateItPlaysAt) {
    const std::vector<uint8_t> module = TwoChannelXm();
    WriteBytes("tune.xm", module);
    for (const auto& [factor, rateSwitch] : {std::pair{1, "/11KHZ"}, std::pair{2, "/22KHZ"}}) {
        WriteBytes("tune.vyx", ImportOf(module, factor));
        const std::string fromModule = Render(Path("tune.xm"), rateSwitch);
        EXPECT_GT(fromModule.size(), 44u) << rateSwitch;
        EXPECT_EQ(fromModule, Render(Path("tune.vyx"), rateSwitch)) << rateSwitch;
    }
}

TEST_F(PlayerModules, InfoShowsWhatTheImportWouldBe) {
    const std::vector<uint8_t> module = TwoChannelXm();
    WriteBytes("tune.xm", module);
    WriteBytes("tune.vyx", ImportOf(module));
    const ProcessRun song = Run({"--info", Path("tune.vyx")});
    const ProcessRun fromModule = Run({"--info", Path("tune.xm")});
    EXPECT_EQ(fromModule.ExitCode, 0) << fromModule.Err;
    EXPECT_EQ(fromModule.Err, "");
    // The same report but for the file's name and where it came from.
    const std::string expected = "File:             " + Path("tune.xm") + "\nImported from:    " +
                                 "vyx tests XM 1.04 (libxmp)\n" +
                                 song.Out.substr(song.Out.find('\n') + 1);
    EXPECT_EQ(fromModule.Out, expected);
    const ProcessRun json = Run({"--info", "--json", Path("tune.xm")});
    EXPECT_NE(json.Out.find("\"imported_from\":\"vyx tests XM 1.04\""), std::string::npos) << json.Out;
}

TEST_F(PlayerModules, AModuleThatCrashesLibxmpCostsItsLineAndTheNextSongPlays) {
    WriteBytes("crash.mod", test::InvertLoopCrashMod());
    WriteBytes("tune.xm", TwoChannelXm());
    const ProcessRun both =
        Run({Path("crash.mod"), Path("tune.xm"), "--video=none", "--audio=wav:" + Path("o.wav"), "--time=1"});
    EXPECT_EQ(both.ExitCode, 0) << both.Err;
    EXPECT_EQ(both.Err, "vyxplay: " + Path("crash.mod") + ": libxmp crashed reading it (signal 11)\n");
    EXPECT_GT(ReadFile(Path("o.wav")).size(), 44u);
}

TEST_F(PlayerModules, SongsAndUnknownFilesAreReadAsBefore) {
    const std::vector<uint8_t> song = ImportOf(TwoChannelXm());
    // A VYX song under a module's name is a VYX song: never imported.
    WriteBytes("song.mod", song);
    const ProcessRun named = Run({"--info", Path("song.mod")});
    EXPECT_EQ(named.ExitCode, 0) << named.Err;
    EXPECT_EQ(named.Out.find("Imported from:"), std::string::npos) << named.Out;
    // "song" means song.vyx when there is one, though a module "song" lies beside it.
    WriteBytes("tune.vyx", song);
    WriteBytes("tune", TwoChannelXm());
    EXPECT_EQ(Run({"--info", Path("tune")}).Out.find("Imported from:"), std::string::npos);
    // What libxmp does not know either is no VYX song, as ever.
    WriteBytes("notes.txt", std::vector<uint8_t>(500, 'x'));
    const ProcessRun text = Run({"--info", Path("notes.txt")});
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(text.Err, "vyxplay: " + Path("notes.txt") + ": not a VYX song\n");
    const ProcessRun missing = Run({"--info", Path("gone.xm")});
    EXPECT_EQ(missing.Err, "vyxplay: " + Path("gone.xm") + ".vyx: No such file or directory\n");
}

}  // namespace
}  // namespace vyx
