// Renders a loaded song from its start the way the player plays it, without a card:
// the sequencer enters position 1 and decodes ahead, the mixer is allocated for the
// song's mixing rate, and blocks are rendered until the first wrap of the song loop is
// heard or a block limit is reached. Used by the tests, the benchmarks and batch tools.
#pragma once

#include <cstdint>
#include <vector>

#include "player/song/song_store.h"

namespace vyx {

struct RenderedSong {
    uint16_t BlockLength = 0;
    uint32_t BlockCount = 0;
    bool LoopHeard = false;       // the render ended at the first wrap of the song loop
    std::vector<uint8_t> Output;  // the 8-bit blocks in order, BlockLength bytes each
};

// The store must be loaded with its derived tables built (FindHighestChannel,
// BuildPatternList, RescalePitches, BuildTimeTable).
RenderedSong RenderSong(SongStore& song, uint32_t blockLimit);

}  // namespace vyx
