// Checks shared by the importer's tests: a song loads in the player's own loader and
// keeps to the format's limits; the cells a built song plays, position by position.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "authoring/song_builder.h"
#include "player/song/song_store.h"

namespace vyx::test {

// Loads the bytes as the player does; fails the test when the player would refuse them.
inline std::unique_ptr<SongStore> ExpectLoads(const std::vector<uint8_t>& bytes) {
    auto store = std::make_unique<SongStore>();
    const LoadStatus status = LoadSongBytes(*store, bytes.data(), bytes.size());
    EXPECT_EQ(status.Result, LoadResult::Loaded) << status.Message;
    const SongHeader& h = store->Header;
    EXPECT_LE(h.SampleCount, 63);
    EXPECT_GE(h.PositionCount, 1);
    EXPECT_LE(h.PositionCount, 1023);
    EXPECT_LE(h.LoopStartPosition, h.LoopEndPosition);
    EXPECT_LE(h.LoopEndPosition, h.PositionCount);
    EXPECT_LE(store->PitchTable.size(), 65535u);
    for (int s = 1; s <= h.SampleCount; ++s) EXPECT_GE(store->PitchCounts[s], 1) << "sample " << s;
    return store;
}

// Every cell of the song in playing order, with the duration of its row.
struct PlayedCell {
    Cell What;
    uint16_t RowDuration;
    int Channel;
};

inline std::vector<std::vector<PlayedCell>> PlayedRows(const SongBuilder& song) {
    std::vector<std::vector<PlayedCell>> rows;
    for (uint16_t id : song.Order) {
        const PatternSpec& p = song.Patterns[id];
        for (const BuiltRow& r : p.Rows) {
            std::vector<PlayedCell> cells;
            for (int ch = 0; ch < 16; ++ch) {
                if (r[static_cast<size_t>(ch)].What != Cell::Kind::None) {
                    cells.push_back({r[static_cast<size_t>(ch)], p.RowDuration, ch});
                }
            }
            rows.push_back(cells);
        }
    }
    return rows;
}

// The duration of every row the song plays, in playing order.
inline std::vector<uint16_t> PlayedRowDurations(const SongBuilder& song) {
    std::vector<uint16_t> durations;
    for (uint16_t id : song.Order) {
        durations.insert(durations.end(), song.Patterns[id].Rows.size(), song.Patterns[id].RowDuration);
    }
    return durations;
}

}  // namespace vyx::test
