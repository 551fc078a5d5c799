// Text files of lines ended by carriage return and line feed, as DOS programs write
// them. A created file replaces the old one only when it has been written completely,
// so a failed write never leaves a half-written file behind.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos/file_system.h"
#include "platform/host_files/replacement_file.h"

namespace vyx {

class DosTextWriter {
  public:
    DosTextWriter() = default;
    DosTextWriter(const DosTextWriter&) = delete;
    DosTextWriter& operator=(const DosTextWriter&) = delete;
    ~DosTextWriter();

    // Creates the file name in the file system's current directory (written beside it
    // first and put in place by Close, with the mode and, where the process may, the
    // owner of the file it replaces). False when it cannot be created.
    bool Create(const DosFileSystem& files, std::string_view name);
    bool IsOpen() const { return File.Fd() >= 0; }
    // Writes the text followed by CR LF.
    void WriteLine(std::string_view text);
    // Writes the text as it is.
    void Write(std::string_view text);
    // Finishes the file and puts it in place; false when anything failed on the way,
    // in which case the old file stays as it was.
    bool Close();

  private:
    ReplacementFile File;
    bool Failed = false;
};

class DosTextReader {
  public:
    // Opens and reads the whole file; false when it cannot be opened.
    bool Open(const DosFileSystem& files, std::string_view name);
    bool IsOpen() const { return Opened; }
    // The next line without its line end (CR LF, a lone LF or a lone CR); false at
    // the end of the file. A last line without a line end is still a line.
    bool ReadLine(std::string& line);
    bool AtEnd() const { return Position >= Content.size(); }
    // The unread rest of the file, for readers that work character by character.
    std::string_view Rest() const { return std::string_view(Content).substr(Position); }
    void Skip(size_t count) { Position = std::min(Content.size(), Position + count); }
    void Close();

  private:
    bool Opened = false;
    std::string Content;
    size_t Position = 0;
};

}  // namespace vyx
