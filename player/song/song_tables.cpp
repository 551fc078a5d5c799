// The tables derived from a loaded song (the sorted pattern list with its size
// statistics, the highest channel used, the pitch steps at the mixing rate) and the
// release of the store at the end of the run.
#include <algorithm>

#include "player/song/song_store.h"

namespace vyx {

// Computes playback data from the tables in a SongStore and empties the store when asked. The
// functions meet in the store alone: two read the order table, RescalePitches rewrites the pitch
// table in place, and PitchStepAt reads one entry of it. An entry keeps its step as high, low,
// middle byte, so 01 45 23 means 0x012345, and reader and rescaler must agree on that. An index
// past the table gives 0.
uint32_t SongStore::PitchStepAt(uint32_t index) const {
    const size_t at = static_cast<size_t>(index) * PitchEntrySize;
    if (at + PitchEntrySize > PitchTable.size()) return 0;
    return static_cast<uint32_t>(PitchTable[at]) << 16 | PitchTable[at + 1] |
           PitchTable[at + 2] << 8;
}

void FindHighestChannel(SongStore& store) {
    store.HighestChannel = 0;
    const unsigned end = std::min<size_t>(store.Header.LoopEndPosition, store.OrderTable.size());
    for (unsigned p = 1; p <= end; ++p) {
        const uint16_t mask = store.PatternWord(store.OrderTable[p - 1] + 3u);
        // Searching from the top down to the highest channel found so far means that the first set
        // bit is the new maximum: from 0, a mask of 0x0006 gives 2.
        for (int channel = ChannelCount - 1; channel > store.HighestChannel; --channel) {
            if (mask >> channel & 1) {
                store.HighestChannel = static_cast<uint8_t>(channel);
                break;
            }
        }
    }
}

void BuildPatternList(SongStore& store) {
    const size_t count = std::min<size_t>(store.Header.PositionCount, store.OrderTable.size());
    std::vector<uint16_t>& list = store.SortedPatternOffsets;
    list.assign(MaxPositions + 2, 0);
    std::copy_n(store.OrderTable.begin(), count, list.begin() + 1);
    std::sort(list.begin() + 1, list.begin() + 1 + static_cast<ptrdiff_t>(count));
    const auto last = std::unique(list.begin() + 1, list.begin() + 1 + static_cast<ptrdiff_t>(count));
    const auto distinct = static_cast<uint16_t>(last - (list.begin() + 1));
    store.DistinctPatternCount = distinct;
    // The end of the pattern data closes the list, so that the last pattern gets a size too.
    // Offsets 40, 10, 40 with 100 bytes of data give 10, 40, 100 from index 1 on, hence sizes 30
    // and 60.
    list[distinct + 1u] = store.Header.PatternDataSize;
    std::fill(list.begin() + distinct + 2, list.end(), 0);

    store.SmallestPatternSize = 65535;
    store.BiggestPatternSize = 0;
    for (unsigned k = 1; k <= distinct; ++k) {
        const auto size = static_cast<uint16_t>(list[k + 1] - list[k]);
        store.SmallestPatternSize = std::min(store.SmallestPatternSize, size);
        store.BiggestPatternSize = std::max(store.BiggestPatternSize, size);
    }
}

void RescalePitches(SongStore& store) {
    std::vector<uint8_t>& table = store.PitchTable;
    for (size_t at = 0; at + PitchEntrySize <= table.size(); at += PitchEntrySize) {
        const uint32_t step = static_cast<uint32_t>(table[at]) << 16 | table[at + 1] |
                              table[at + 2] << 8;
        // Factor 2 keeps the step, 1 doubles it and 4 halves it, rounding down. The factor must
        // not be 0, and a second call would scale the scaled steps.
        const uint32_t scaled = step * 2 / store.MixRateFactor;
        table[at] = static_cast<uint8_t>(scaled >> 16);
        table[at + 1] = static_cast<uint8_t>(scaled);
        table[at + 2] = static_cast<uint8_t>(scaled >> 8);
    }
}

void FreeSong(SongStore& store) {
    // Swapping with empty vectors gives the memory back; clear() would keep it.
    std::vector<uint8_t>().swap(store.MessageBlock);
    std::vector<uint8_t>().swap(store.PitchTable);
    std::vector<uint16_t>().swap(store.OrderTable);
    std::vector<uint32_t>().swap(store.TimeTable);
    std::vector<uint8_t>().swap(store.PatternData);
    std::vector<uint16_t>().swap(store.SortedPatternOffsets);
    for (std::vector<uint8_t>& data : store.SampleData) std::vector<uint8_t>().swap(data);
    // With the counts at 0, loops bounded by them no longer reach into the emptied tables.
    store.Header.SampleCount = 0;
    store.Header.PositionCount = 0;
    store.Header.LoopStartPosition = 0;
    store.Header.LoopEndPosition = 0;
    store.Header.PatternDataSize = 0;
    store.SampleTable.fill(SampleInfo{});
}

}  // namespace vyx
