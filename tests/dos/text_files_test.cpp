/*
 * Checks the line-based writer and reader for text files. The writer collects its lines in a
 * scratch file that takes the final name on Close, so tests look at the result after Close has
 * succeeded. The reader accepts several kinds of line end and gives back lines without them.
 */
#include "platform/dos/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ios>

#include "tests/dos/temp_directory.h"

namespace vyx {
namespace {

using testing::TempDirectory;

TEST(DosTextWriter, WritesLinesWithCarriageReturnAndLineFeed) {
    TempDirectory dir;
    DosFileSystem files(dir.Path);
    DosTextWriter writer;
    ASSERT_TRUE(writer.Create(files, "out.cfg"));
    writer.WriteLine("2");
    writer.WriteLine("SONG1");
    writer.WriteLine("");
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(dir.ReadFile("out.cfg"), "2\r\nSONG1\r\n\r\n");
    // One entry in the directory means that no scratch file is left beside out.cfg.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1);
}

TEST(DosTextWriter, ReplacesAnOldFileOnlyWhenClosed) {
    TempDirectory dir;
    dir.WriteFile("out.cfg", "old\r\n");
    DosFileSystem files(dir.Path);
    DosTextWriter writer;
    ASSERT_TRUE(writer.Create(files, "out.cfg"));
    writer.WriteLine("new");
    // The line is written but the writer is still open, so a reader must see the old content in
    // full.
    EXPECT_EQ(dir.ReadFile("out.cfg"), "old\r\n");
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(dir.ReadFile("out.cfg"), "new\r\n");
}

// The scratch file is made private (0600); the file it becomes gets what the umask
// leaves of 0666, whether it is new or takes the place of one that was just written.
TEST(DosTextWriter, AWrittenFileFollowsTheUmask) {
    // Each expected mode is 0666 without the mask's bits: 022 leaves 0644, 077 leaves 0600 and 002
    // leaves 0664.
    const struct {
        mode_t Mask;
        mode_t Expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        // The umask belongs to the whole process, so the old one is kept and put back after each
        // case.
        const mode_t old_mask = ::umask(c.Mask);
        TempDirectory dir;
        DosFileSystem files(dir.Path);
        // The first round creates new.cfg, the second replaces it.
        for (int round = 0; round < 2; ++round) {
            DosTextWriter writer;
            ASSERT_TRUE(writer.Create(files, "new.cfg"));
            writer.WriteLine("0");
            ASSERT_TRUE(writer.Close());
            struct stat status {};
            ASSERT_EQ(::stat((dir.Path / "new.cfg").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.Expected) << std::oct << "umask " << c.Mask;
        }
        ::umask(old_mask);
    }
}

TEST(DosTextWriter, CreateFailsInAMissingDirectory) {
    DosFileSystem files("/nonexistent/vyx/directory");
    DosTextWriter writer;
    EXPECT_FALSE(writer.Create(files, "out.cfg"));
    // Close also reports failure when Create did not succeed, so a caller that checks only Close
    // still notices.
    EXPECT_FALSE(writer.Close());
}

TEST(DosTextReader, ReadsLinesWhateverTheirLineEnds) {
    TempDirectory dir;
    // The pair after four is one line end and the next pair makes an empty line; last has no line
    // end but still counts, giving six lines.
    dir.WriteFile("in.cfg", "one\r\ntwo\nthree\rfour\r\n\r\nlast");
    DosFileSystem files(dir.Path);
    DosTextReader reader;
    ASSERT_TRUE(reader.Open(files, "IN.CFG"));
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
    EXPECT_TRUE(reader.AtEnd());
}

TEST(DosTextReader, MissingFileDoesNotOpen) {
    TempDirectory dir;
    DosFileSystem files(dir.Path);
    DosTextReader reader;
    EXPECT_FALSE(reader.Open(files, "none.cfg"));
    std::string line;
    EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
}  // namespace vyx
