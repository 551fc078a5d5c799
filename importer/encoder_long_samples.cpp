// Long samples in parts: breakbeats, vocals, long effects and pads with a long lead-in
// keep their rate and length instead of being resampled to fit a song sample.
#include <algorithm>
#include <cmath>

#include "importer/encoder_stages.h"

namespace vyx::import {
namespace {

// More parts than this would take too many of the song's 63 samples: such a sample is
// resampled instead.
constexpr size_t MaxParts = 16;
// A looped part leaves this many codes free, so its loop start can still move to where
// the wrap is least heard.
constexpr size_t LoopPartRoom = 64;
// A sample is played in layers where other voices play it beside this share of what is
// heard of it past its first part.
constexpr double LayeredShare = 0.25;
// A long looped sample whose notes are bent for this share of what is heard past its
// first part is left whole, to be restarted as they bend.
constexpr double BentShare = 0.25;
// Voices this close to a unison or an octave apart are heard as layers of one sound.
constexpr double LayerCents = 10;
// A note this far from its first rate is bent (as far as a short wave is restarted).
constexpr double BentCents = 50;

struct Need {
    double Reach = 0;          // the furthest frame a note plays
    double PerTick = 0;        // the most frames a note plays in one tick
    double PathWeight = 0;     // how much the note of Path is heard
    std::vector<double> Path;  // where the most heard note stands where each row starts
};

// How far the notes of each sample play, following each voice's position tick by tick
// (round a loop and on: a position past the loop's end has wrapped).
std::vector<Need> NeedsOf(const Capture& c) {
    std::vector<Need> needs(c.Samples.size());
    for (int v = 0; v < c.Voices; ++v) {
        double pos = 0, weight = 0;
        std::vector<double> path;
        int sample = -1;
        const auto endNote = [&] {
            if (sample >= 0 && weight > needs[static_cast<size_t>(sample)].PathWeight) {
                needs[static_cast<size_t>(sample)].PathWeight = weight;
                needs[static_cast<size_t>(sample)].Path = path;
            }
            path.clear();
            weight = 0;
            sample = -1;
        };
        for (size_t t = 0; t < c.TickCount(); ++t) {
            const VoiceTick& x = c.At(t, v);
            if (x.Sample < 0) {
                endNote();
                continue;
            }
            const bool switched = t > 0 && !x.Trigger && c.At(t - 1, v).Sample != x.Sample;
            if (x.Trigger || switched || sample != x.Sample) {
                endNote();
                pos = x.Trigger ? x.StartFrame : 0;
                sample = x.Sample;
            }
            Need& n = needs[static_cast<size_t>(x.Sample)];
            if (c.RowStart[t]) path.push_back(pos);
            const double frames =
                std::max(0.0, static_cast<double>(x.FrequencyHz) * c.TickSeconds[t]);
            n.PerTick = std::max(n.PerTick, frames);
            pos += frames;
            if (Audible(x)) {
                n.Reach = std::max(n.Reach, pos);
                weight += x.Volume * c.TickSeconds[t];
            }
        }
        endNote();
    }
    return needs;
}

// The frames a pass through the loop plays, a ping-pong loop unrolled.
size_t LoopFrames(const CapturedSample& s) {
    const size_t frames = s.LoopEnd - s.LoopStart;
    return s.PingPong ? 2 * frames - (s.ShortTurn ? 1 : 0) : frames;
}

// The sample as a note that never wraps plays it: up to its loop's end, and back through
// a ping-pong loop once.
std::vector<int8_t> Unrolled(const CapturedSample& s) {
    std::vector<int8_t> wave(s.Wave.begin(), s.Wave.begin() + s.LoopEnd);
    if (s.PingPong && s.LoopEnd > s.LoopStart) {
        const uint32_t back = s.ShortTurn ? s.LoopStart + 1 : s.LoopStart;
        for (uint32_t i = s.LoopEnd; i-- > back;) wave.push_back(s.Wave[i]);
    }
    return wave;
}

// The furthest position of `path` in (from, to], or `to` where it has none: a part that
// begins there is begun by the most heard note at its own top, in no sample start.
double BoundaryIn(const std::vector<double>& path, double from, double to) {
    double best = -1;
    for (double p : path) {
        if (p > from && p <= to) best = std::max(best, std::floor(p));
    }
    return best > from ? best : to;
}

// Where the parts of a sample begin. A one-shot sample (or a looped one whose notes never
// wrap) is cut into parts up to `reach`; a looped one into one-shot parts of its lead-in
// and a last, looped part from a little before its loop, which a note enters before it
// reaches the loop, so it goes on in phase.
std::vector<size_t> PartBegins(const Need& need, size_t length, size_t slack, size_t cap,
                               double reach, const CapturedSample* looped) {
    std::vector<size_t> begins{0};
    const auto len = static_cast<double>(length);
    if (!looped) {
        while (reach - static_cast<double>(begins.back()) > len && begins.size() <= MaxParts) {
            const auto b = static_cast<double>(begins.back());
            begins.push_back(static_cast<size_t>(BoundaryIn(need.Path, b, b + len)));
        }
        return begins;
    }
    const size_t end = looped->LoopStart + LoopFrames(*looped) + 1;  // with the guard
    const size_t latest = looped->LoopStart - slack;  // the looped part's latest begin
    const auto fits = [&](double b) {
        return static_cast<double>(end) - b <= static_cast<double>(cap);
    };
    while (begins.size() <= MaxParts) {
        const auto b = static_cast<double>(begins.back());
        if (b > 0 && fits(b)) break;
        if (b + len < static_cast<double>(latest)) {
            begins.push_back(static_cast<size_t>(BoundaryIn(need.Path, b, b + len)));
            continue;
        }
        // The looped part: from the earliest place where it fits (the fewest parts),
        // else from its latest begin, resampled as far as its loop needs.
        double first = static_cast<double>(latest);
        for (double p : need.Path) {
            const double at = std::floor(p);
            if (at > b && at <= static_cast<double>(latest) && fits(at))
                first = std::min(first, at);
        }
        if (!fits(first)) first = BoundaryIn(need.Path, std::max(b, first - len), first);
        begins.push_back(static_cast<size_t>(first));
        break;
    }
    return begins;
}

// What is heard of sample `s` past `boundary` (volume-seconds), and how much of it beside
// another voice playing it in unison or octaves, or bent from the note's first rate.
// Layers keep their phases only where each goes on exactly where it stands (a chord's
// voices, or a unison started together, lose nothing by going on at the nearest tick); a
// bent note of a long looped sample is followed by restarting it whole.
struct Passing {
    double Heard = 0, Layered = 0, Bent = 0;
};

Passing PassingOf(const Capture& c, size_t s, double boundary) {
    Passing out;
    std::vector<double> pos(static_cast<size_t>(c.Voices), 0);
    std::vector<float> first(static_cast<size_t>(c.Voices), 0);
    for (size_t t = 0; t < c.TickCount(); ++t) {
        std::vector<int> heard;
        for (int v = 0; v < c.Voices; ++v) {
            const VoiceTick& x = c.At(t, v);
            if (x.Sample != static_cast<int>(s)) continue;
            if (x.Trigger || t == 0 || c.At(t - 1, v).Sample != x.Sample) {
                pos[static_cast<size_t>(v)] = x.Trigger ? x.StartFrame : 0;
                first[static_cast<size_t>(v)] = x.FrequencyHz;
            }
            if (Audible(x) && x.FrequencyHz > 0) heard.push_back(v);
        }
        for (int a : heard) {
            const VoiceTick& x = c.At(t, a);
            if (pos[static_cast<size_t>(a)] < boundary) continue;
            const double volume = x.Volume * c.TickSeconds[t];
            out.Heard += volume;
            const float start = first[static_cast<size_t>(a)];
            if (start > 0 && std::abs(1200 * std::log2(x.FrequencyHz / start)) > BentCents)
                out.Bent += volume;
            for (int b : heard) {
                const VoiceTick& y = c.At(t, b);
                if (b == a) continue;
                const double octaves =
                    std::log2(static_cast<double>(x.FrequencyHz) / y.FrequencyHz);
                const bool locked = std::abs(octaves - std::round(octaves)) < LayerCents / 1200;
                const bool same =
                    std::round(octaves) == 0 &&
                    std::abs(pos[static_cast<size_t>(a)] - pos[static_cast<size_t>(b)]) < 1;
                if (locked && !same) {
                    out.Layered += volume;
                    break;
                }
            }
        }
        for (int v = 0; v < c.Voices; ++v) {
            const VoiceTick& x = c.At(t, v);
            if (x.Sample != static_cast<int>(s)) continue;
            pos[static_cast<size_t>(v)] +=
                std::max(0.0, static_cast<double>(x.FrequencyHz) * c.TickSeconds[t]);
        }
    }
    return out;
}

// The notes of the looped samples in `which` at the rate each starts at, as the song plays
// them (a long looped sample is not bent), so that a note goes on into the next part
// where the song's voice stands.
Capture AtStartRates(const Capture& c, const std::vector<bool>& which) {
    Capture out = c;
    for (int v = 0; v < out.Voices; ++v) {
        float rate = 0;
        for (size_t t = 0; t < out.TickCount(); ++t) {
            VoiceTick& x = out.At(t, v);
            if (x.Sample < 0 || !which[static_cast<size_t>(x.Sample)]) continue;
            if (x.Trigger || t == 0 || c.At(t - 1, v).Sample != x.Sample) rate = x.FrequencyHz;
            x.FrequencyHz = rate;
        }
    }
    return out;
}

}  // namespace

LongSamples SplitLongSamples(const Capture& module, size_t codesPerSample) {
    LongSamples out;
    std::vector<bool> longLoop(module.Samples.size(), false);
    for (size_t s = 0; s < module.Samples.size(); ++s) {
        const CapturedSample& sample = module.Samples[s];
        longLoop[s] = sample.Looped && sample.LoopEnd > sample.LoopStart &&
                      sample.LoopStart + LoopFrames(sample) + 1 > codesPerSample;
    }
    const Capture c = AtStartRates(module, longLoop);
    const std::vector<Need> needs = NeedsOf(c);
    // Per source sample: where each part begins in its frames, and the sample of each part.
    std::vector<std::vector<size_t>> begins(c.Samples.size());
    std::vector<std::vector<int16_t>> parts(c.Samples.size());
    std::vector<bool> exact(c.Samples.size(), false);
    Capture split;
    for (size_t s = 0; s < c.Samples.size(); ++s) {
        const CapturedSample& sample = c.Samples[s];
        const Need& need = needs[s];
        const bool looped = sample.Looped && sample.LoopEnd > sample.LoopStart;
        const size_t frames =
            looped ? sample.LoopStart + LoopFrames(sample) + 1 : sample.Wave.size();
        if (frames <= codesPerSample) continue;
        // A loop no note comes round is as good as none: the sample plays once, as far as
        // its notes play it.
        const bool wraps = looped && need.Reach > static_cast<double>(frames - 1);
        if (!looped && need.Reach <= static_cast<double>(codesPerSample)) continue;
        const auto slack = static_cast<size_t>(std::ceil(need.PerTick)) + 2;
        if (slack * 2 >= codesPerSample) continue;
        const size_t length = codesPerSample - slack;
        // A loop that is most of the sample is resampled whole, as a short wave: parts
        // would keep little more of its rate.
        if (wraps && 2 * LoopFrames(sample) >= frames) continue;
        const std::vector<int8_t> wave = looped && !wraps ? Unrolled(sample) : sample.Wave;
        const double reach = std::min(need.Reach, static_cast<double>(wave.size()));
        const std::vector<size_t> at = PartBegins(
            need, length, slack, codesPerSample - LoopPartRoom, reach, wraps ? &sample : nullptr);
        if (at.size() > MaxParts || (at.size() < 2 && !looped)) continue;
        // Layered notes go on exactly, each from where it stands (a sample start of its
        // own); a looped part would take one for every such place, so it is resampled.
        const Passing passing =
            at.size() > 1 ? PassingOf(module, s, static_cast<double>(at[1]) - slack) : Passing{};
        const bool layered = passing.Layered > LayeredShare * passing.Heard;
        if ((layered && wraps) || (looped && passing.Bent > BentShare * passing.Heard)) continue;
        exact[s] = layered;
        if (!out.Split) split = module, out.Split.emplace();
        begins[s] = at;
        for (size_t k = 0; k < at.size(); ++k) {
            const bool last = k + 1 == at.size();
            CapturedSample part;
            part.Name = sample.Name;
            part.PartOf = static_cast<int>(s);
            part.PartOfLoop = looped;
            const size_t to =
                last && wraps ? wave.size()
                              : std::min(wave.size(), (last ? at[k] + length : at[k + 1]) + slack);
            part.Wave.assign(wave.begin() + static_cast<long>(at[k]),
                             wave.begin() + static_cast<long>(to));
            if (last && wraps) {
                part.Looped = true;
                part.PingPong = sample.PingPong;
                part.ShortTurn = sample.ShortTurn;
                part.LoopStart = sample.LoopStart - static_cast<uint32_t>(at[k]);
                part.LoopEnd = sample.LoopEnd - static_cast<uint32_t>(at[k]);
            }
            if (k == 0) {
                split.Samples[s] = std::move(part);
                parts[s].push_back(static_cast<int16_t>(s));
                continue;
            }
            parts[s].push_back(static_cast<int16_t>(split.Samples.size()));
            split.Samples.push_back(std::move(part));
        }
        const std::string what = at.size() == 1
                                     ? "plays once, as far as its notes reach"
                                     : "plays from " + std::to_string(at.size()) +
                                           " samples in a row" + (wraps ? ", the last looped" : "");
        out.Report.Details.push_back("sample " + std::to_string(s + 1) + " (" +
                                     std::to_string(frames) + " frames) " + what);
    }
    if (!out.Split) return out;

    // Each note goes on into the next part on the tick whose start lies nearest to where
    // it passes the part's top, from that top: the most heard note stands there then, where
    // a row starts; another skips or repeats less than half a tick, rather than taking a
    // sample start of its own. Layered notes go on exactly where they stand.
    for (int v = 0; v < split.Voices; ++v) {
        double pos = 0;
        size_t part = 0;
        for (size_t t = 0; t < split.TickCount(); ++t) {
            VoiceTick& x = split.At(t, v);
            if (x.Sample < 0) continue;
            const auto s = static_cast<size_t>(x.Sample);
            if (begins[s].empty()) continue;
            x.FrequencyHz = c.At(t, v).FrequencyHz;
            const bool switched = t > 0 && !x.Trigger && c.At(t - 1, v).Sample != x.Sample;
            const double frames =
                std::max(0.0, static_cast<double>(x.FrequencyHz) * split.TickSeconds[t]);
            const std::vector<size_t>& at = begins[s];
            if (x.Trigger || switched) {
                pos = x.Trigger ? x.StartFrame : 0;
                part = 0;
                while (part + 1 < at.size() && pos >= static_cast<double>(at[part + 1])) ++part;
                x.StartFrame = static_cast<uint32_t>(pos - static_cast<double>(at[part]));
            } else if (part + 1 < at.size() &&
                       (exact[s] ? pos >= static_cast<double>(at[part + 1])
                                 : 2 * pos + frames >= 2 * static_cast<double>(at[part + 1]))) {
                ++part;
                x.Trigger = true;
                x.GoesOn = true;
                x.StartFrame =
                    exact[s] ? static_cast<uint32_t>(pos - static_cast<double>(at[part])) : 0;
            }
            x.Sample = parts[s][part];
            pos += frames;
        }
    }
    split.Names = c.Names;
    *out.Split = std::move(split);
    return out;
}

}  // namespace vyx::import
