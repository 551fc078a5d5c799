// vyximport as a user runs it: where songs go, never over an existing file without
// --force, the exit status, one-line errors naming the file, and texts from modules
// made safe before they reach the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/test_directory.h"
#include "tests/importer/hostile_modules.h"
#include "tests/importer/module_writers.h"
#include "tests/importer/song_checks.h"
#include "vyx_version.h"

namespace vyx::import {
namespace {

// What one run of the program gave back. The tests compare the status exactly but look for pieces
// of text in the output, so wording around those pieces may change freely.
struct CliRun {
    // Stays at -1 when the shell that ran the command did not exit normally, a value no real exit
    // status can have.
    int Status = -1;
    std::string Out;  // standard output and standard error together
};

// Gives each test files by bare name: the helpers put them in Dir, and Vyximport changes into Dir
// first, so arguments and the paths in messages are relative to it.
class VyximportCli : public test::TestDirectory {
  protected:
    VyximportCli() : TestDirectory("vyximport_cli_") {}

    std::string Path(const std::string& name) const { return (Dir / name).string(); }

    // Writes the smallest useful tune: one sample, one pattern, one filled cell. The bytes are the
    // same MOD whatever the name's ending, so song.xm and tune.vyx in later tests are MODs under
    // other names.
    void WriteModule(const std::string& name, const std::string& title = "tune") {
        test::ModModule m;
        m.Title = title;
        test::ModSample s;
        // One square wave, 32 values of 90 and then 32 of -90, with a loop as long as the whole
        // wave.
        for (int i = 0; i < 64; ++i) s.Wave.push_back(i < 32 ? 90 : -90);
        s.LoopLength = 64;
        m.Samples = {s};
        m.AddPattern();
        m.At(0, 0, 0) = {428, 1, 0, 0};
        m.Order = {0};
        WriteBytes(name, m.Bytes());
    }
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any program is started on the file.
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> ReadBytes(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        // A file that could not be opened reads as an empty vector, so a missing song shows up in
        // the caller's comparison or load check, not here.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The arguments go into the shell command as they are, so a caller must quote spaces and other
    // special characters itself.
    CliRun Vyximport(const std::string& args) const {
        // Standard error is joined to the pipe so that one string holds both streams, and input
        // comes from /dev/null so the program can never wait for the terminal. VYXIMPORT_PATH must
        // be a string literal, as it is pasted between its neighbours at compile time.
        const std::string command = "cd '" + Dir.string() + "' && '" VYXIMPORT_PATH "' " + args + " 2>&1 </dev/null";
        CliRun r;
        FILE* p = popen(command.c_str(), "r");
        std::array<char, 4096> buffer{};
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) r.Out.append(buffer.data(), n);
        // Only called once the pipe has reached its end; closing earlier could stop a program that
        // is still writing and change its status.
        const int status = pclose(p);
        r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
};

TEST_F(VyximportCli, WritesBesideTheModuleAndSummarises) {
    WriteModule("song.mod");
    const CliRun r = Vyximport("song.mod");
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("song.mod -> ./song.vyx"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("1 channels, 1 samples"), std::string::npos) << r.Out;
    test::ExpectLoads(ReadBytes("song.vyx"));
}

TEST_F(VyximportCli, NeverReplacesASongWithoutForce) {
    WriteModule("song.mod");
    WriteBytes("song.vyx", {'k', 'e', 'e', 'p'});
    const CliRun refused = Vyximport("song.mod");
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Out.find("vyximport: song.mod: ./song.vyx exists already"), std::string::npos) << refused.Out;
    // The refusal must leave the old four bytes alone, not just report an error.
    EXPECT_EQ(ReadBytes("song.vyx"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

    const CliRun forced = Vyximport("--force song.mod");
    EXPECT_EQ(forced.Status, 0) << forced.Out;
    test::ExpectLoads(ReadBytes("song.vyx"));
    // Nothing of the temporary file stays behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir)) files += entry.is_regular_file();
    // The two are song.mod and song.vyx; a leftover temporary file would make three.
    EXPECT_EQ(files, 2);
}

TEST_F(VyximportCli, OutputDirectoryOrSingleFile) {
    WriteModule("a.mod");
    // Here the format stands before the name, as in Amiga file names; the song must be called
    // b.vyx, not mod.vyx.
    WriteModule("mod.b");
    std::filesystem::create_directory(Dir / "out");
    const CliRun both = Vyximport("-o out -j 2 a.mod mod.b");
    EXPECT_EQ(both.Status, 0) << both.Out;
    EXPECT_TRUE(std::filesystem::exists(Dir / "out/a.vyx"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "out/b.vyx"));

    // With no directory of that name, a value ending in .vyx is taken as the song file itself.
    const CliRun one = Vyximport("-o named.vyx a.mod");
    EXPECT_EQ(one.Status, 0) << one.Out;
    EXPECT_TRUE(std::filesystem::exists(Dir / "named.vyx"));
}

TEST_F(VyximportCli, ExitStatusOnlyZeroWhenEveryModuleWasWritten) {
    WriteModule("good.mod");
    // 2000 letters A: long enough to be examined, but no known format.
    WriteBytes("bad.mod", std::vector<uint8_t>(2000, 0x41));
    // The good module comes first and is still written; the two failures after it decide the
    // status.
    const CliRun r = Vyximport("-q good.mod bad.mod missing.mod");
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(std::filesystem::exists(Dir / "good.vyx"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "bad.vyx"));
    EXPECT_NE(r.Out.find("vyximport: bad.mod: not a module format libxmp knows\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("vyximport: missing.mod: No such file or directory\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("good.mod"), std::string::npos) << "-q prints errors only: " << r.Out;
}

struct UsageCase {
    const char* Args;
    int Status;
    const char* Says;
};

TEST_F(VyximportCli, CommandLine) {
    WriteModule("a.mod");
    WriteModule("b.mod");
    // Needs a name of its own because the table below keeps only a pointer to its text.
    const std::string version = std::string("vyximport ") + VyxVersion + "\n";
    // Status 2 means the command line was wrong, against 1 for a module that failed. The cases
    // share one directory and run in order: the last two write without --force, so they also fail
    // if an earlier, refused case left a.vyx or b.vyx behind.
    const UsageCase cases[] = {
        {"--help", 0, "Usage: vyximport [options] MODULE..."},
        {"-V", 0, version.c_str()},
        {"", 2, "vyximport: no module given"},
        {"--bogus a.mod", 2, "vyximport: unknown option: --bogus"},
        {"-o x.vyx a.mod b.mod", 2, "-o FILE.vyx takes a single module"},
        {"-o nowhere a.mod", 2, "-o: not a directory: nowhere"},
        {"--date=2024-13 a.mod", 2, "--date: not a date: 2024-13"},
        {"-j 0 a.mod", 2, "-j: not a number of jobs"},
        {"--rate=48000 a.mod", 2, "--rate: not 44100, 22050 or 11025: 48000"},
        {"--rate=22 b.mod", 0, "b.mod -> ./b.vyx"},
        {"-- a.mod", 0, "a.mod -> ./a.vyx"},
    };
    for (const UsageCase& k : cases) {
        const CliRun r = Vyximport(k.Args);
        EXPECT_EQ(r.Status, k.Status) << k.Args << ": " << r.Out;
        EXPECT_NE(r.Out.find(k.Says), std::string::npos) << k.Args << ": " << r.Out;
    }
}

TEST_F(VyximportCli, HeaderOptionsAndSafeNames) {
    // The title carries an escape sequence that would clear a terminal; -v makes the program print
    // more, and no escape byte may come through.
    WriteModule("song.mod", "evil\x1b[2Jtitle");
    const CliRun r = Vyximport("-v --title='Caf\xc3\xa9 tune' --composer=Someone --date=1994-05-17 --no-loop song.mod");
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.Out.find("\n  song.mod: bytes: "), std::string::npos) << r.Out;  // where they went
    auto store = test::ExpectLoads(ReadBytes("song.vyx"));
    const SongHeader& h = store->Header;
    // The UTF-8 é of the option is stored as the single byte 0x82, its place in code page 437. The
    // length 10 is given because the text is 9 bytes plus the closing zero, which a plain C string
    // would drop.
    EXPECT_EQ(std::string(h.Title.begin(), h.Title.begin() + 10), std::string("Caf\x82 tune\0", 10));
    EXPECT_EQ(std::string(h.Composer.begin(), h.Composer.begin() + 7), "Someone");
    EXPECT_EQ(h.Year, 1994);
    EXPECT_EQ(h.Month, 5);
    EXPECT_EQ(h.Day, 17);
    EXPECT_EQ(h.LoopStartPosition, h.PositionCount);  // the song ends in a silent loop
}

TEST_F(VyximportCli, AModuleThatCrashesLibxmpCostsOnlyItsLine) {
    WriteModule("a.mod");
    WriteModule("b.mod");
    WriteBytes("crash.mod", test::InvertLoopCrashMod());
    WriteModule("d.mod");
    // The crashing module is third of four, so d.mod shows that work goes on after the crash. The
    // program itself must survive to name the signal and exit with 1.
    const CliRun r = Vyximport("-j 2 a.mod b.mod crash.mod d.mod");
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("vyximport: crash.mod: libxmp crashed reading it (signal 11)\n"), std::string::npos)
        << r.Out;
    for (const char* song : {"a.vyx", "b.vyx", "d.vyx"}) test::ExpectLoads(ReadBytes(song));
    EXPECT_FALSE(std::filesystem::exists(Dir / "crash.vyx"));
}

// libxmp unpacks these when it reads a file, as xmp does; the song is the one the bare
// module makes. (Noise in the sample keeps the packed files above the 100 bytes libxmp
// looks at before it tries to unpack.)
TEST_F(VyximportCli, PackedModulesImportAsTheyUnpack) {
    test::ModModule m;
    test::ModSample noise;
    uint32_t state = 1;
    for (int i = 0; i < 2000; ++i) {
        // A fixed seed gives the same noise on every run. The arithmetic wraps at 32 bits and the
        // top byte is used, as the low bits of such a generator repeat quickly: the first state is
        // 0x41C67EA6, giving the sample 0x41, or 65.
        state = state * 1103515245u + 12345u;
        noise.Wave.push_back(static_cast<int8_t>(state >> 24));
    }
    m.Samples = {noise};
    m.AddPattern();
    m.At(0, 0, 0) = {428, 1, 0, 0};
    m.Order = {0};
    WriteBytes("plain.mod", m.Bytes());
    ASSERT_EQ(Vyximport("plain.mod").Status, 0);
    // The song of the bare module is the reference. Packed ones must match it byte for byte, so
    // nothing of the packed file's name may get into the song.
    const std::vector<uint8_t> expected = ReadBytes("plain.vyx");
    const struct {
        const char* Packer;
        const char* Command;
        const char* Packed;
    } packers[] = {
        {"gzip", "gzip -c plain.mod > g.mod.gz", "g.mod.gz"},
        {"bzip2", "bzip2 -c plain.mod > b.mod.bz2", "b.mod.bz2"},
        {"xz", "xz -c plain.mod > x.mod.xz", "x.mod.xz"},
        {"zip", "zip -q z.zip plain.mod", "z.zip"},
    };
    for (const auto& k : packers) {
        const std::string where = "cd '" + Dir.string() + "' && ";
        // A missing packer fails the test instead of skipping it quietly, but the remaining
        // packers are still tried.
        if (std::system((where + "command -v " + k.Packer + " >/dev/null").c_str()) != 0) {
            ADD_FAILURE() << k.Packer << " is missing (scripts/setup.sh installs it)";
            continue;
        }
        ASSERT_EQ(std::system((where + k.Command).c_str()), 0) << k.Command;
        // From the second packer on, out.vyx exists already, hence -f. The status check matters
        // too, since a failed import could leave the previous, identical song in place.
        const CliRun r = Vyximport(std::string("-o out.vyx -f ") + k.Packed);
        EXPECT_EQ(r.Status, 0) << k.Packer << ": " << r.Out;
        EXPECT_EQ(ReadBytes("out.vyx"), expected) << k.Packer;
    }
    // The packer's ending is no part of the song's name.
    EXPECT_EQ(Vyximport("g.mod.gz").Status, 0);
    EXPECT_TRUE(std::filesystem::exists(Dir / "g.vyx"));
}

TEST_F(VyximportCli, TwoModulesOfOneSongAreRefusedBeforeEitherIsWritten) {
    WriteModule("song.mod");
    WriteModule("song.xm");
    WriteModule("other.mod");
    // The two that clash stand apart with two jobs running, so the clash has to be found across
    // the whole list. Each is told about the other, and other.mod is still imported.
    const CliRun r = Vyximport("-j 2 song.mod other.mod song.xm");
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("vyximport: song.mod: ./song.vyx would also be the song of song.xm"), std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("vyximport: song.xm: ./song.vyx would also be the song of song.mod"), std::string::npos)
        << r.Out;
    EXPECT_FALSE(std::filesystem::exists(Dir / "song.vyx"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "other.vyx"));
}

// Before, -f over a private song left it 0644, and -f X.vyx where X.vyx was really a
// module wrote the song over its own module.
TEST_F(VyximportCli, ForceKeepsTheSongsModeAndNeverWritesOverAModule) {
    WriteModule("song.mod");
    WriteBytes("song.vyx", {'o', 'l', 'd'});
    // Narrower than a new file gets under the usual umask, so a replacement that does not carry
    // the mode over is noticed.
    std::filesystem::permissions(Path("song.vyx"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const CliRun forced = Vyximport("-f song.mod");
    EXPECT_EQ(forced.Status, 0) << forced.Out;
    test::ExpectLoads(ReadBytes("song.vyx"));
    EXPECT_EQ(std::filesystem::status(Path("song.vyx")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    WriteModule("tune.vyx");  // a module under a song's name
    const std::vector<uint8_t> module = ReadBytes("tune.vyx");
    WriteModule("other.mod");
    // The module is tried alone and then as the second of two with parallel jobs; its own name is
    // also the name its song would get.
    for (const std::string& args : {std::string("-f tune.vyx"), std::string("-f -j 2 other.mod tune.vyx")}) {
        SCOPED_TRACE(args);
        const CliRun refused = Vyximport(args);
        EXPECT_EQ(refused.Status, 1) << refused.Out;
        EXPECT_EQ(ReadBytes("tune.vyx"), module);
    }
    const CliRun r = Vyximport("-f tune.vyx");
    EXPECT_NE(r.Out.find("vyximport: tune.vyx: ./tune.vyx is a module being imported, not written over (use -o)"),
              std::string::npos)
        << r.Out;
}

// Before, /dev/zero was read up to 256 MB (528 MB resident) before it was refused, and a
// FIFO waited for a writer; a song name of 248 bytes or more could not be written.
TEST_F(VyximportCli, OnlyRegularModulesAreReadAndAnyNameIsWritten) {
    // Nobody ever writes to this FIFO, so a program that simply opened it for reading would hang
    // the test rather than fail it.
    ASSERT_EQ(::mkfifo(Path("fifo.mod").c_str(), 0644), 0);
    const CliRun r = Vyximport("/dev/zero fifo.mod");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("vyximport: /dev/zero: not a regular file"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("vyximport: fifo.mod: not a regular file"), std::string::npos) << r.Out;
    // A sparse file larger than any module: refused by its size, nothing read.
    { std::ofstream(Path("huge.mod")); }
    // One byte over the limit: 256 MB is 268435456 bytes, and the file is 268435457 long.
    std::filesystem::resize_file(Path("huge.mod"), (uintmax_t{256} << 20) + 1);
    const CliRun huge = Vyximport("huge.mod");
    EXPECT_NE(huge.Out.find("vyximport: huge.mod: too big for a module (more than 256 MB)"), std::string::npos)
        << huge.Out;

    // 251 letters and a four-character ending make 255 bytes, the longest file name common Linux
    // file systems allow. A temporary name made by adding anything to the song's name would be too
    // long.
    const std::string stem(251, 'l');
    WriteModule(stem + ".mod");
    for (const char* force : {"", "-f "}) {  // written new, then replaced
        const CliRun longName = Vyximport(std::string(force) + "'" + stem + ".mod'");
        EXPECT_EQ(longName.Status, 0) << longName.Out;
        test::ExpectLoads(ReadBytes(stem + ".vyx"));
    }
}

}  // namespace
}  // namespace vyx::import
