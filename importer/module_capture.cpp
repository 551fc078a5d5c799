// Stepping libxmp: the player is started at a low mixing rate (its sound is not used, but
// sample positions only advance while it mixes) and every frame's channel information is
// kept. Two passes follow: the first measures the constant that turns periods into
// frame rates (libxmp does not publish it; it differs between formats), from how far
// each voice's position moved between frames; the second decides where samples were
// started, from the positions and the row events.
#include "importer/module_capture.h"

#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace vyx::import {
namespace {

constexpr int CaptureRateHz = 8000;

// Effects that glide to a note instead of starting it (tone portamento, alone or with a
// volume slide), and the note delay, whose note starts later in the row.
constexpr int FxTonePorta = 0x03;
constexpr int FxTonePortaSlide = 0x05;
constexpr int FxExtended = 0x0E;

// One voice in one tick, as libxmp reported it. Sample stays -1 for a voice that is not sounding;
// both passes test it first, so the other fields mean something only when it is 0 or more.
struct RawVoice {
    int16_t Sample = -1;
    bool EventNote = false;   // a row event with a note that starts at the row's first tick
    uint32_t Position = 0;
    double InversePeriod = 0; // 1 / period
    float Volume = 0;
};

// Ends the player, releases the module and frees the context, in that order, since each step needs
// what the next one destroys.
struct ContextCloser {
    void operator()(char* ctx) const {
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
};

// libxmp returns its errors as negative numbers, so the code is negated before it is compared with
// the XMP_ERROR constants. Codes without a case of their own are reported as a damaged module.
std::string LoadError(int code) {
    switch (-code) {
    case XMP_ERROR_FORMAT: return "not a module format libxmp knows";
    case XMP_ERROR_DEPACK: return "the packed module could not be unpacked";
    case XMP_ERROR_SYSTEM: return std::string("system error: ") + std::strerror(errno);
    default: return "the module is damaged or cut short";
    }
}

bool StartsNote(const xmp_event& e) {
    if (e.note == 0 || e.note > 0x80) return false;  // none, key off, cut or fade
    // An event has two effect slots, and either one can turn its note into a glide or a delayed
    // note.
    for (const auto& [type, param] : {std::pair{e.fxt, e.fxp}, std::pair{e.f2t, e.f2p}}) {
        if (type == FxTonePorta || type == FxTonePortaSlide) return false;
        // The high half of the parameter selects the extended command and the low half is its
        // argument: 0xD3 delays the note by three ticks, so nothing starts at the row's first
        // tick, while 0xD0 delays by none and still counts as a start.
        if (type == FxExtended && (param >> 4) == 0xD && (param & 0xF) != 0) return false;
    }
    return true;
}

// The text sits in a fixed array that may be filled without a terminator, so the length is bounded
// by the array's capacity.
std::string Trimmed(const char* text, size_t capacity) {
    std::string s(text, strnlen(text, capacity));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A sample without usable data still comes back, with its name and an empty Wave. This keeps the
// list's indexes equal to libxmp's sample numbers, and the first pass treats voices playing such a
// sample as silent.
CapturedSample ConvertSample(const xmp_sample& in) {
    CapturedSample out;
    out.Name = Trimmed(in.name, sizeof in.name);
    if ((in.flg & XMP_SAMPLE_SYNTH) || in.data == nullptr || in.len <= 0) return out;
    const size_t length = static_cast<size_t>(in.len);
    out.Wave.resize(length);
    if (in.flg & XMP_SAMPLE_16BIT) {
        const auto* words = reinterpret_cast<const int16_t*>(in.data);
        for (size_t i = 0; i < length; ++i) {
            // Adding 128 rounds to the nearest 8-bit step: 200 becomes 328 >> 8 = 1. The top of
            // the range needs the clamp, as 32767 gives 128, which would wrap to -128 in an
            // int8_t.
            const int v = (words[i] + 128) >> 8;
            out.Wave[i] = static_cast<int8_t>(std::clamp(v, -128, 127));
        }
    } else {
        std::memcpy(out.Wave.data(), in.data, length);
    }
    if ((in.flg & XMP_SAMPLE_LOOP) && in.lps >= 0 && in.lpe > in.lps) {
        out.Looped = true;
        out.PingPong = (in.flg & XMP_SAMPLE_LOOP_BIDIR) != 0;
        out.LoopStart = static_cast<uint32_t>(in.lps);
        out.LoopEnd = static_cast<uint32_t>(std::min(in.lpe, in.len));
        // The end was cut to the sample's length, which can leave no loop. With 100 frames and a
        // loop from 120 to 200 the end becomes 100, below the start, so the sample is taken as
        // playing once.
        if (out.LoopEnd <= out.LoopStart) out.Looped = out.PingPong = false;
    }
    return out;
}

// Where a voice's sample would stand after advancing `frames` from `from` without being
// started again; ping-pong loops are not followed (they never count as a restart).
double ExpectedPosition(const CapturedSample& s, double from, double frames) {
    double at = from + frames;
    if (s.Looped && !s.PingPong && at >= s.LoopEnd) {
        const double loop = s.LoopEnd - s.LoopStart;
        at = s.LoopStart + std::fmod(at - s.LoopStart, loop);
    }
    return at;
}

}  // namespace

// Failure to load or start, too much wall time and a module with no ticks all return an Error and
// no Value. Reaching the music time or memory limit is a success with Truncated set.
CaptureResult CaptureModule(const uint8_t* data, size_t size, const CaptureLimits& limits) {
    CaptureResult result;
    std::unique_ptr<char, ContextCloser> ctx;
    {
        xmp_context raw = xmp_create_context();
        if (raw == nullptr) return {std::nullopt, "out of memory"};
        const int loaded = xmp_load_module_from_memory(raw, data, static_cast<long>(size));
        if (loaded != 0) {
            xmp_free_context(raw);
            return {std::nullopt, LoadError(loaded)};
        }
        if (xmp_start_player(raw, CaptureRateHz, XMP_FORMAT_MONO) != 0) {
            xmp_release_module(raw);
            xmp_free_context(raw);
            return {std::nullopt, "libxmp's player would not start"};
        }
        // The context gets its owner only once the player runs, because the closer ends the
        // player. The failures above release just what exists by then; from here on each return
        // cleans up by itself.
        ctx.reset(raw);
    }
    // The mixed sound is thrown away, so the cheapest interpolation will do.
    xmp_set_player(ctx.get(), XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);

    xmp_module_info info{};
    xmp_get_module_info(ctx.get(), &info);
    const xmp_module& mod = *info.mod;

    Capture capture;
    capture.Title = Trimmed(mod.name, sizeof mod.name);
    capture.Format = Trimmed(mod.type, sizeof mod.type);
    if (info.comment != nullptr) capture.Message = info.comment;
    for (int i = 0; i < mod.smp; ++i) capture.Samples.push_back(ConvertSample(mod.xxs[i]));
    for (int i = 0; i < mod.ins; ++i) capture.Names.push_back(Trimmed(mod.xxi[i].name, sizeof mod.xxi[i].name));
    // The frame information holds XMP_MAX_CHANNELS channel entries, so the clamp keeps the voice
    // loop inside that array.
    capture.Voices = std::clamp(mod.chn, 0, XMP_MAX_CHANNELS);
    const double volumeBase = info.vol_base > 0 ? info.vol_base : 64;

    // First pass: the raw frames.
    const auto wallStart = std::chrono::steady_clock::now();
    // A flat table: voice ch of tick t is at t * voices + ch. Silent voices are stored too, or
    // this indexing would slip.
    std::vector<RawVoice> raw;
    std::vector<int> tickRow;
    double seconds = 0;
    int restartPosition = -1, restartRow = -1;
    xmp_frame_info fi{};
    for (;;) {
        if (xmp_play_frame(ctx.get()) != 0) break;
        xmp_get_frame_info(ctx.get(), &fi);
        // The first frame of the repeat is not recorded. Only its position and row are kept, to
        // find the matching recorded tick at the end.
        if (fi.loop_count > 0) {
            restartPosition = fi.pos;
            restartRow = fi.row;
            break;
        }
        // frame_time is in microseconds: 20000 gives 0.02 s. The same 0.02 s stands in when no
        // time is reported, so the music time limit is still reached.
        const double tickSeconds = fi.frame_time > 0 ? fi.frame_time / 1e6 : 0.02;
        // Checked before anything is stored for this tick, so the limits are not overstepped and
        // the per-tick lists stay equally long.
        if (seconds + tickSeconds > limits.MaxSeconds ||
            raw.size() + static_cast<size_t>(capture.Voices) > limits.MaxVoiceTicks) {
            capture.Truncated = true;
            break;
        }
        // The clock is read once in 256 ticks to keep the check cheap.
        if ((capture.TickCount() & 255) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() >
                limits.MaxWallSeconds) {
            return {std::nullopt, "libxmp's player took too long over the module"};
        }
        seconds += tickSeconds;
        capture.TickSeconds.push_back(tickSeconds);
        capture.TickPosition.push_back(static_cast<uint32_t>(std::max(fi.pos, 0)));
        capture.RowStart.push_back(fi.frame == 0);
        tickRow.push_back(fi.row);
        for (int ch = 0; ch < capture.Voices; ++ch) {
            const xmp_channel_info& ci = fi.channel_info[ch];
            RawVoice v;
            if (ci.sample < capture.Samples.size() && ci.period > 0 &&
                !capture.Samples[ci.sample].Wave.empty()) {
                v.Sample = static_cast<int16_t>(ci.sample);
                v.Position = ci.position;
                // libxmp reports periods multiplied by 4096. A reported 428 * 4096 gives 1 / 428,
                // which times PalPeriodHz is 8287 Hz.
                v.InversePeriod = 4096.0 / ci.period;
                v.Volume = static_cast<float>(std::min(1.0, ci.volume / volumeBase));
                // The row's event is consulted only on its first tick. A start on a later tick,
                // such as a delayed note, has to show in the position or the sample number.
                v.EventNote = fi.frame == 0 && StartsNote(ci.event);
            }
            raw.push_back(v);
        }
    }
    const size_t ticks = capture.TickCount();
    const size_t voices = static_cast<size_t>(capture.Voices);

    // The period constant, from voices that moved forwards without wrapping or ending.
    double moved = 0, weight = 0;
    // The constant is frames moved divided by the sum of seconds / period. At period 428 a 0.02 s
    // tick moves about 165.74 frames; divided by 0.02 / 428 that is about 3,546,836, the PAL
    // value. Summing over all usable steps first evens out the rounding of whole-frame positions.
    for (size_t t = 1; t < ticks; ++t) {
        for (size_t ch = 0; ch < voices; ++ch) {
            const RawVoice& a = raw[(t - 1) * voices + ch];
            const RawVoice& b = raw[t * voices + ch];
            if (a.Sample < 0 || b.Sample != a.Sample || b.EventNote || b.Position <= a.Position) continue;
            const CapturedSample& s = capture.Samples[static_cast<size_t>(a.Sample)];
            // Inside a loop a wrap may hide in any step, so only the part before it counts.
            const uint32_t end = s.Looped ? s.LoopStart : static_cast<uint32_t>(s.Wave.size());
            if (b.Position + 1 >= end) continue;
            moved += b.Position - a.Position;
            // The step into tick t was played at the previous tick's rate and for its length; the
            // second pass pairs them in the same way.
            weight += a.InversePeriod * capture.TickSeconds[t - 1];
        }
    }
    double periodHz = PalPeriodHz;
    if (weight > 0 && moved > 1000) {
        const double measured = moved / weight;
        // The two known constants lie only about 0.9% apart, so the nearer one is taken to remove
        // measuring noise. A measurement more than 2% away from it is kept as it is. With 1000
        // frames of movement or fewer, PAL is assumed.
        periodHz = std::abs(measured / NtscPeriodHz - 1) < std::abs(measured / PalPeriodHz - 1)
                       ? NtscPeriodHz
                       : PalPeriodHz;
        if (std::abs(measured / periodHz - 1) > 0.02) periodHz = measured;
    }

    // Second pass: rates and starts.
    capture.Ticks.resize(ticks * voices);
    for (size_t t = 0; t < ticks; ++t) {
        for (size_t ch = 0; ch < voices; ++ch) {
            const RawVoice& v = raw[t * voices + ch];
            VoiceTick& out = capture.Ticks[t * voices + ch];
            if (v.Sample < 0) continue;
            out.Sample = v.Sample;
            out.FrequencyHz = static_cast<float>(v.InversePeriod * periodHz);
            out.Volume = v.Volume;
            // The first tick has nothing to be compared with, so a voice sounding there counts as
            // started.
            bool started = v.EventNote || t == 0;
            if (!started) {
                const RawVoice& p = raw[(t - 1) * voices + ch];
                // This also catches a voice coming back from silence, whose previous Sample is -1.
                if (p.Sample != v.Sample) {
                    started = true;
                } else {
                    const CapturedSample& s = capture.Samples[static_cast<size_t>(v.Sample)];
                    const double advance = p.InversePeriod * periodHz * capture.TickSeconds[t - 1];
                    const double expected = ExpectedPosition(s, p.Position, advance);
                    const double ended = static_cast<double>(s.Wave.size());
                    const bool wasOver = !s.Looped && p.Position + 1 >= s.Wave.size();
                    // Two frames for rounding plus 2% for the rate: an expected advance of 165
                    // frames allows 5.3.
                    const double tolerance = 2 + advance * 0.02;
                    if (s.PingPong) {
                        // The direction inside a ping-pong loop is not tracked, so only a fall
                        // from the loop to before its start is taken as a start.
                        started = v.Position < s.LoopStart && p.Position >= s.LoopStart;
                    } else if (wasOver) {
                        started = v.Position < p.Position;
                    } else if (!s.Looped && expected >= ended) {
                        // The sample should run out during this tick, so where exactly it stopped
                        // says little; only a clear move backwards means a new start.
                        started = v.Position + tolerance < p.Position;
                    } else {
                        double off = std::abs(v.Position - expected);
                        if (s.Looped && v.Position >= s.LoopStart && expected >= s.LoopStart) {
                            // Positions on either side of the loop's seam are close in truth. In a
                            // loop from 100 to 300, expecting 298 and finding 102 differs by 196,
                            // but by only 4 around the loop.
                            off = std::min(off, (s.LoopEnd - s.LoopStart) - off);  // around the loop
                        }
                        started = off > tolerance;
                    }
                }
            }
            if (started) {
                out.Trigger = true;
                // The reported position is kept, not zero, so a start partway into the sample
                // keeps its offset.
                out.StartFrame = v.Position;
            }
        }
    }

    // The first row start with the same position and row becomes the loop point. When the capture
    // was cut by a limit no restart was seen, and LoopTick keeps its default.
    if (restartPosition >= 0) {
        for (size_t t = 0; t < ticks; ++t) {
            if (capture.RowStart[t] && capture.TickPosition[t] == static_cast<uint32_t>(restartPosition) &&
                tickRow[t] == restartRow) {
                capture.LoopTick = t;
                break;
            }
        }
    }
    if (ticks == 0) return {std::nullopt, "the module plays no music"};
    result.Value = std::move(capture);
    return result;
}

}  // namespace vyx::import
