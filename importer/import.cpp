#include "importer/import.h"

#include <exception>
#include <memory>

#include "player/song/song_store.h"

#ifndef VYX_HAVE_COMPARE
#define VYX_HAVE_COMPARE 0
#endif
#if VYX_HAVE_COMPARE
#include "importer/compare/compare.h"
#endif

namespace vyx::import {
namespace {

// The player's own loader decides: a song it refuses is never written.
std::string Refusal(const std::vector<uint8_t>& bytes) {
    auto store = std::make_unique<SongStore>();
    const LoadStatus status = LoadSongBytes(*store, bytes.data(), bytes.size());
    FreeSong(*store);
    if (status.Result == LoadResult::Loaded) return {};
    return status.Message.empty() ? std::string("the player refuses the song") : status.Message;
}

void Measure(const uint8_t* data, size_t size, ImportResult& result) {
#if VYX_HAVE_COMPARE
    const RenderResult source = RenderModuleBytes(data, size);
    const RenderResult song = RenderSongBytes(result.Song.data(), result.Song.size());
    if (!source.Sound || !song.Sound) {
        result.Similarity = "similarity not measured: " + (source.Sound ? song.Error : source.Error);
        return;
    }
    const Similarity s = CompareSounds(*source.Sound, *song.Sound);
    result.Similarity = FormatSimilarity(s);
    result.SimilarityMean = s.Mean;
#else
    (void)data;
    (void)size;
    result.Similarity = "similarity not measured: this build has no comparison";
#endif
}

}  // namespace

bool CanCompare() { return VYX_HAVE_COMPARE != 0; }

ImportResult ImportModule(const uint8_t* data, size_t size, const ImportOptions& options) {
    ImportResult result;
    try {
        CaptureResult captured = CaptureModule(data, size, options.Limits);
        if (!captured.Value) {
            result.Error = captured.Error;
            return result;
        }
        result.Format = captured.Value->Format;
        EncodedSong encoded = EncodeCapture(*captured.Value, options.Encode);
        result.Song = encoded.Song.Bytes();
        const std::string refused = Refusal(result.Song);
        if (!refused.empty()) {
            result.Error = "the song made from it would not load: " + refused;
            result.Song.clear();
            return result;
        }
        result.Warnings = std::move(encoded.Warnings);
        result.Details = std::move(encoded.Details);
        result.Title = encoded.Song.Title;
        result.Channels = encoded.Channels;
        result.Samples = encoded.Samples;
        result.Positions = encoded.Positions;
        result.TicksPerRow = encoded.TicksPerRow;
        result.Seconds = encoded.Seconds;
        if (options.Compare) Measure(data, size, result);
        result.Ok = true;
    } catch (const std::bad_alloc&) {
        result = {};
        result.Error = "out of memory";
    } catch (const std::exception& e) {
        result = {};
        result.Error = std::string("cannot be converted: ") + e.what();
    }
    return result;
}

}  // namespace vyx::import
