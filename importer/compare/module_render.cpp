// The source side of a comparison: libxmp plays the module frame by frame into 16-bit
// mono at the chosen rate, nearest-neighbour resampling, until its sequence comes round
// to the restart position for the first time or the render limit is reached.
//
// The render keeps the module's own time: a tick lasts 2.5 / BPM seconds, but libxmp
// mixes a whole number of samples per tick, rounded down (781 for 781.9 at 141 BPM and
// 44,100 Hz), so its own sound runs up to 0.13 % fast and gets a third of a second ahead
// in a five-minute song. The fractions are added up and, each time they make a whole
// sample, the tick's last sample is held one sample longer: the voices keep their pitch
// and the song its length.
#include <xmp.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "importer/compare/compare.h"
#include "importer/libxmp_padding.h"

namespace vyx {
namespace {

constexpr uint32_t LowestRateHz = 8000;
constexpr uint32_t HighestRateHz = 48000;
// A tick's length at one beat per minute: 125 BPM make 50 ticks a second.
constexpr double TickSecondsPerBeatPerMinute = 2.5;

// Lets every return from Render free the context; unique_ptr does not call it for a null context.
struct ContextCloser {
    void operator()(xmp_context context) const { xmp_free_context(context); }
};
using Context = std::unique_ptr<std::remove_pointer_t<xmp_context>, ContextCloser>;

std::string LoadErrorText(int code) {
    // libxmp returns errors as negative numbers while its XMP_ERROR constants are positive, hence
    // the sign change.
    switch (-code) {
        case XMP_ERROR_FORMAT:
            return "not a module format libxmp knows";
        case XMP_ERROR_LOAD:
            return "the module is damaged or truncated";
        case XMP_ERROR_SYSTEM:
            // errno still has to hold the load's failure, so call this straight after loading.
            return std::string("cannot read the module: ") + std::strerror(errno);
        default:
            return "libxmp cannot load the module (error " + std::to_string(-code) + ")";
    }
}

// Plays a loaded module; the caller releases the module.
RenderResult Play(xmp_context context, uint32_t rateHz, double limitSeconds) {
    RenderResult result;
    if (xmp_start_player(context, static_cast<int>(rateHz), XMP_FORMAT_MONO) != 0) {
        result.Error = "libxmp cannot start the module's player";
        return result;
    }
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    // The lowest amplification: many voices summed into one channel clip less.
    xmp_set_player(context, XMP_PLAYER_AMP, 0);

    MonoSound sound;
    sound.RateHz = rateHz;
    const double limit = std::max(0.0, limitSeconds) * rateHz;
    const size_t limitSamples = limit < 4e9 ? static_cast<size_t>(limit) : size_t{4000000000};
    xmp_frame_info info{};
    double owed = 0.0;  // samples the ticks so far lasted longer than libxmp mixed
    while (sound.Samples.size() < limitSamples) {
        if (xmp_play_frame(context) != 0) break;
        xmp_get_frame_info(context, &info);
        if (info.loop_count > 0) break;
        const auto* frame = static_cast<const int16_t*>(info.buffer);
        const size_t count = static_cast<size_t>(info.buffer_size) / sizeof(int16_t);
        if (info.bpm > 0) owed += rateHz * TickSecondsPerBeatPerMinute / info.bpm - double(count);
        const size_t held = owed >= 1.0 && count > 0 ? static_cast<size_t>(owed) : 0;
        owed -= double(held);
        const size_t take = std::min(count + held, limitSamples - sound.Samples.size());
        const size_t at = sound.Samples.size();
        sound.Samples.resize(at + take);
        for (size_t i = 0; i < take; ++i)
            sound.Samples[at + i] = frame[std::min(i, count - 1)] / 32768.0f;
        if (take < count + held) break;
    }
    result.Truncated = sound.Samples.size() >= limitSamples;
    xmp_end_player(context);
    result.Sound = std::move(sound);
    return result;
}

RenderResult Render(const std::string* path, const uint8_t* data, size_t size, uint32_t rateHz,
                    double limitSeconds) {
    RenderResult result;
    if (rateHz < LowestRateHz || rateHz > HighestRateHz) {
        result.Error = "rendering rate " + std::to_string(rateHz) + " Hz is outside 8000 to 48000";
        return result;
    }
    if (!path && size == 0) {
        result.Error = "the module is empty";
        return result;
    }
    Context context(xmp_create_context());
    if (!context) {
        result.Error = "out of memory";
        return result;
    }
    const int loaded =
        path ? xmp_load_module(context.get(), path->c_str())
             : xmp_load_module_from_memory(context.get(), data, static_cast<long>(size));
    if (loaded != 0) {
        result.Error = LoadErrorText(loaded);
        return result;
    }
    PadLibxmpBuffers(context.get());
    result = Play(context.get(), rateHz, limitSeconds);
    xmp_release_module(context.get());
    return result;
}

}  // namespace

// The address passed is never null, so even an empty path goes to libxmp's file loader.
RenderResult RenderModuleFile(const std::string& path, uint32_t rateHz, double limitSeconds) {
    return Render(&path, nullptr, 0, rateHz, limitSeconds);
}

RenderResult RenderModuleBytes(const uint8_t* data, size_t size, uint32_t rateHz,
                               double limitSeconds) {
    return Render(nullptr, data, size, rateHz, limitSeconds);
}

}  // namespace vyx
