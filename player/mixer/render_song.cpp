// Whole-song rendering with a plain pair of output halves.
#include "player/mixer/render_song.h"

#include <algorithm>

#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"

namespace vyx {

RenderedSong RenderSong(SongStore& song, uint32_t blockLimit) {
    RenderedSong result;
    result.BlockLength = static_cast<uint16_t>(song.MixRateFactor * BlockSamplesPerFactor);
    TwoHalves halves(result.BlockLength);
    Sequencer sequencer(song);
    Mixer mixer(song, sequencer, &halves);

    // The mixer must already exist here: constructing it makes it the sequencer's voice control,
    // through which decoded rows restart voices.
    sequencer.EnterPattern(1);
    sequencer.DecodeAhead(PlaybackSlot);
    mixer.AllocateMixer(result.BlockLength);

    while (result.BlockCount < blockLimit) {
        mixer.RenderBlock();
        // Copied out at once, because the two halves take turns and a later block reuses this
        // memory.
        result.Output.insert(result.Output.end(), mixer.FillHalf,
                             mixer.FillHalf + result.BlockLength);
        ++result.BlockCount;
        // Tested after the append, so the block in which the wrap is heard stays in the output.
        if (sequencer.HeardSnapshot().LoopCount > 0) {
            result.LoopHeard = true;
            break;
        }
    }
    return result;
}

}  // namespace vyx
