// The song's samples: each sample and start frame the notes use (an instance), and the
// bent notes of one-shot samples rendered as they sound; the most heard get the song's
// sample places, cut to what the notes play, and resampled only where that is still
// longer than a song sample holds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "importer/encoder_stages.h"

namespace vyx::import {
namespace {

// A bend of more than this many cents makes a bent one-shot note a sample of its own.
constexpr double RenderBendCents = 50.0;
// A looped sample whose loop is at least this share of it is a "wave": restarting it at
// a new pitch is not heard as a new note.
constexpr double WaveLoopShare = 0.5;
// A bent note of a short wave up to this long is rendered as a sample of its own.
constexpr double MaxRenderedWaveSeconds = 2.0;
// The highest rate a bent note is rendered at (above every output rate).
constexpr float MaxRenderedHz = 44100.0f;
// A cycle of pitches is looked for up to this many ticks long, and looped after at most
// this many cycles, when the wave is back within this many frames of its phase.
constexpr size_t MaxCyclePeriod = 8;
constexpr size_t MaxCycles = 32;
constexpr double CyclePhaseFrames = 0.5;
// A cycle of a long wave that never comes back to its phase is looped after this long.
constexpr double LongWaveLoopSeconds = 0.5;
// Restarts of a wave this often are heard as a buzz.
constexpr double BuzzingRestartsPerSecond = 10.0;
// A one-shot sample is kept this many frames beyond the furthest any note plays it.
constexpr uint32_t ReachMargin = 64;
// Sample starts and bent notes rendered as samples of their own take at most this share
// of what the plain samples take, or this many bytes.
constexpr double OptionalShare = 0.25;
constexpr size_t OptionalFloorBytes = 4096;
// Resampling to fewer codes only for the highest notes' sake is worth it from this ratio.
constexpr double FewerCodesWorthIt = 0.9;
// A looped sample up to this long (a ping-pong loop unrolled) may start a note unheard
// so far from where it stands when first heard.
constexpr double SmallStartFrames = 2048;
// The loop start moves on by at most this many codes, or an eighth of the sample.
constexpr size_t MoveLoopCodes = 64;
// The wave is raised by at most this many 3 dB steps, the volume lowered to match.
constexpr double MaxWaveGainSteps = 12.0;

// The frames a pass through the loop plays, a ping-pong loop unrolled.
double LoopFrames(const CapturedSample& s) {
    const double frames = s.LoopEnd - s.LoopStart;
    return s.PingPong ? 2.0 * frames - (s.ShortTurn ? 1.0 : 0.0) : frames;
}

// The frames one instance plays: the part before the loop end, a ping-pong loop
// unrolled, the start offset applied, and one guard frame after a loop (a looped voice
// never plays its last code).
void CutWave(const CapturedSample& s, uint32_t start, std::vector<int8_t>& wave,
             std::optional<uint32_t>& loopStart) {
    std::vector<int8_t> body;
    if (s.Looped) {
        body.assign(s.Wave.begin(), s.Wave.begin() + s.LoopEnd);
        // As libxmp plays it: back through the loop from its last frame to its first, each
        // end played twice, so a loop of n frames lasts 2n (the first once: 2n - 1).
        if (s.PingPong && s.LoopEnd > s.LoopStart) {
            const uint32_t back = s.ShortTurn ? s.LoopStart + 1 : s.LoopStart;
            for (uint32_t i = s.LoopEnd; i-- > back;) body.push_back(s.Wave[i]);
        }
        uint32_t ls = s.LoopStart;
        const auto end = static_cast<uint32_t>(body.size());
        if (start > 0 && start < ls) {
            body.erase(body.begin(), body.begin() + start);
            ls -= start;
        } else if (start > 0 && start >= ls && start < end) {
            std::vector<int8_t> tail(body.begin() + start, body.end());
            const auto tailLength = static_cast<uint32_t>(tail.size());
            tail.insert(tail.end(), body.begin() + ls, body.end());
            body = std::move(tail);
            ls = tailLength;
        }
        body.push_back(body[ls]);
        loopStart = ls;
    } else {
        if (start < s.Wave.size()) body.assign(s.Wave.begin() + start, s.Wave.end());
        loopStart.reset();
    }
    wave = std::move(body);
}

// Resampling to `length` frames (only ever shorter): a box over the source frames each
// output frame stands for, against aliasing.
std::vector<int8_t> Resample(const std::vector<int8_t>& wave, size_t length) {
    std::vector<int8_t> out(length);
    const double ratio = static_cast<double>(wave.size()) / static_cast<double>(length);
    for (size_t i = 0; i < length; ++i) {
        const double from = static_cast<double>(i) * ratio, to = from + ratio;
        double sum = 0;
        int n = 0;
        for (auto k = static_cast<size_t>(from); k < wave.size() && static_cast<double>(k) < to;
             ++k, ++n) {
            sum += wave[k];
        }
        out[i] = static_cast<int8_t>(std::lround(n ? sum / n : 0));
    }
    return out;
}

// A glide's note as libxmp plays it (nearest frames, the rate changing per tick, round
// its loop if it has one), at BaseHz throughout.
std::vector<int8_t> RenderGlide(const CapturedSample& s, const Instance& inst) {
    std::vector<int8_t> wave, out;
    std::optional<uint32_t> loopStart;
    CutWave(s, inst.Start, wave, loopStart);
    if (loopStart) wave.pop_back();  // the guard
    const auto end = static_cast<double>(wave.size());
    const double loop = loopStart ? end - *loopStart : 0;
    double pos = 0, due = 0;
    for (size_t i = 0; i < inst.Ratio.size(); ++i) {
        due += inst.Frames[i];
        while (static_cast<double>(out.size()) < due) {
            if (pos >= end && loop > 0) pos -= loop * std::floor((pos - end) / loop + 1);
            if (pos >= end || pos < 0) return out;
            out.push_back(wave[static_cast<size_t>(pos)]);
            pos += inst.Ratio[i];
        }
    }
    return out;
}

// The lower of two rates, 0 standing for none yet.
double Lowest(double known, double rate) {
    if (!(rate > 0)) return known;
    return known > 0 ? std::min(known, rate) : rate;
}

struct Prepared {
    SongSample Sample;
    size_t Frames = 0;  // before resampling
};

// What a sample's notes ask of it.
struct Use {
    double Reach = 0;    // the furthest frame a note plays from the instance's start
    double Slowest = 0;  // the lowest rate a note plays it at, in frames a second (0: none)
};

// The wave resampled to `ratio` codes a frame; a loop keeps a whole number of codes, so
// the ratio is bent to make it so and returned.
double ResampleWave(std::vector<int8_t>& wave, std::optional<uint32_t>& loopStart, double ratio,
                    size_t maxCodes) {
    if (!loopStart) {
        const auto length = std::clamp<size_t>(
            static_cast<size_t>(std::lround(static_cast<double>(wave.size()) * ratio)), 1,
            maxCodes);
        ratio = static_cast<double>(length) / static_cast<double>(wave.size());
        wave = Resample(wave, length);
        return ratio;
    }
    // The lead-in and the loop apart, the loop to a whole number of codes: its length,
    // not its start, decides the pitch. The guard frame is made again.
    const std::vector<int8_t> lead(wave.begin(), wave.begin() + *loopStart);
    const std::vector<int8_t> loop(wave.begin() + *loopStart, wave.end() - 1);
    const double loopFrames = static_cast<double>(loop.size());
    const double loopCodes =
        std::clamp(std::round(loopFrames * ratio), 1.0, static_cast<double>(maxCodes - 1));
    ratio = loopCodes / loopFrames;
    const auto leadCodes = std::min(maxCodes - 1 - static_cast<size_t>(loopCodes),
                                    static_cast<size_t>(std::lround(*loopStart * ratio)));
    wave = leadCodes > 0 ? Resample(lead, leadCodes) : std::vector<int8_t>{};
    const std::vector<int8_t> looped = Resample(loop, static_cast<size_t>(loopCodes));
    wave.insert(wave.end(), looped.begin(), looped.end());
    loopStart = static_cast<uint32_t>(leadCodes);
    wave.push_back(wave[*loopStart]);
    return ratio;
}

// On each wrap the player keeps sounding the loop's last code through the span of the
// code at the loop start, so that code is never heard after the first pass. The loop
// starts instead where two neighbouring codes differ least (the one that goes unheard
// then sounds as its neighbour); the codes before that point are played once more as
// lead-in, so every position of the wave sounds as it did. `wave` ends in its guard code.
void MoveLoopStart(std::vector<int8_t>& wave, uint32_t& loopStart, size_t maxCodes) {
    const size_t end = wave.size() - 1;  // the guard
    if (end <= loopStart + 1) return;
    const size_t length = end - loopStart;
    const auto step = [&](size_t k) {  // the jump into loop code k from the one before
        const int before = wave[loopStart + (k + length - 1) % length];
        return std::abs(wave[loopStart + k] - before);
    };
    size_t best = 0;
    const size_t room = maxCodes > wave.size() ? maxCodes - wave.size() : 0;
    const size_t reach = std::min({length, room, std::max(MoveLoopCodes, wave.size() / 8)});
    for (size_t k = 1; k < reach && step(best) > 0; ++k) {
        if (step(k) < step(best)) best = k;
    }
    if (best == 0 || 2 * step(best) > step(0)) return;
    wave.pop_back();
    wave.insert(wave.end(), wave.begin() + loopStart, wave.begin() + loopStart + best);
    loopStart += static_cast<uint32_t>(best);
    wave.push_back(wave[loopStart]);
}

Prepared PrepareSample(const Capture& c, const Instance& inst, const Use& use,
                       const EncodeOptions& options) {
    const size_t maxCodes = options.Budget.CodesPerSample;
    SongSample out;
    const CapturedSample& s = c.Samples[static_cast<size_t>(inst.Source)];
    std::vector<int8_t> wave;
    std::optional<uint32_t> loopStart;
    if (inst.Glide) {
        wave = RenderGlide(s, inst);
        out.Kind = SampleKind::Glide;
        if (inst.Cycle && !wave.empty()) {
            loopStart = 0;
            wave.push_back(wave.front());
        }
    } else {
        CutWave(s, inst.Start, wave, loopStart);
        out.Kind = inst.Start > 0 ? SampleKind::Start : SampleKind::Plain;
        // A one-shot sample needs no more than its notes play of it.
        const double keep = std::ceil(use.Reach) + ReachMargin;
        if (!loopStart && keep < static_cast<double>(wave.size())) {
            wave.resize(static_cast<size_t>(keep));
        }
    }
    const size_t frames = wave.size();
    // Codes a frame: fewer where a song sample cannot hold it all, and where even the
    // lowest note plays more frames than the output has samples (the mixer would skip
    // them, so nothing that can be heard is lost, and less is aliased).
    double ratio = std::min(1.0, static_cast<double>(maxCodes) / static_cast<double>(frames));
    const double perOutput = use.Slowest / options.Rate.OutputHz();
    if (perOutput > 0 && 1.0 / perOutput < std::min(ratio, FewerCodesWorthIt))
        ratio = 1.0 / perOutput;
    if (ratio < 1.0 && !wave.empty()) {
        out.CodesPerFrame = ResampleWave(wave, loopStart, ratio, maxCodes);
    }
    int peak = 0;
    for (int8_t v : wave) peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (peak > 0) {
        // In steps of 3 dB, as the volume table has them: a wave at full swing keeps the
        // most detail through the mixer's 8-bit output.
        const double steps = std::floor(2.0 * std::log2(127.0 / peak));
        out.WaveGain = std::exp2(std::clamp(steps, 0.0, MaxWaveGainSteps) / 2);
        for (int8_t& v : wave) {
            v = static_cast<int8_t>(std::clamp<long>(std::lround(v * out.WaveGain), -128, 127));
        }
    }
    if (loopStart) {
        const double loopLength = static_cast<double>(wave.size() - 1 - *loopStart);
        out.ShortWave =
            loopLength >= WaveLoopShare * static_cast<double>(wave.size() - 1) && s.PartOf < 0;
        MoveLoopStart(wave, *loopStart, maxCodes);
        out.LoopStart = static_cast<uint16_t>(*loopStart);
    }
    out.Wave = std::move(wave);
    return {std::move(out), frames};
}

// A looped sample whose loop is most of it (ping-pong loops unrolled), as PrepareSample
// finds for a note from its start.
bool IsShortWave(const CapturedSample& s) {
    // The looped part of a longer sample goes on from the parts before it: restarting it
    // would be heard as a jump.
    if (!s.Looped || s.LoopEnd <= s.LoopStart || s.PartOf >= 0) return false;
    const double loop = LoopFrames(s);
    return loop >= WaveLoopShare * (s.LoopStart + loop);
}

std::string KeyOf(const Instance& in) {
    char part[48];
    std::snprintf(part, sizeof part, "%d:%u", in.Source, in.Start);
    std::string key = part;
    if (in.Glide) {
        if (in.Cycle) key += ":cycle";
        std::snprintf(part, sizeof part, ":%ld", std::lround(1200 * std::log2(in.BaseHz)));
        key += part;
        for (size_t i = 0; i < in.Ratio.size(); ++i) {
            std::snprintf(part, sizeof part, ",%ld/%ld", std::lround(Cents(1.0, in.Ratio[i]) / 5),
                          std::lround(in.Frames[i]));
            key += part;
        }
    }
    return key;
}

// The frame a note stands at `frames` on from `start`, its loop followed (a ping-pong loop
// unrolled, as CutWave lays it out); unset when a one-shot note has ended by then.
std::optional<uint32_t> FrameReached(const CapturedSample& s, double start, double frames) {
    double at = start + frames;
    if (!s.Looped) {
        if (at >= static_cast<double>(s.Wave.size())) return std::nullopt;
        return static_cast<uint32_t>(at);
    }
    const double loop = LoopFrames(s);
    const double end = s.LoopStart + loop;
    if (loop <= 0) return std::nullopt;
    if (at >= end) at = s.LoopStart + std::fmod(at - s.LoopStart, loop);
    return static_cast<uint32_t>(at);
}

// Where a glide of a short wave from its top repeats a cycle of pitches (an arpeggio, a
// trill) in ticks of one length, cuts it to as many cycles as bring the wave back to the
// phase it started at (or, for a wave longer than a cycle moves on, to LongWaveLoopSeconds
// of them), to be looped: one small sample for every such note, however long.
bool LoopCycle(const CapturedSample& s, Instance& in) {
    const size_t ticks = in.Ratio.size();
    if (in.Start != 0 || ticks < 2) return false;
    for (double f : in.Frames) {
        if (f != in.Frames.front()) return false;
    }
    const double loop = LoopFrames(s);
    for (size_t period = 1; period <= MaxCyclePeriod && 2 * period <= ticks; ++period) {
        size_t repeated = period;  // ticks from the top that repeat the cycle
        while (repeated < ticks && in.Ratio[repeated] == in.Ratio[repeated - period]) ++repeated;
        const bool repeats = repeated == ticks;
        if (!repeats && repeated < 2 * period) continue;
        double advance = 0;  // wave frames a cycle moves on
        for (size_t k = 0; k < period; ++k) advance += in.Ratio[k] * in.Frames[k];
        const auto loopAfter = [&](size_t cycles) {
            in.Ratio.resize(period);
            in.Frames.resize(period);
            for (size_t k = period; k < period * cycles; ++k) {
                in.Ratio.push_back(in.Ratio[k % period]);
                in.Frames.push_back(in.Frames[k % period]);
            }
            in.Cycle = true;
            return true;
        };
        for (size_t cycles = 1; cycles <= MaxCycles && s.LoopStart == 0 && repeats; ++cycles) {
            const double turns = static_cast<double>(cycles) * advance / loop;
            if (std::abs(turns - std::round(turns)) * loop <= CyclePhaseFrames)
                return loopAfter(cycles);
        }
        // A wave longer than a cycle moves on (a pad, not a chip wave) that does not meet
        // its phase again: some cycles of it are looped as rendered, the jump heard once a
        // loop instead of a restart on every new pitch. The cycles from the note's top are
        // enough (a chord that changes later keeps the first).
        if (advance < loop) {
            const double cycleFrames = static_cast<double>(period) * in.Frames.front();
            const auto cycles = static_cast<size_t>(
                std::ceil(LongWaveLoopSeconds * in.BaseHz / std::max(1.0, cycleFrames)));
            if (period * cycles <= repeated) return loopAfter(cycles);
        }
        if (!repeats) continue;
        return false;
    }
    return false;
}

// The note that starts at tick t on a voice: a glide when its sample plays once (or is a
// short wave, for a short note) and the module bends it further than a restart would be
// worth; else the plain start.
Instance NoteAt(const Capture& c, int voice, size_t t) {
    const VoiceTick& v = c.At(t, voice);
    Instance in{v.Sample, v.Trigger ? v.StartFrame : 0};
    const CapturedSample& s = c.Samples[static_cast<size_t>(v.Sample)];
    if ((s.Looped && !IsShortWave(s)) || s.PartOfLoop || v.FrequencyHz <= 0) return in;
    size_t end = t + 1;
    while (end < c.TickCount() && c.At(end, voice).Sample == v.Sample &&
           !c.At(end, voice).Trigger) {
        ++end;
    }
    while (end > t + 1 && !Audible(c.At(end - 1, voice))) --end;
    double seconds = 0;
    if (s.Looped) {
        // A short wave is restarted at each new pitch (RestartBendCents away from the
        // last); where that would buzz (arpeggios, trills, wide vibrato) the note keeps
        // the wave's phase in a rendered sample: a cycle of it, looped, or the whole of a
        // short note.
        double last = v.FrequencyHz;
        int restarts = 0;
        for (size_t k = t; k < end; ++k) {
            seconds += c.TickSeconds[k];
            if (std::abs(Cents(last, c.At(k, voice).FrequencyHz)) > RenderBendCents) {
                last = c.At(k, voice).FrequencyHz;
                ++restarts;
            }
        }
        if (restarts < BuzzingRestartsPerSecond * seconds) return in;
    }
    double furthest = 0;
    for (size_t k = t; k < end; ++k) {
        furthest = std::max(furthest, std::abs(Cents(v.FrequencyHz, c.At(k, voice).FrequencyHz)));
    }
    if (furthest <= RenderBendCents) return in;
    in.Glide = true;
    // Rendered at no more frames a second than an output has samples.
    in.BaseHz = std::min(v.FrequencyHz, MaxRenderedHz);
    for (size_t k = t; k < end; ++k) {
        const double cents = 5.0 * std::round(Cents(in.BaseHz, c.At(k, voice).FrequencyHz) / 5);
        in.Ratio.push_back(static_cast<float>(std::exp2(cents / 1200)));
        in.Frames.push_back(std::round(in.BaseHz * c.TickSeconds[k]));
    }
    if (s.Looped && !LoopCycle(s, in) && seconds > MaxRenderedWaveSeconds)
        return {in.Source, in.Start};
    return in;
}

std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", 100 * share);
    return text;
}

// Which of the chosen samples stay when sample starts and bent notes rendered as samples
// of their own may take no more than `optionalBytes`: those heard least for their bytes
// give way, where their sample plays from its top instead.
std::vector<bool> KeepWithin(const std::vector<Instance>& instances,
                             const std::vector<size_t>& chosen,
                             const std::vector<Prepared>& prepared, size_t optionalBytes,
                             StageReport& report) {
    std::vector<bool> keep(chosen.size(), true);
    auto bytes = [&](size_t k) { return (prepared[k].Sample.Wave.size() + 1) / 2; };
    std::vector<bool> plainSource;
    size_t total = 0;
    std::vector<size_t> candidates;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Instance& in = instances[chosen[k]];
        const auto source = static_cast<size_t>(in.Source);
        if (plainSource.size() <= source) plainSource.resize(source + 1, false);
        if (prepared[k].Sample.Kind == SampleKind::Plain) plainSource[source] = true;
    }
    for (size_t k = 0; k < chosen.size(); ++k) {
        if (prepared[k].Sample.Kind == SampleKind::Plain) continue;
        total += bytes(k);
        if (plainSource[static_cast<size_t>(instances[chosen[k]].Source)]) candidates.push_back(k);
    }
    // They refine what plain samples play: never more than a share of those.
    size_t plainBytes = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        if (prepared[k].Sample.Kind == SampleKind::Plain) plainBytes += bytes(k);
    }
    optionalBytes =
        std::min(optionalBytes,
                 std::max(OptionalFloorBytes, static_cast<size_t>(OptionalShare * plainBytes)));
    if (total <= optionalBytes) return keep;
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
        return instances[chosen[a]].Weight / static_cast<double>(bytes(a) + 1) <
               instances[chosen[b]].Weight / static_cast<double>(bytes(b) + 1);
    });
    size_t dropped = 0, saved = 0;
    for (size_t k : candidates) {
        if (total <= optionalBytes) break;
        keep[k] = false;
        total -= bytes(k);
        saved += bytes(k);
        ++dropped;
    }
    if (dropped > 0) {
        report.Details.push_back(std::to_string(dropped) +
                                 " sample starts and bent notes play from their samples' tops, " +
                                 "to keep the song small: " + std::to_string(saved) +
                                 " bytes saved");
    }
    return keep;
}

// What resampling cost, one line for each module sample however many of its starts and
// bent notes were squeezed into a song sample's length: the longest and the rates kept.
std::vector<std::string> ResampledWarnings(const Capture& c, const std::vector<Instance>& instances,
                                           const std::vector<size_t>& chosen,
                                           const std::vector<Prepared>& prepared,
                                           const std::vector<bool>& keep, size_t codesPerSample) {
    struct Squeezed {
        size_t Count = 0, MostFrames = 0;
        double LowestShare = 1.0, HighestShare = 0.0;
        bool Loop = false;  // the looped part after a lead-in that keeps its rate
    };
    std::map<int, Squeezed> bySource;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Prepared& p = prepared[k];
        if (!keep[k] || p.Sample.Wave.empty() || p.Frames <= codesPerSample) continue;
        const int source = instances[chosen[k]].Source;
        const CapturedSample& part = c.Samples[static_cast<size_t>(source)];
        Squeezed& s = bySource[part.PartOf >= 0 ? part.PartOf : source];
        s.Loop = part.PartOf >= 0 && part.Looped;
        ++s.Count;
        s.MostFrames = std::max(s.MostFrames, p.Frames);
        s.LowestShare = std::min(s.LowestShare, p.Sample.CodesPerFrame);
        s.HighestShare = std::max(s.HighestShare, p.Sample.CodesPerFrame);
    }
    std::vector<std::string> lines;
    for (const auto& [source, s] : bySource) {
        const std::string& name = c.Samples[static_cast<size_t>(source)].Name;
        const std::string lowest = Percent(s.LowestShare), highest = Percent(s.HighestShare);
        lines.push_back(
            "sample " + std::to_string(source + 1) + (name.empty() ? "" : " \"" + name + "\"") +
            ": " + (s.Count > 1 ? "up to " : "") + std::to_string(s.MostFrames) + " frames played" +
            (s.Count > 1 ? " from " + std::to_string(s.Count) + " starts" : "") +
            (s.Loop ? " in its loop" : "") + ", more than a song sample holds: resampled to " +
            (lowest == highest ? lowest : lowest + " to " + highest) + " of its rate, duller" +
            (s.Loop ? " (the lead-in keeps its rate)" : ""));
    }
    return lines;
}

}  // namespace

int SampleSet::SongSampleAt(size_t ch, size_t t) const {
    const int instance = InstanceAt[ch][t];
    return instance < 0 ? 0 : Instances[static_cast<size_t>(instance)].Song;
}

double SampleSet::CodesPerSecond(const VoiceTick& v, size_t ch, size_t t) const {
    const int instance = InstanceAt[ch][t];
    const Instance& in = Instances[static_cast<size_t>(instance)];
    return (in.Glide ? in.BaseHz : v.FrequencyHz) * Song(in.Song).CodesPerFrame;
}

std::optional<Capture> StartUnheardNotesWhenHeard(const Capture& c) {
    std::optional<Capture> out;
    for (int voice = 0; voice < c.Voices; ++voice) {
        for (size_t t = 0; t < c.TickCount(); ++t) {
            const VoiceTick& v = c.At(t, voice);
            if (!v.Trigger || v.Sample < 0 || Audible(v)) continue;
            const CapturedSample& s = c.Samples[static_cast<size_t>(v.Sample)];
            // Only where the start is a sample of a few bytes.
            if (!s.Looped || s.LoopStart + LoopFrames(s) > SmallStartFrames) continue;
            double frames = 0;
            size_t heard = t;
            for (size_t k = t; k + 1 < c.TickCount(); ++k) {
                frames += c.At(k, voice).FrequencyHz * c.TickSeconds[k];
                const VoiceTick& next = c.At(k + 1, voice);
                if (next.Sample != v.Sample || next.Trigger) break;
                if (Audible(next)) {
                    heard = k + 1;
                    break;
                }
            }
            if (heard == t) continue;
            const std::optional<uint32_t> frame = FrameReached(s, v.StartFrame, frames);
            if (!frame) continue;
            if (!out) out = c;
            for (size_t k = t; k < heard; ++k) out->At(k, voice) = VoiceTick{};
            out->At(heard, voice).Trigger = true;
            out->At(heard, voice).StartFrame = *frame;
            t = heard;
        }
    }
    return out;
}

SampleSet ChooseSamples(const Capture& c, const ChannelPlan& plan, const EncodeOptions& options,
                        size_t optionalBytes) {
    const FormatBudget& budget = options.Budget;
    SampleSet set;
    std::map<std::string, int> index;
    // The furthest frame from each (sample, start) that a note plays; a note that falls
    // back to its sample's top (below) plays as far from there.
    std::map<std::pair<int, uint32_t>, Use> uses;
    set.InstanceAt.assign(plan.VoiceAt.size(), std::vector<int>(c.TickCount(), -1));
    for (size_t ch = 0; ch < plan.VoiceAt.size(); ++ch) {
        int current = -1;
        double played = 0;
        for (size_t t = 0; t < c.TickCount(); ++t) {
            const VoiceTick& v = TickOf(c, plan, ch, t);
            if (v.Sample < 0) {
                current = -1;
                continue;
            }
            if (StartsOn(c, plan, ch, t) || current < 0 ||
                set.Instances[static_cast<size_t>(current)].Source != v.Sample) {
                Instance note = NoteAt(c, plan.VoiceAt[ch][t], t);
                auto [it, added] =
                    index.try_emplace(KeyOf(note), static_cast<int>(set.Instances.size()));
                if (added) set.Instances.push_back(std::move(note));
                current = it->second;
                played = 0;
            }
            set.InstanceAt[ch][t] = current;
            played += v.FrequencyHz * c.TickSeconds[t];
            if (Audible(v)) {
                Instance& in = set.Instances[static_cast<size_t>(current)];
                in.Weight += v.Volume * c.TickSeconds[t];
                // As a plain sample plays it, should a glide fall back to one.
                const double rate = v.FrequencyHz;
                Use& fromStart = uses[{in.Source, in.Start}];
                fromStart.Reach = std::max(fromStart.Reach, played);
                fromStart.Slowest = Lowest(fromStart.Slowest, rate);
                Use& fromTop = uses[{in.Source, 0}];
                fromTop.Reach = std::max(fromTop.Reach, in.Start + played);
                fromTop.Slowest = Lowest(fromTop.Slowest, rate);
            }
        }
    }
    std::vector<size_t> heaviest(set.Instances.size());
    std::iota(heaviest.begin(), heaviest.end(), 0);
    std::stable_sort(heaviest.begin(), heaviest.end(), [&](size_t a, size_t b) {
        return set.Instances[a].Weight > set.Instances[b].Weight;
    });
    // A sample whose notes are all glides or sample starts gets a plain instance too, to
    // fall back to where they give way. It goes right after the first of them, so that
    // it has a place among the song's samples whenever they do: without it they could
    // not give way, and the song would outgrow its module.
    const size_t heardInstances = set.Instances.size();
    std::vector<size_t> order;
    for (size_t i : heaviest) {
        order.push_back(i);
        const Instance& in = set.Instances[i];
        if ((!in.Glide && in.Start == 0) || in.Weight <= 0 ||
            index.count(KeyOf(Instance{in.Source, 0})))
            continue;
        Instance top{in.Source, 0};
        top.Fallback = true;
        index.emplace(KeyOf(top), static_cast<int>(set.Instances.size()));
        set.Instances.push_back(top);
        order.push_back(set.Instances.size() - 1);
    }
    std::vector<size_t> chosen;
    size_t heard = 0;
    for (size_t i : order) {
        const Instance& in = set.Instances[i];
        if (in.Weight <= 0 && !in.Fallback) continue;
        heard += !in.Fallback;
        if (static_cast<int>(chosen.size()) < budget.Samples) chosen.push_back(i);
    }
    std::sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
        const Instance &x = set.Instances[a], &y = set.Instances[b];
        return std::pair{x.Source, x.Start} < std::pair{y.Source, y.Start};
    });
    size_t thinned = 0, saved = 0;
    std::vector<Prepared> prepared;
    for (size_t i : chosen) {
        const Instance& in = set.Instances[i];
        // A glide is rendered at its base rate, which it keeps.
        const Use use = in.Glide ? Use{0, in.BaseHz} : uses[{in.Source, in.Start}];
        prepared.push_back(PrepareSample(c, in, use, options));
        const Prepared& p = prepared.back();
        if (p.Frames <= budget.CodesPerSample && p.Sample.CodesPerFrame < 1.0) {
            ++thinned;
            saved += (p.Frames - p.Sample.Wave.size()) / 2;
        }
    }
    std::vector<bool> keep = KeepWithin(set.Instances, chosen, prepared, optionalBytes, set.Report);
    // A fallback that no glide falls back to is not needed.
    std::vector<bool> inSong(set.Instances.size(), false);
    for (size_t k = 0; k < chosen.size(); ++k) inSong[chosen[k]] = keep[k];
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Instance& top = set.Instances[chosen[k]];
        if (!top.Fallback) continue;
        bool needed = false;
        for (size_t i = 0; i < heardInstances && !needed; ++i) {
            const Instance& in = set.Instances[i];
            needed = in.Source == top.Source && in.Weight > 0 && !inSong[i];
        }
        keep[k] = needed;
    }
    std::vector<std::string> resampled =
        ResampledWarnings(c, set.Instances, chosen, prepared, keep, budget.CodesPerSample);
    set.Report.Warnings.insert(set.Report.Warnings.end(), resampled.begin(), resampled.end());
    for (size_t k = 0; k < chosen.size(); ++k) {
        Prepared& p = prepared[k];
        if (!keep[k] || p.Sample.Wave.empty()) continue;
        p.Sample.Weight = set.Instances[chosen[k]].Weight;
        if (p.Sample.Kind != SampleKind::Plain) set.OptionalBytes += (p.Sample.Wave.size() + 1) / 2;
        set.Samples.push_back(std::move(p.Sample));
        set.Instances[chosen[k]].Song = static_cast<int>(set.Samples.size());
    }
    if (thinned > 0) {
        set.Report.Details.push_back(
            std::to_string(thinned) + " samples in fewer codes, as even their lowest notes play " +
            "more frames than the output has samples: " + std::to_string(saved) + " bytes saved");
    }
    // A start offset that did not get a sample of its own plays its sample from the top.
    size_t lost = 0;
    for (Instance& in : set.Instances) {
        if (in.Song != 0 || in.Weight <= 0) continue;
        for (uint32_t start : {in.Start, 0u}) {
            if (in.Song != 0) break;
            const auto base = index.find(KeyOf(Instance{in.Source, start}));
            if (base != index.end())
                in.Song = set.Instances[static_cast<size_t>(base->second)].Song;
        }
        in.Glide = false;  // played from a plain sample, bent no more
        if (in.Song == 0) ++lost;
    }
    if (heard > static_cast<size_t>(budget.Samples)) {
        set.Report.Warnings.push_back(
            std::to_string(heard) + " samples and sample starts are heard, the song holds " +
            std::to_string(budget.Samples) + ": the least heard play from a sample's top" +
            (lost ? " or are left out" : ""));
    }
    return set;
}

}  // namespace vyx::import
