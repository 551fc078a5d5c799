// A player's screens with everything they read, for the benchmarks of the display and
// of the terminal pictures: a song loaded and prepared as the player prepares it, at
// 44100 Hz (the longest blocks), the sequencer at its first pattern and the mixer
// allocated with every channel on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/key_buffer.h"
#include "platform/console/vga_screen.h"
#include "player/display/display.h"
#include "player/frame/program_state.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"

namespace vyx {

struct DisplayRig {
    static constexpr uint8_t Factor = 4;  // 44100 Hz

    SongStore Song;
    TwoHalves Halves{Factor * BlockSamplesPerFactor};
    Sequencer Seq{Song};
    Mixer Mix{Song, Seq, &Halves};
    TextScreen Screen;
    KeyBuffer Keys;
    Console Con{Screen, Keys};
    VgaScreen Vga{Screen};
    ProgramState Program;
    MainLoopState Loop;
    Display Disp{Program, Loop, Song, Seq, Mix, Con, Vga};

    explicit DisplayRig(const std::vector<uint8_t>& bytes) {
        Song.MixRateFactor = Factor;
        LoadSongBytes(Song, bytes.data(), bytes.size());
        FindHighestChannel(Song);
        BuildPatternList(Song);
        RescalePitches(Song);
        Sequencer pass(Song);
        BuildTimeTable(Song, pass);
        Program.MixRateFactor = Factor;
        Seq.EnterPattern(1);
        Seq.DecodeAhead(PlaybackSlot);
        Mix.AllocateMixer(Factor * BlockSamplesPerFactor);
        Mix.ChannelEnabled.fill(true);
    }
};

}  // namespace vyx
