// Stepping libxmp: the player is started at a low mixing rate (its sound is not used, but
// sample positions only advance while it mixes) and every frame's channel information is
// kept. Then, one job each: the constant that turns each sample's periods into frame
// rates is measured (libxmp does not publish it; it differs between formats and may differ
// between samples) from how far its voices moved over the output samples libxmp really
// mixed; where samples were started again is decided from the positions and the row
// events; and the tick where the module's restart point lies is found.
#include "importer/module_capture.h"

#include <malloc.h>
#include <xmp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>

#include "importer/background_voices.h"
#include "importer/libxmp_padding.h"
#include "importer/module_headers.h"

namespace vyx::import {
namespace {

constexpr int CaptureRateHz = 8000;
// A tick's length at one beat per minute in the tracker formats: 125 BPM make 50 ticks a
// second.
constexpr double TickSecondsPerBeatPerMinute = 2.5;

// Effects that glide to a note instead of starting it (tone portamento, alone or with a
// volume slide), and the note delay, whose note starts later in the row.
constexpr int FxTonePorta = 0x03;
constexpr int FxTonePortaSlide = 0x05;
constexpr int FxExtended = 0x0E;
// Notes in the background get the voices a song has beyond the module's channels, and at
// least a few: more buy little that is heard and cost the song bytes.
constexpr int VoicesBeyondTheModule = 16;
constexpr int MinimumBackgroundVoices = 4;
// IT's S7x: what becomes of a channel's notes in the background, or of its own note.
constexpr int FxInstrumentFunction = 0x83;

// How far a voice may stand from where it should be and still count as carried on: a
// couple of frames for rounding, and a share of the tick's advance for pitch changes
// inside a tick.
constexpr double RestartToleranceFrames = 2.0;
constexpr double RestartToleranceShare = 0.02;

// The measured period constant is taken for the PAL or NTSC one within this share (they
// lie 0.92 % apart); a sample needs this many frames of unbroken movement to be measured
// on its own, else it takes the module's.
constexpr double ClockSnapShare = 0.0025;
constexpr double MinimumMeasuredFrames = 1000.0;
// A wrap inside a loop is undone only where the step is well short of the loop, so that
// a tuning up to this far from the PAL clock cannot hide a second wrap.
constexpr double LoopShareForUnwrap = 0.8;
// Where no voice can be measured, a second run of this many ticks with samples this long
// (silent and unlooped) measures it: enough for a few seconds of notes at any pitch.
constexpr size_t ProbeFrames = 1 << 16;
constexpr size_t ProbeTicks = 300;

struct RawVoice {
    int16_t Sample = -1;
    bool EventNote = false;  // a row event with a note that starts at the row's first tick
    uint32_t Position = 0;
    double InversePeriod = 0;  // 1 / period
    float Volume = 0;
    int16_t Instrument = -1;   // libxmp's index
    int16_t Key = -1;          // the note, as libxmp numbers them
    int8_t NoteFunction = -1;  // the row's past-note function (S7x), on its first tick
    uint32_t GoesOnFrom = 0;   // a note that left its sustain loop: where its sample goes on
};

// What the player did, before it is interpreted.
struct RawFrames {
    std::vector<RawVoice> Voices;   // ticks x voices
    std::vector<int> Row;           // per tick
    std::vector<int> MixedSamples;  // per tick: output samples libxmp mixed at CaptureRateHz
    int RestartPosition = -1;
    int RestartRow = -1;
    bool TookTooLong = false;
};

struct ContextCloser {
    void operator()(char* ctx) const {
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
};
using Player = std::unique_ptr<char, ContextCloser>;

std::string LoadError(int code) {
    switch (-code) {
        case XMP_ERROR_FORMAT:
            return "not a module format libxmp knows";
        case XMP_ERROR_DEPACK:
            return "the packed module could not be unpacked";
        case XMP_ERROR_SYSTEM:
            return std::string("system error: ") + std::strerror(errno);
        default:
            return "the module is damaged or cut short";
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

Player OpenModule(const ModuleInput& module, std::string& error, bool& unknownFormat) {
    xmp_context raw = xmp_create_context();
    if (raw == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    // From a file libxmp unpacks what is packed; from memory it cannot.
    const int loaded = !module.Path.empty() ? xmp_load_module(raw, module.Path.c_str())
                                            : xmp_load_module_from_memory(
                                                  raw, module.Data, static_cast<long>(module.Size));
    if (loaded != 0) {
        xmp_free_context(raw);
        error = LoadError(loaded);
        unknownFormat = loaded == -XMP_ERROR_FORMAT;
        return nullptr;
    }
    PadLibxmpBuffers(raw);
    if (xmp_start_player(raw, CaptureRateHz, XMP_FORMAT_MONO) != 0) {
        xmp_release_module(raw);
        xmp_free_context(raw);
        error = "libxmp's player would not start";
        return nullptr;
    }
    xmp_set_player(raw, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    return Player(raw);
}

// libxmp plays ping-pong loops a frame short in IT's mode, which its IT loader alone sets.
bool PlaysAsIt(const ModuleInput& module) {
    xmp_test_info info{};
    const int tested =
        !module.Path.empty()
            ? xmp_test_module(module.Path.c_str(), &info)
            : xmp_test_module_from_memory(module.Data, static_cast<long>(module.Size), &info);
    return tested == 0 && std::strcmp(info.type, "Impulse Tracker") == 0;
}

// The module's texts and samples, and its voices; no ticks yet.
Capture DescribeModule(const xmp_module_info& info) {
    const xmp_module& mod = *info.mod;
    Capture capture;
    capture.Title = Trimmed(mod.name, sizeof mod.name);
    capture.Format = Trimmed(mod.type, sizeof mod.type);
    // libxmp does not always end a comment with a zero (an IT message that fills its
    // block), so it is read no further than the block libxmp allocated.
    if (info.comment != nullptr)
        capture.Message.assign(info.comment,
                               strnlen(info.comment, malloc_usable_size(info.comment)));
    for (int i = 0; i < mod.smp; ++i) capture.Samples.push_back(ConvertSample(mod.xxs[i]));
    for (int i = 0; i < mod.ins; ++i)
        capture.Names.push_back(Trimmed(mod.xxi[i].name, sizeof mod.xxi[i].name));
    capture.Voices = std::clamp(mod.chn, 0, XMP_MAX_CHANNELS);
    return capture;
}

// libxmp reports a voice's sample in a byte, so in a module of more than 256 samples it
// stands for every sample 256 apart: the one meant is the instrument's own.
int SampleOf(const xmp_module& mod, const xmp_channel_info& ci) {
    constexpr int ReportedSamples = 256;
    if (mod.smp <= ReportedSamples || ci.instrument >= mod.ins) return ci.sample;
    const xmp_instrument& in = mod.xxi[ci.instrument];
    for (int j = 0; j < in.nsm; ++j) {
        const int sid = in.sub[j].sid;
        if (sid >= 0 && sid < mod.smp && sid % ReportedSamples == ci.sample) return sid;
    }
    return ci.sample;
}

// A tick's length. libxmp reports it in whole microseconds, rounded down from 2.5 s / BPM
// for the tracker formats (17,730 for 17,730.5 at 141 BPM: 8 ms in five minutes); where
// that is what it reports, the exact length is taken.
double TickSecondsOf(const xmp_frame_info& fi) {
    if (fi.frame_time <= 0) return 0.02;
    if (fi.bpm > 0) {
        const double exact = TickSecondsPerBeatPerMinute / fi.bpm;
        if (std::abs(exact * 1e6 - fi.frame_time) < 1.0) return exact;
    }
    return fi.frame_time / 1e6;
}

// Steps the player to the end of its sequence, filling the capture's ticks (their length,
// position and row start) and returning what every voice did.
RawFrames RecordFrames(xmp_context ctx, const xmp_module& mod, double volumeBase, Capture& capture,
                       const CaptureLimits& limits) {
    RawFrames frames;
    const auto wallStart = std::chrono::steady_clock::now();
    double seconds = 0;
    xmp_frame_info fi{};
    for (;;) {
        if (xmp_play_frame(ctx) != 0) break;
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) {
            frames.RestartPosition = fi.pos;
            frames.RestartRow = fi.row;
            break;
        }
        const double tickSeconds = TickSecondsOf(fi);
        if (seconds + tickSeconds > limits.MaxSeconds ||
            frames.Voices.size() + static_cast<size_t>(capture.Voices) > limits.MaxVoiceTicks) {
            capture.Truncated = true;
            break;
        }
        if ((capture.TickCount() & 255) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() >
                limits.MaxWallSeconds) {
            frames.TookTooLong = true;
            return frames;
        }
        seconds += tickSeconds;
        capture.TickSeconds.push_back(tickSeconds);
        capture.TickPosition.push_back(static_cast<uint32_t>(std::max(fi.pos, 0)));
        capture.RowStart.push_back(fi.frame == 0);
        frames.Row.push_back(fi.row);
        frames.MixedSamples.push_back(fi.buffer_size / 2);  // 16-bit mono
        for (int ch = 0; ch < capture.Voices; ++ch) {
            const xmp_channel_info& ci = fi.channel_info[ch];
            RawVoice v;
            if (fi.frame == 0) {
                for (const auto& [type, param] : {std::pair{ci.event.fxt, ci.event.fxp},
                                                  std::pair{ci.event.f2t, ci.event.f2p}}) {
                    if (type == FxInstrumentFunction && param <= 6)
                        v.NoteFunction = static_cast<int8_t>(param);
                }
            }
            const auto sample = static_cast<size_t>(SampleOf(mod, ci));
            if (sample < capture.Samples.size() && ci.period > 0 &&
                !capture.Samples[sample].Wave.empty()) {
                v.Sample = static_cast<int16_t>(sample);
                v.Position = ci.position;
                v.InversePeriod = LibxmpPeriodScale / ci.period;
                v.Volume = static_cast<float>(std::min(1.0, ci.volume / volumeBase));
                v.EventNote = fi.frame == 0 && StartsNote(ci.event);
                v.Instrument = static_cast<int16_t>(ci.instrument);
                v.Key = static_cast<int16_t>(ci.note);
            }
            frames.Voices.push_back(v);
        }
    }
    return frames;
}

// A step of one voice from one tick to the next, with neither a start nor a change of
// sample in it, nor a start in the tick before (the first step of a note starts on a whole
// frame while every other starts and ends between frames; libxmp reports whole frames, so
// counting it would bias the measure by half a frame a note).
struct Step {
    const RawVoice& From;
    const RawVoice& To;
    int Mixed;  // output samples libxmp mixed in between
};

template <typename Visit>
void ForEachSteadyStep(const RawFrames& frames, size_t voices, size_t ticks, Visit visit) {
    for (size_t t = 2; t < ticks; ++t) {
        for (size_t ch = 0; ch < voices; ++ch) {
            const RawVoice& before = frames.Voices[(t - 2) * voices + ch];
            const RawVoice& a = frames.Voices[(t - 1) * voices + ch];
            const RawVoice& b = frames.Voices[t * voices + ch];
            if (a.Sample < 0 || b.Sample != a.Sample || before.Sample != a.Sample) continue;
            if (a.EventNote || b.EventNote || before.EventNote) continue;
            visit(Step{a, b, frames.MixedSamples[t - 1]});
        }
    }
}

// How far a steady step moved, where that can be told from whole positions: before the
// loop (or the end) without reaching it, or inside a forward loop longer than the step
// would be at the PAL clock with room to spare (then the wrap is undone). Negative when
// it cannot be told, or when the voice did not move.
double FramesMoved(const CapturedSample& s, const Step& step) {
    const uint32_t a = step.From.Position, b = step.To.Position;
    const uint32_t end = s.Looped ? s.LoopStart : static_cast<uint32_t>(s.Wave.size());
    if (b > a && b + 1 < end) return b - a;
    if (!s.Looped || s.PingPong || a < s.LoopStart || b < s.LoopStart || a >= s.LoopEnd ||
        b >= s.LoopEnd)
        return -1;
    const uint32_t loop = s.LoopEnd - s.LoopStart;
    const double estimate = PalPeriodHz * step.From.InversePeriod * step.Mixed / CaptureRateHz;
    // A voice that stands still has ended (libxmp keeps reporting where it stopped).
    if (estimate > LoopShareForUnwrap * loop || a == b) return -1;
    return (b + loop - a) % loop;
}

// Between the two clocks only, for modules whose voices never move far enough to be
// measured even with free samples: the clock whose one-tick
// predictions land nearer to where the voices were.
double VoteForClock(const RawFrames& frames, const Capture& capture) {
    double missed[2] = {0, 0};
    const double clocks[2] = {PalPeriodHz, NtscPeriodHz};
    ForEachSteadyStep(
        frames, static_cast<size_t>(capture.Voices), capture.TickCount(), [&](const Step& step) {
            const CapturedSample& s = capture.Samples[static_cast<size_t>(step.From.Sample)];
            if (!s.Looped || s.PingPong || step.From.Position < s.LoopStart ||
                step.To.Position < s.LoopStart)
                return;
            const double loop = s.LoopEnd - s.LoopStart;
            for (int c = 0; c < 2; ++c) {
                const double played =
                    clocks[c] * step.From.InversePeriod * step.Mixed / CaptureRateHz;
                const double off =
                    std::abs(step.To.Position - ExpectedPosition(s, step.From.Position, played));
                missed[c] += std::min({off, loop - off, RestartToleranceFrames * 4});
            }
        });
    return missed[1] < missed[0] ? NtscPeriodHz : PalPeriodHz;
}

// Each sample's period constant: measured on the sample where its voices moved far
// enough, else the module's (all samples together); none where the voices moved too
// little to tell.
// `tuning` names the sample whose tuning each one shares (a sustain loop's, its sample's),
// or is empty.
std::optional<std::vector<double>> MeasurePeriodConstants(const RawFrames& frames,
                                                          const Capture& capture,
                                                          const std::vector<size_t>& tuning = {}) {
    std::vector<double> moved(capture.Samples.size()), periodTicks(capture.Samples.size());
    ForEachSteadyStep(frames, static_cast<size_t>(capture.Voices), capture.TickCount(),
                      [&](const Step& step) {
                          const size_t index = static_cast<size_t>(step.From.Sample);
                          const double stepFrames = FramesMoved(capture.Samples[index], step);
                          if (stepFrames < 0) return;
                          const size_t tuned = tuning.empty() ? index : tuning[index];
                          moved[tuned] += stepFrames;
                          periodTicks[tuned] += step.From.InversePeriod * step.Mixed;
                      });
    double allMoved = 0, allPeriodTicks = 0;
    for (size_t i = 0; i < moved.size(); ++i) {
        allMoved += moved[i];
        allPeriodTicks += periodTicks[i];
    }
    if (allMoved < MinimumMeasuredFrames) return std::nullopt;
    const double moduleConstant = PeriodConstantFrom(allMoved, allPeriodTicks, CaptureRateHz);
    std::vector<double> constants(moved.size(), moduleConstant);
    for (size_t i = 0; i < moved.size(); ++i) {
        if (moved[i] >= MinimumMeasuredFrames)
            constants[i] = PeriodConstantFrom(moved[i], periodTicks[i], CaptureRateHz);
    }
    for (size_t i = 0; i < tuning.size(); ++i) constants[i] = constants[tuning[i]];
    return constants;
}

// Sets every sample of a loaded module to a long silent one without loops while it
// lives, and puts the module's own back (libxmp frees those) when it ends. Sustain loops
// stay where `keepSustain` is set (libxmp keeps their bounds apart from the sample).
class SilentSamples {
  public:
    SilentSamples(xmp_module& mod, size_t frames, bool keepSustain = false)
        : Mod(mod), Silence(2 * frames + 2 * Guard) {
        for (int i = 0; i < mod.smp; ++i) {
            xmp_sample& s = mod.xxs[i];
            Saved.push_back(s);
            if ((s.flg & XMP_SAMPLE_SYNTH) || s.data == nullptr || s.len <= 0) continue;
            s.data = Silence.data() + Guard;
            s.len = static_cast<int>(frames);
            s.lps = s.lpe = 0;
            s.flg &= ~(XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR | XMP_SAMPLE_LOOP_REVERSE |
                       XMP_SAMPLE_LOOP_FULL);
            if (!keepSustain) s.flg &= ~(XMP_SAMPLE_SLOOP | XMP_SAMPLE_SLOOP_BIDIR);
        }
    }
    ~SilentSamples() {
        for (size_t i = 0; i < Saved.size(); ++i) Mod.xxs[i] = Saved[i];
    }
    SilentSamples(const SilentSamples&) = delete;
    SilentSamples& operator=(const SilentSamples&) = delete;

  private:
    static constexpr size_t Guard = 16;  // bytes either side, for the mixer's interpolation
    xmp_module& Mod;
    std::vector<unsigned char> Silence;  // shared by all samples: libxmp only reads them
    std::vector<xmp_sample> Saved;
};

// The module opened once more for a probe run, and its data (null when it cannot be).
Player OpenForProbe(const ModuleInput& module, xmp_module*& mod) {
    std::string error;
    bool unknownFormat = false;
    Player player = OpenModule(module, error, unknownFormat);
    mod = nullptr;
    if (!player) return player;
    xmp_module_info info{};
    xmp_get_module_info(player.get(), &info);
    mod = info.mod;
    return player;
}

// The period constants of a module whose voices never move far enough to be measured
// (short loops, ping-pong loops, short one-shot samples): its start is played once more
// with every sample long, silent and unlooped, so the voices run free.
std::optional<std::vector<double>> ProbePeriodConstants(const ModuleInput& module,
                                                        const Capture& capture,
                                                        size_t moduleSamples) {
    xmp_module* mod = nullptr;
    const Player player = OpenForProbe(module, mod);
    if (mod == nullptr || mod->smp != static_cast<int>(moduleSamples)) return std::nullopt;
    const SilentSamples silent(*mod, ProbeFrames);

    Capture probe;
    probe.Voices = capture.Voices;
    for (size_t i = 0; i < moduleSamples; ++i) {
        CapturedSample free;
        if (!capture.Samples[i].Wave.empty()) free.Wave.resize(ProbeFrames);
        probe.Samples.push_back(std::move(free));
    }
    CaptureLimits limits;
    limits.MaxVoiceTicks = ProbeTicks * static_cast<size_t>(std::max(1, capture.Voices));
    const RawFrames frames = RecordFrames(player.get(), *mod, 64, probe, limits);
    if (frames.TookTooLong) return std::nullopt;
    return MeasurePeriodConstants(frames, probe);
}

// An IT sample's sustain loop, which its notes play while they are held and leave when
// they are released (for the sample's own loop, or its end). libxmp plays it but tells
// only that there is one, so its bounds are read from the module's sample header.
struct SustainLoop {
    size_t Sample = 0;  // libxmp's index, the same as the module's
    uint32_t Start = 0;
    uint32_t End = 0;
};

// The forward sustain loops of an unpacked IT module whose header agrees with what libxmp
// loaded; a loop whose bounds do not lie inside its sample is left out. So are ping-pong
// ones: libxmp 4.5 plays their way back from the sample's frames after the loop, not
// mirrored, and lets a held note out on the first tick that starts on the way back, which
// is nearer to no sustain loop than to one.
std::vector<SustainLoop> ItSustainLoops(const ModuleInput& module, const xmp_module& mod) {
    const ItSampleSustainLoops found = ReadItSustainLoops(module.Data, module.Size);
    if (found.Samples != static_cast<size_t>(std::max(mod.smp, 0))) return {};
    std::vector<SustainLoop> loops;
    for (const ItSustainLoop& loop : found.Loops) {
        const xmp_sample& s = mod.xxs[loop.Sample];
        if (loop.PingPong || !(s.flg & XMP_SAMPLE_SLOOP) || (s.flg & XMP_SAMPLE_SLOOP_BIDIR) ||
            (s.flg & XMP_SAMPLE_SYNTH) || s.data == nullptr)
            continue;
        if (s.len <= 0 || loop.Start >= loop.End || loop.End > static_cast<uint32_t>(s.len))
            continue;
        // The sample's own loop already plays it.
        const bool same = (s.flg & XMP_SAMPLE_LOOP) && !(s.flg & XMP_SAMPLE_LOOP_BIDIR) &&
                          static_cast<uint32_t>(s.lps) == loop.Start &&
                          static_cast<uint32_t>(s.lpe) == loop.End;
        if (!same) loops.push_back({loop.Sample, loop.Start, loop.End});
    }
    return loops;
}

// Which voice ticks have left their sample's sustain loop: the module is played once more
// with every sample long, silent and unlooped but for its sustain loop, where a held
// voice stays in the loop and a released one runs on past its end. Unset where the second
// run does not follow the first, or the module's samples are too long to stand in for.
std::optional<std::vector<bool>> ProbeReleases(const ModuleInput& module, const Capture& capture,
                                               const std::vector<SustainLoop>& loops,
                                               const RawFrames& frames,
                                               const CaptureLimits& limits) {
    // Longer than any position a voice of the module reaches, so that the two runs agree.
    constexpr uint64_t MaxProbeFrames = uint64_t{1} << 24;
    uint64_t length = ProbeFrames;
    for (const CapturedSample& s : capture.Samples)
        length = std::max<uint64_t>(length, s.Wave.size());
    length += ProbeFrames;
    if (length > MaxProbeFrames) return std::nullopt;

    xmp_module* mod = nullptr;
    const Player player = OpenForProbe(module, mod);
    if (mod == nullptr || mod->smp > static_cast<int>(capture.Samples.size())) return std::nullopt;
    const SilentSamples silent(*mod, length, true);
    Capture probe;
    probe.Voices = capture.Voices;
    for (int i = 0; i < mod->smp; ++i) {
        CapturedSample free;
        if (!capture.Samples[static_cast<size_t>(i)].Wave.empty()) free.Wave.resize(1);
        probe.Samples.push_back(std::move(free));
    }
    const RawFrames run = RecordFrames(player.get(), *mod, 64, probe, limits);
    if (run.TookTooLong || run.Voices.size() != frames.Voices.size()) return std::nullopt;

    std::vector<uint32_t> loopEnd(capture.Samples.size(), 0);
    for (const SustainLoop& loop : loops) loopEnd[loop.Sample] = loop.End;
    std::vector<bool> released(frames.Voices.size(), false);
    for (size_t i = 0; i < frames.Voices.size(); ++i) {
        const RawVoice& v = frames.Voices[i];
        if (v.Sample < 0 || run.Voices[i].Sample != v.Sample) continue;
        const uint32_t end = loopEnd[static_cast<size_t>(v.Sample)];
        released[i] = end > 0 && run.Voices[i].Position >= end;
    }
    return released;
}

// Gives each sustain loop a sample of the capture's own (the module's, looped in its
// sustain loop), and the voices that play it while held that sample. Returns the sample
// whose tuning each of the capture's samples shares.
std::vector<size_t> HoldSustainLoops(const ModuleInput& module, const xmp_module& mod,
                                     const CaptureLimits& limits, RawFrames& frames,
                                     Capture& capture) {
    std::vector<size_t> tuning(capture.Samples.size());
    std::iota(tuning.begin(), tuning.end(), size_t{0});
    const std::vector<SustainLoop> loops = ItSustainLoops(module, mod);
    if (loops.empty()) return tuning;
    const std::optional<std::vector<bool>> released =
        ProbeReleases(module, capture, loops, frames, limits);
    if (!released) return tuning;
    std::vector<int> held(capture.Samples.size(), -1);
    for (const SustainLoop& loop : loops) {
        CapturedSample s = capture.Samples[loop.Sample];
        s.Looped = true;
        s.PingPong = s.ShortTurn = false;
        s.LoopStart = loop.Start;
        s.LoopEnd = loop.End;
        s.SustainOf = static_cast<int16_t>(loop.Sample);
        held[loop.Sample] = static_cast<int>(capture.Samples.size());
        capture.Samples.push_back(std::move(s));
        tuning.push_back(loop.Sample);
    }
    const size_t voices = static_cast<size_t>(capture.Voices);
    for (size_t i = 0; i < frames.Voices.size(); ++i) {
        RawVoice& v = frames.Voices[i];
        if (v.Sample < 0 || held[static_cast<size_t>(v.Sample)] < 0) continue;
        const CapturedSample& own = capture.Samples[static_cast<size_t>(v.Sample)];
        const auto loop = static_cast<size_t>(held[static_cast<size_t>(v.Sample)]);
        if (!(*released)[i]) {
            v.Sample = static_cast<int16_t>(loop);
        } else if (!own.Looped && v.Position + size_t{1} >= own.Wave.size()) {
            // Released at or past the end of its sound: over (the row's past-note
            // function stays).
            const int8_t function = v.NoteFunction;
            v = RawVoice{};
            v.NoteFunction = function;
        } else if (i >= voices && static_cast<size_t>(frames.Voices[i - voices].Sample) == loop &&
                   !v.EventNote) {
            // Every note goes on from the loop's end (where it stands lies less than a tick
            // beyond), so that all share one sample for the rest.
            v.GoesOnFrom = capture.Samples[loop].LoopEnd;
        }
    }
    return tuning;
}

// The ticks' voices: each one's rate from its period, and where it was started.
void DecideVoices(const RawFrames& frames, const std::vector<double>& constants, Capture& capture) {
    const size_t voices = static_cast<size_t>(capture.Voices);
    const size_t ticks = capture.TickCount();
    capture.Ticks.resize(ticks * voices);
    for (size_t t = 0; t < ticks; ++t) {
        for (size_t ch = 0; ch < voices; ++ch) {
            const RawVoice& v = frames.Voices[t * voices + ch];
            VoiceTick& out = capture.Ticks[t * voices + ch];
            if (v.Sample < 0) continue;
            const size_t index = static_cast<size_t>(v.Sample);
            out.Sample = v.Sample;
            out.FrequencyHz = static_cast<float>(v.InversePeriod * constants[index]);
            out.Volume = v.Volume;
            bool started = v.EventNote || t == 0;
            if (!started) {
                const RawVoice& p = frames.Voices[(t - 1) * voices + ch];
                if (p.Sample != v.Sample) {
                    started = true;
                } else {
                    const double before = p.InversePeriod * constants[index];
                    const double played = before * frames.MixedSamples[t - 1] / CaptureRateHz;
                    started = SampleRestarted(capture.Samples[index], {p.Position, before},
                                              {v.Position, out.FrequencyHz}, played);
                }
            }
            if (started) {
                out.Trigger = true;
                out.StartFrame = v.GoesOnFrom > 0 ? v.GoesOnFrom : v.Position;
            }
        }
    }
}

// What a module cut short has lost: libxmp loads what there is, shortens the sample the
// file ends in and keeps no sound for those after it.
std::vector<std::string> TruncationWarnings(const ModuleInput& module, const xmp_module& mod) {
    const size_t expected = DescribedBytes(module.Data, module.Size);
    if (expected > module.Size) {
        return {"the module is cut short: the file has " + std::to_string(module.Size) +
                " of the " + std::to_string(expected) +
                " bytes its header describes (what is missing plays as silence)"};
    }
    int missing = 0, described = 0;
    for (int i = 0; i < mod.smp; ++i) {
        const xmp_sample& s = mod.xxs[i];
        if (s.len <= 0 || (s.flg & XMP_SAMPLE_SYNTH)) continue;
        ++described;
        missing += s.data == nullptr;
    }
    if (missing == 0) return {};
    return {"the module is cut short: " + std::to_string(missing) + " of its " +
            std::to_string(described) +
            " samples have no sound in the file (they play as silence)"};
}

// What each instrument's notes do when a new note takes their channel, by instrument
// and sample; empty when every note is cut (all formats but IT's).
std::map<std::pair<int, int>, NoteRelease> NoteReleases(const xmp_module& mod) {
    std::map<std::pair<int, int>, NoteRelease> releases;
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& in = mod.xxi[i];
        for (int j = 0; j < in.nsm; ++j) {
            const xmp_subinstrument& sub = in.sub[j];
            const bool known = sub.nna >= XMP_INST_NNA_CUT && sub.nna <= XMP_INST_NNA_FADE &&
                               sub.dct >= XMP_INST_DCT_OFF && sub.dct <= XMP_INST_DCT_INST &&
                               sub.dca >= XMP_INST_NNA_CUT && sub.dca <= XMP_INST_NNA_FADE;
            if (!known || (sub.nna == XMP_INST_NNA_CUT && sub.dct == XMP_INST_DCT_OFF)) continue;
            NoteRelease r;
            r.Action = static_cast<NewNoteAction>(sub.nna);
            r.Check = static_cast<DuplicateCheck>(sub.dct);
            r.OnDuplicate = static_cast<NewNoteAction>(sub.dca);
            r.FadePerTick = in.rls;
            const xmp_envelope& e = in.aei;
            VolumeEnvelope& v = r.Envelope;
            v.On = (e.flg & XMP_ENVELOPE_ON) != 0 && e.npt > 0;
            v.Loop = (e.flg & XMP_ENVELOPE_LOOP) != 0;
            v.SustainLoop = (e.flg & XMP_ENVELOPE_SUS) != 0;
            v.LoopStart = e.lps;
            v.LoopEnd = e.lpe;
            v.SustainStart = e.sus;
            v.SustainEnd = e.sue;
            for (int p = 0; p < std::min(e.npt, XMP_MAX_ENV_POINTS); ++p)
                v.Points.emplace_back(e.data[2 * p], e.data[2 * p + 1]);
            releases.emplace(std::pair{i, sub.sid}, std::move(r));
        }
    }
    return releases;
}

void KeepBackgroundNotes(const xmp_module& mod, const RawFrames& frames, Capture& capture) {
    const std::map<std::pair<int, int>, NoteRelease> releases = NoteReleases(mod);
    if (releases.empty()) return;
    VoiceEvents events;
    for (const RawVoice& v : frames.Voices) {
        events.Instruments.push_back(v.Instrument);
        events.Keys.push_back(v.Key);
        events.NewNotes.push_back(v.EventNote);
        events.NoteFunctions.push_back(v.NoteFunction);
    }
    MoveBackgroundNotes(
        capture, events,
        [&](int instrument, int sample) -> const NoteRelease* {
            const int sustainOf =
                sample >= 0 ? capture.Samples[static_cast<size_t>(sample)].SustainOf : -1;
            const int own = sustainOf >= 0 ? sustainOf : sample;
            const auto found = releases.find({instrument, own});
            return found == releases.end() ? nullptr : &found->second;
        },
        std::max(MinimumBackgroundVoices, VoicesBeyondTheModule - capture.Voices));
}

// The first tick of the row where the player went back to when its sequence ended.
size_t FindLoopTick(const Capture& capture, const RawFrames& frames) {
    if (frames.RestartPosition < 0) return 0;
    for (size_t t = 0; t < capture.TickCount(); ++t) {
        if (capture.RowStart[t] &&
            capture.TickPosition[t] == static_cast<uint32_t>(frames.RestartPosition) &&
            frames.Row[t] == frames.RestartRow) {
            return t;
        }
    }
    return 0;
}

}  // namespace

bool SampleRestarted(const CapturedSample& s, const VoicePlace& before, const VoicePlace& now,
                     double framesPlayed) {
    const double expected = ExpectedPosition(s, before.Position, framesPlayed);
    const double ended = static_cast<double>(s.Wave.size());
    const bool wasOver = !s.Looped && before.Position + 1 >= s.Wave.size();
    const double tolerance = RestartToleranceFrames + framesPlayed * RestartToleranceShare;
    if (s.PingPong) return now.Position < s.LoopStart && before.Position >= s.LoopStart;
    if (wasOver) return now.Position < before.Position;
    if (!s.Looped && expected >= ended) return now.Position + tolerance < before.Position;
    double off = std::abs(now.Position - expected);
    if (s.Looped && now.Position >= s.LoopStart && expected >= s.LoopStart) {
        off = std::min(off, (s.LoopEnd - s.LoopStart) - off);  // around the loop
    }
    return off > tolerance;
}

double PeriodConstantFrom(double frames, double periodTicks, double mixRateHz) {
    if (periodTicks <= 0) return PalPeriodHz;
    const double measured = frames * mixRateHz / periodTicks;
    for (double clock : {PalPeriodHz, NtscPeriodHz}) {
        if (std::abs(measured / clock - 1) <= ClockSnapShare) return clock;
    }
    return measured;
}

CaptureResult CaptureModule(const ModuleInput& module, const CaptureLimits& limits) {
    CaptureResult result;
    const Player player = OpenModule(module, result.Error, result.UnknownFormat);
    if (!player) return result;
    xmp_module_info info{};
    xmp_get_module_info(player.get(), &info);
    const double volumeBase = info.vol_base > 0 ? info.vol_base : 64;

    result.Warnings = TruncationWarnings(module, *info.mod);
    Capture capture = DescribeModule(info);
    if (ItMessageOfNoLength(module.Data, module.Size)) capture.Message.clear();
    if (PlaysAsIt(module)) {
        for (CapturedSample& s : capture.Samples) s.ShortTurn = s.PingPong;
    }
    RawFrames frames = RecordFrames(player.get(), *info.mod, volumeBase, capture, limits);
    if (frames.TookTooLong)
        return {std::nullopt, "libxmp's player took too long over the module", {}, false};
    if (capture.TickCount() == 0) return {std::nullopt, "the module plays no music", {}, false};
    const size_t moduleSamples = capture.Samples.size();
    const std::vector<size_t> tuning = HoldSustainLoops(module, *info.mod, limits, frames, capture);
    std::optional<std::vector<double>> constants = MeasurePeriodConstants(frames, capture, tuning);
    if (!constants) {
        constants = ProbePeriodConstants(module, capture, moduleSamples);
        if (constants) {
            constants->resize(capture.Samples.size());
            for (size_t i = 0; i < tuning.size(); ++i) (*constants)[i] = (*constants)[tuning[i]];
        }
    }
    if (!constants)
        constants = std::vector<double>(capture.Samples.size(), VoteForClock(frames, capture));
    DecideVoices(frames, *constants, capture);
    capture.LoopTick = FindLoopTick(capture, frames);
    KeepBackgroundNotes(*info.mod, frames, capture);
    result.Value = std::move(capture);
    return result;
}

CaptureResult CaptureModule(const uint8_t* data, size_t size, const CaptureLimits& limits) {
    return CaptureModule(ModuleInput{data, size, {}}, limits);
}

}  // namespace vyx::import
