// The imported side of a comparison: the song is loaded and its derived tables built as
// the player does at start, then the player's own mixer renders it block by block. The
// render runs for the song's full length (positions 1 to LoopEndPosition, as the time
// table counts them) and is cut to it, so its duration is the song's, not the block grid's.
#include <algorithm>
#include <memory>

#include "importer/compare/compare.h"
#include "player/blaster/card_rate.h"
#include "player/mixer/mixer.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"

namespace vyx {
namespace {

std::string LoadErrorText(const LoadStatus& status) {
    switch (status.Result) {
        case LoadResult::NotVyx:
            return "not a VYX song";
        case LoadResult::WrongVersion:
            return "not a VYX version 4 song";
        case LoadResult::OutOfMemory:
            return "out of memory";
        default:
            return status.Message.empty() ? "the song does not load" : status.Message;
    }
}

}  // namespace

RenderResult RenderSongBytes(const uint8_t* data, size_t size, uint8_t mixRateFactor,
                             double limitSeconds) {
    RenderResult result;
    if (mixRateFactor != 1 && mixRateFactor != 2 && mixRateFactor != 4) {
        result.Error = "mixing rate factor " + std::to_string(mixRateFactor) + " is not 1, 2 or 4";
        return result;
    }
    auto song = std::make_unique<SongStore>();
    song->MixRateFactor = mixRateFactor;
    const LoadStatus status = LoadSongBytes(*song, data, size);
    if (status.Result != LoadResult::Loaded) {
        result.Error = LoadErrorText(status);
        return result;
    }
    FindHighestChannel(*song);
    BuildPatternList(*song);
    RescalePitches(*song);
    {
        Sequencer pass(*song);
        BuildTimeTable(*song, pass);
    }

    // As heard: the card plays at what the driver's time constant gives, not the nominal rate.
    const uint32_t rateHz = CardRateForRequest(11025u * mixRateFactor);
    const uint16_t blockLength = static_cast<uint16_t>(mixRateFactor * BlockSamplesPerFactor);
    const double limit = std::max(0.0, limitSeconds) * rateHz;
    size_t wanted = song->SongLength;
    if (wanted > limit) {
        wanted = static_cast<size_t>(limit);
        result.Truncated = true;
    }

    TwoHalves halves(blockLength);
    Sequencer sequencer(*song);
    Mixer mixer(*song, sequencer, &halves);
    sequencer.EnterPattern(1);
    sequencer.DecodeAhead(PlaybackSlot);
    mixer.AllocateMixer(blockLength);

    MonoSound sound;
    sound.RateHz = rateHz;
    sound.Samples.reserve(wanted + blockLength);
    while (sound.Samples.size() < wanted) {
        mixer.RenderBlock();
        const size_t take = std::min<size_t>(blockLength, wanted - sound.Samples.size());
        const size_t at = sound.Samples.size();
        sound.Samples.resize(at + take);
        for (size_t i = 0; i < take; ++i) {
            sound.Samples[at + i] = (int(mixer.FillHalf[i]) - 128) / 128.0f;
        }
    }
    result.Sound = std::move(sound);
    return result;
}

}  // namespace vyx
