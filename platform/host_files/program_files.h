// Where the programs' own files are. An installation keeps its data at a fixed place
// relative to the programs (PREFIX/bin/vyxplay beside PREFIX/share/vyx), so a prefix
// that was moved, or unpacked somewhere else, works as well as /usr.
#pragma once

#include <filesystem>

namespace vyx {

// The directory of the running program file, from /proc/self/exe; from argv0 when
// that cannot be read and argv0 names a path. Empty when neither gives one.
std::filesystem::path ProgramDirectory(const char* argv0 = nullptr);

// The installed data directory that belongs to programDirectory, or empty when there
// is none (as in a build tree).
std::filesystem::path DataDirectory(const std::filesystem::path& programDirectory);

// The installed demo song, or empty when the data directory does not hold one.
std::filesystem::path DemoSongPath(const std::filesystem::path& programDirectory);

}  // namespace vyx
