// The imported side of a comparison: the song as the player's WAV file holds it. The
// song is loaded and its derived tables built as the player does at start, then the
// player's own driver programs the emulated card and the main loop's turns are played
// out: the mixer renders a block into the half the driver hands out, and the card plays
// its halves at its real rate, 1,000,000 / (256 - time constant) Hz, until the song's
// first wrap is heard. The bytes are those `vyxplay --audio=wav:` writes, two silent
// halves of start-up included.
#include <algorithm>
#include <memory>

#include "importer/compare/compare.h"
#include "platform/hardware/blaster_card.h"
#include "platform/hardware/machine.h"
#include "player/blaster/blaster.h"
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

// The card, its machine and the driver, as the player's virtual PC has them.
struct Card {
    Machine Board;
    BlasterCard Device{Board};
    Blaster Driver{Board, [] { return CardEnvironmentValue(CardSettings{}); }, [](uint16_t) {}};
};

}  // namespace

CardRender RenderSongThroughCard(const uint8_t* data, size_t size, uint8_t mixRateFactor,
                                 double limitSeconds) {
    CardRender result;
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
    Sequencer sequencer(*song);
    BuildTimeTable(*song, sequencer);

    const uint16_t blockLength = static_cast<uint16_t>(mixRateFactor * BlockSamplesPerFactor);
    auto card = std::make_unique<Card>();
    Mixer mixer(*song, sequencer, &card->Driver);
    sequencer.EnterPattern(1);
    sequencer.DecodeAhead(PlaybackSlot);
    mixer.AllocateMixer(blockLength);
    if (card->Driver.StartBlaster(blockLength, static_cast<uint16_t>(11025u * mixRateFactor)) !=
        BlasterStarted) {
        result.Error = "the emulated card does not start";
        FreeSong(*song);
        return result;
    }
    // Only this thread touches the machine, as with the player's WAV output.
    card->Board.Ports.SetSingleThreaded(true);
    card->Board.Dma.SetSingleThreaded(true);
    result.RateHz = card->Device.RateHz();

    const double limit = std::max(0.0, limitSeconds) * result.RateHz;
    const size_t limitSamples = limit < 4e9 ? static_cast<size_t>(limit) : size_t{4000000000};
    // The player's wait for the card: the card plays on to the end of the half it is in,
    // whose interrupt hands the next half to the main loop.
    const auto playHalf = [&] {
        uint8_t chunk[4096];
        while (card->Driver.BlockReady.load() == 0 && result.Bytes.size() < limitSamples) {
            const size_t got = card->Device.Render(chunk, sizeof chunk, RenderStop::AtTransferEnd);
            if (got == 0) break;
            result.Bytes.insert(result.Bytes.end(), chunk, chunk + got);
        }
    };
    playHalf();
    while (result.Bytes.size() < limitSamples) {
        mixer.RenderBlock();
        card->Driver.BlockRendered();
        card->Driver.BlockReady.store(0);
        playHalf();
        if (sequencer.HeardSnapshot().LoopCount > 0) break;
    }
    if (result.Bytes.size() >= limitSamples) {
        result.Bytes.resize(limitSamples);
        result.Truncated = true;
    }
    card->Driver.StopBlaster();
    card->Board.Ports.SetSingleThreaded(false);
    card->Board.Dma.SetSingleThreaded(false);
    FreeSong(*song);
    return result;
}

RenderResult RenderSongBytes(const uint8_t* data, size_t size, uint8_t mixRateFactor,
                             double limitSeconds) {
    CardRender heard = RenderSongThroughCard(data, size, mixRateFactor, limitSeconds);
    RenderResult result;
    if (!heard.Error.empty()) {
        result.Error = std::move(heard.Error);
        return result;
    }
    MonoSound sound;
    sound.RateHz = heard.RateHz;
    sound.Samples.resize(heard.Bytes.size());
    for (size_t i = 0; i < heard.Bytes.size(); ++i) {
        sound.Samples[i] = (int(heard.Bytes[i]) - 128) / 128.0f;
    }
    result.Sound = std::move(sound);
    result.Truncated = heard.Truncated;
    return result;
}

}  // namespace vyx
