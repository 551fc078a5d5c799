// Files and directory search of the virtual PC, with the DOS rules the programs rely
// on: names match without regard to case ("*.vyx" finds "a.VYX"), a search takes a
// pattern and an attribute mask, and a file opened for reading is always a regular
// file (a directory or a pipe never is, so a read can neither fail oddly nor block).
//
// Everything is relative to the file system's CurrentDirectory, so tests can point a
// file system at a directory of their own without changing the process's directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyx {

// Attribute bits of a directory entry.
namespace DosAttribute {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t VolumeLabel = 0x08;
constexpr uint8_t Directory = 0x10;
constexpr uint8_t Archive = 0x20;
constexpr uint8_t All = 0x3F;
}  // namespace DosAttribute

// Compares two names byte by byte with ASCII letters folded to one case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// Matches a name against a pattern of '*' (any run of characters, dots included) and
// '?' (any one character), with ASCII letters folded to one case.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

struct DosDirectoryEntry {
    std::string Name;    // the entry's own name, in its own letter case
    uint8_t Attributes;  // DosAttribute bits
    int64_t Size;        // bytes, 0 for anything but a regular file
};

// A search of one directory. The entries are delivered in byte order of their names,
// so that a listing does not depend on how the host stores its directories.
class DosDirectorySearch {
  public:
    // The next matching entry, or nothing when the search has no more entries.
    std::optional<DosDirectoryEntry> FindNext();

  private:
    friend class DosFileSystem;
    std::vector<DosDirectoryEntry> Matches;
    size_t NextIndex = 0;
};

// A file opened for reading as bytes. Closing is automatic; Close may be called early.
class DosFile {
  public:
    DosFile() = default;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    ~DosFile();

    bool IsOpen() const { return Handle >= 0; }
    int64_t Size() const { return ByteSize; }
    // Reads up to length bytes; returns how many were read (short at the end of the file).
    size_t Read(void* buffer, size_t length);
    void Close();

  private:
    friend class DosFileSystem;
    int Handle = -1;
    int64_t ByteSize = 0;
};

class DosFileSystem {
  public:
    DosFileSystem() = default;
    explicit DosFileSystem(std::filesystem::path currentDirectory)
        : CurrentDirectory(std::move(currentDirectory)) {}

    // Starts a search of the current directory. Entries whose Hidden, System,
    // VolumeLabel or Directory bits are not all in attributeMask are left out; plain
    // files always match, as on DOS.
    DosDirectorySearch FindFirst(std::string_view pattern, uint8_t attributeMask) const;

    // The host path of a name in the current directory: the entry of that exact name
    // if there is one, else the first entry whose name equals it without regard to
    // case, else the name as given (for creating a new file).
    std::filesystem::path Resolve(std::string_view name) const;

    // Opens a regular file for reading; the result is not open when there is no such
    // file, it cannot be read, or it is not a regular file.
    DosFile OpenForReading(std::string_view name) const;

    std::filesystem::path CurrentDirectory = ".";
};

}  // namespace vyx
