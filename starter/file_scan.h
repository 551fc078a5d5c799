// Finding the song files of the current directory and reading the start of each:
// the directory scan with its live counter, the header pass with its percentage,
// and the trimming of titles and composers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/console.h"
#include "platform/dos/file_system.h"
#include "starter/starter_state.h"

namespace vyx {

constexpr std::size_t StarterHeaderBytes = 57;

// Fills FileName[1..FoundCount] from the directory's "*.vyx" entries, counting them
// right of the cursor; stops at a 2001st match and sets TooManyFiles.
void ScanDirectory(FileTable& table, Console& console, const DosFileSystem& files);

// True when the first 57 bytes of a file hold the magic "VYXK" and version 4.
bool IsSongHeader(const uint8_t* header, std::size_t length);

// Reads the files named in FileName[1..FoundCount] and compacts the valid ones to
// entries 1..FileCount of all six columns, showing the percentage right of the cursor.
// A file that cannot be opened, is not a regular file or is shorter than 57 bytes
// counts as invalid.
void ReadHeaders(FileTable& table, Console& console, const DosFileSystem& files);

// Drops the trailing zero bytes of every FileTitle and FileComposer.
void TrimTexts(FileTable& table);

}  // namespace vyx
