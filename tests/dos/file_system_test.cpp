/*
 * Checks DOS-style file access on a host directory: pattern matching, directory searches and
 * opening files for reading. Each search or open goes through a DosFileSystem rooted at a
 * directory, mostly a TempDirectory filled by the test itself. Names are compared without regard
 * to case throughout, while listings keep the spelling found on disk.
 */
#include "platform/dos/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/dos/temp_directory.h"

namespace vyx {
namespace {

using testing::TempDirectory;

TEST(DosPattern, MatchesLikeDos) {
    struct Case {
        const char* Pattern;
        const char* Name;
        bool Matches;
    };
    // A star may stand for nothing, so .vyx matches *.vyx, and it may run across dots, as in
    // a.b.vyx. A question mark takes one character here, which is why ab.vyx fails against ?.vyx.
    // Two stars in a row act like one.
    const Case cases[] = {
        {"*.vyx", "song.vyx", true},   {"*.vyx", "SONG.VYX", true},    {"*.vyx", "a.VyX", true},
        {"*.vyx", ".vyx", true},       {"*.vyx", "a.b.vyx", true},     {"*.vyx", "song.vyx2", false},
        {"*.vyx", "songvyx", false},   {"*.vyx", "song.vy", false},    {"*.vyx", "", false},
        {"?.vyx", "a.vyx", true},      {"?.vyx", "ab.vyx", false},     {"*", "anything", true},
        {"s*g.vyx", "sing.vyx", true}, {"s*g.vyx", "sin.vyx", false},  {"**.vyx", "x.vyx", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesDosPattern(c.Pattern, c.Name), c.Matches) << c.Pattern << " vs " << c.Name;
    }
}

TEST(DosPattern, EqualIgnoringCaseFoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualIgnoringCase("Song1", "SONG1"));
    EXPECT_FALSE(EqualIgnoringCase("Song1", "SONG"));
    // In Latin-1 these bytes are one letter in its two cases, and they differ by 0x20 just as
    // ASCII letters do; they must still count as different.
    EXPECT_FALSE(EqualIgnoringCase("\xE4", "\xC4"));
    // These are 0x40 and 0x60, also 0x20 apart but not letters, so folding by that bit alone would
    // wrongly make them equal.
    EXPECT_FALSE(EqualIgnoringCase("@", "`"));
}

std::vector<DosDirectoryEntry> SearchAll(const DosFileSystem& files, const char* pattern, uint8_t mask) {
    std::vector<DosDirectoryEntry> found;
    // FindFirst only sets the search up; the first entry, like those after it, comes from
    // FindNext, which gives an empty result at the end.
    DosDirectorySearch search = files.FindFirst(pattern, mask);
    while (auto entry = search.FindNext()) found.push_back(*entry);
    return found;
}

TEST(DosDirectorySearch, FindsNamesWithoutRegardToCaseInNameOrder) {
    TempDirectory dir;
    dir.WriteFile("b.VYX", "12345");
    dir.WriteFile("a.vyx", "1");
    dir.WriteFile("c.txt", "1");
    dir.WriteFile("Long name here.Vyx", "");
    DosFileSystem files(dir.Path);
    const auto found = SearchAll(files, "*.vyx", DosAttribute::All);
    ASSERT_EQ(found.size(), 3u);
    // The order is by character code, not by alphabet: L (0x4C) comes before a (0x61) and b
    // (0x62).
    EXPECT_EQ(found[0].Name, "Long name here.Vyx");
    EXPECT_EQ(found[1].Name, "a.vyx");
    EXPECT_EQ(found[2].Name, "b.VYX");
    EXPECT_EQ(found[2].Size, 5);
    EXPECT_EQ(found[2].Attributes & DosAttribute::Archive, DosAttribute::Archive);
}

TEST(DosDirectorySearch, AttributeMaskDecidesOnDirectoriesAndHiddenEntries) {
    TempDirectory dir;
    dir.WriteFile("plain.vyx", "x");
    dir.WriteFile(".hidden.vyx", "x");
    std::filesystem::create_directory(dir.Path / "folder.vyx");
    DosFileSystem files(dir.Path);

    const auto all = SearchAll(files, "*.vyx", DosAttribute::All);
    ASSERT_EQ(all.size(), 3u);
    // The dot of .hidden.vyx (0x2E) sorts before letters, which puts the folder second.
    EXPECT_EQ(all[1].Name, "folder.vyx");
    EXPECT_EQ(all[1].Attributes & DosAttribute::Directory, DosAttribute::Directory);

    // With a mask of 0 an ordinary file is still found; the mask only adds directories and hidden
    // entries.
    const auto plainOnly = SearchAll(files, "*.vyx", 0);
    ASSERT_EQ(plainOnly.size(), 1u);
    EXPECT_EQ(plainOnly[0].Name, "plain.vyx");

    const auto noDirectories = SearchAll(files, "*.vyx", DosAttribute::All & ~DosAttribute::Directory);
    EXPECT_EQ(noDirectories.size(), 2u);
}

TEST(DosDirectorySearch, MissingDirectoryFindsNothing) {
    DosFileSystem files("/nonexistent/vyx/directory");
    EXPECT_TRUE(SearchAll(files, "*", DosAttribute::All).empty());
}

TEST(DosFile, OpensRegularFilesWithoutRegardToCase) {
    TempDirectory dir;
    dir.WriteFile("SONG.VYX", "abcdef");
    DosFileSystem files(dir.Path);
    DosFile file = files.OpenForReading("song.vyx");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 6);
    char buffer[10] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Four of the six bytes are already read, so a request for ten returns the two that remain,
    // and the next one returns 0 for the end.
    EXPECT_EQ(file.Read(buffer, 10), 2u);
    EXPECT_EQ(file.Read(buffer, 10), 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(buffer, 1), 0u);
}

TEST(DosFile, PrefersTheExactNameWhenSeveralDifferOnlyInCase) {
    TempDirectory dir;
    // Both names must exist side by side, so this test needs a host file system that tells case
    // apart.
    dir.WriteFile("Song.vyx", "exact");
    dir.WriteFile("SONG.VYX", "upper");
    DosFileSystem files(dir.Path);
    DosFile file = files.OpenForReading("Song.vyx");
    char buffer[5];
    ASSERT_EQ(file.Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "exact");
}

TEST(DosFile, RefusesMissingFilesDirectoriesAndPipes) {
    TempDirectory dir;
    std::filesystem::create_directory(dir.Path / "folder.vyx");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so an
    // ordinary blocking open would hang the test instead of failing.
    ASSERT_EQ(mkfifo((dir.Path / "pipe.vyx").c_str(), 0600), 0);
    DosFileSystem files(dir.Path);
    EXPECT_FALSE(files.OpenForReading("missing.vyx").IsOpen());
    EXPECT_FALSE(files.OpenForReading("folder.vyx").IsOpen());
    EXPECT_FALSE(files.OpenForReading("pipe.vyx").IsOpen());
}

}  // namespace
}  // namespace vyx
