// What "vyxplay --info SONG" (and --json) prints: the song's header, the sizes of its sections and
// patterns, its playing time and its message lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/frame/program_state.h"
#include "player/song/song_store.h"

namespace vyx {

// The lines of a message block as code page 437 texts, taking the records the way the
// main screen does: 0 is an empty line; a byte with bit 7 set is skipped and the next
// byte read in its place; then a byte with bit 6 set and the byte after it are an empty
// line, and any other byte is the length of the text that follows. Reading stops at the
// end of the block, so a damaged block gives fewer or shorter lines.
std::vector<std::string> MessageLines(const std::vector<uint8_t>& block);

// Minutes and seconds, "m:ss".
std::string FormatPlayingTime(uint32_t seconds);

// The song's playing time in whole seconds as SongSeconds rounds it, but without its
// 16-bit limit (the main screen keeps that one).
uint32_t FullSongSeconds(const SongStore& song, uint8_t mixRateFactor);

// The report, one UTF-8 line per entry. Bytes from the song appear as the characters
// code page 437 shows for them, so no control byte is ever written.
std::vector<std::string> SongInfoLines(const ProgramState& state, const SongStore& song);

// The same facts as one line of JSON (an object); texts as UTF-8, controls escaped.
std::string SongInfoJson(const ProgramState& state, const SongStore& song);

}  // namespace vyx
