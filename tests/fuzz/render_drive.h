// Plays arbitrary bytes through everything the player does with a song once it is
// loaded: the mixer renders block after block, and every display mode draws from the
// rings, the snapshots and the mixer's readings while keys switch between them, mute
// channels, step the volume and jump between patterns. Used by the render fuzz target
// and by the test that replays the checked-in inputs; the sanitizers catch any read or
// write outside a table.
#pragma once

#include <cmath>
#include <memory>

#include "platform/console/console.h"
#include "platform/console/key_buffer.h"
#include "platform/console/text_screen.h"
#include "platform/console/vga_screen.h"
#include "player/display/display.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"

namespace vyx::fuzz {

constexpr int RenderBlocks = 96;

// Keys pressed in turn, one every few blocks: every mode, mutes, volume, jumps and the
// keys the modes act on themselves (H, Up, Down).
inline constexpr KeyPress RenderKeys[] = {
    {'P', 0}, {'+', 0}, {'3', 0}, {'T', 0}, {0, scan::Down}, {0, scan::Up}, {'S', 0},
    {'H', 0}, {'W', 0}, {'K', 0}, {'-', 0}, {'I', 0},        {'V', 0},      {'M', 0},
    {' ', 0}, {'a', 0}, {'P', 0}, {'-', 0}, {'S', 0},        {'K', 0},      {'T', 0},
};

// Returns the number of blocks rendered, or -1 when the bytes are not a playable song.
inline int RenderAndDraw(const uint8_t* data, size_t size) {
    static constexpr uint8_t Factors[] = {1, 2, 4};
    auto song = std::make_unique<SongStore>();
    song->MixRateFactor = Factors[size % 3];
    if (LoadSongBytes(*song, data, size).Result != LoadResult::Loaded) return -1;
    FindHighestChannel(*song);
    BuildPatternList(*song);
    RescalePitches(*song);
    auto seq = std::make_unique<Sequencer>(*song);
    BuildTimeTable(*song, *seq);

    DisplayInputs state;
    state.MixRateFactor = song->MixRateFactor;
    state.SongFileName = "fuzz.vyx";
    state.SongTitle = TrimmedText(song->Header.Title.data(), song->Header.Title.size());
    state.SongComposer = TrimmedText(song->Header.Composer.data(), song->Header.Composer.size());
    state.LogTen = std::log(10.0);
    // Start in any mode but the instructions, which cannot be chosen at start.
    state.DisplayMode = static_cast<uint16_t>(1 + size % 7);
    if (state.DisplayMode == 4) state.DisplayMode = 1;
    MainLoopState loop;
    TextScreen text;
    KeyBuffer keys;
    Console console(text, keys);
    VgaScreen vga(text);

    const uint16_t blockLength = static_cast<uint16_t>(song->MixRateFactor * 384);
    TwoHalves halves(blockLength);
    Mixer mixer(*song, *seq, &halves);
    Display display(state, loop, *song, *seq, mixer, console, vga);

    if (state.DisplayMode == 1) display.PrepareStartScreen();
    seq->EnterPattern(1);
    seq->DecodeAhead(PlaybackSlot);
    mixer.AllocateMixer(blockLength);
    loop.RowChanged = true;
    display.EnterStartMode();

    int blocks = 0;
    size_t key = 0;
    for (; blocks < RenderBlocks; ++blocks) {
        mixer.RenderBlock();
        // Every block counts as a new row, so the modes that read keys only then take
        // them at once.
        loop.RowChanged = true;
        loop.IdleCount = static_cast<int32_t>(blocks * 1000);
        if (blocks % 4 == 3 && key < std::size(RenderKeys)) keys.Push(RenderKeys[key++]);
        display.RunDisplayRoutine();
        if (state.LastKey == 27) break;
    }
    FreeSong(*song);
    return blocks;
}

}  // namespace vyx::fuzz
