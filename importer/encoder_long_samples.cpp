// Long one-shot samples in parts: breakbeats, vocals and long effects keep their rate
// and length instead of being resampled to fit a song sample.
#include <algorithm>
#include <cmath>

#include "importer/encoder_stages.h"

namespace vyx::import {
namespace {

// More parts than this would take too many of the song's 63 samples: such a sample is
// resampled instead.
constexpr size_t MaxParts = 16;

struct Need {
    double Reach = 0;    // the furthest frame a note plays
    double PerTick = 0;  // the most frames a note plays in one tick
};

// How far the notes of each sample play, following each voice's position tick by tick.
std::vector<Need> NeedsOf(const Capture& c) {
    std::vector<Need> needs(c.Samples.size());
    for (int v = 0; v < c.Voices; ++v) {
        double pos = 0;
        for (size_t t = 0; t < c.TickCount(); ++t) {
            const VoiceTick& x = c.At(t, v);
            if (x.Sample < 0) continue;
            if (x.Trigger) pos = x.StartFrame;
            if (t > 0 && !x.Trigger && c.At(t - 1, v).Sample != x.Sample) pos = 0;
            const double frames =
                std::max(0.0, static_cast<double>(x.FrequencyHz) * c.TickSeconds[t]);
            Need& n = needs[static_cast<size_t>(x.Sample)];
            n.PerTick = std::max(n.PerTick, frames);
            pos += frames;
            if (Audible(x)) n.Reach = std::max(n.Reach, pos);
        }
    }
    return needs;
}

}  // namespace

LongSamples SplitLongSamples(const Capture& c, size_t codesPerSample) {
    LongSamples out;
    const std::vector<Need> needs = NeedsOf(c);
    // Per source sample: the part length and the sample index of each part.
    std::vector<size_t> partLength(c.Samples.size(), 0);
    std::vector<std::vector<int16_t>> parts(c.Samples.size());
    Capture split;
    for (size_t s = 0; s < c.Samples.size(); ++s) {
        const CapturedSample& sample = c.Samples[s];
        const Need& need = needs[s];
        if (sample.Looped || need.Reach <= static_cast<double>(codesPerSample)) continue;
        const auto slack = static_cast<size_t>(std::ceil(need.PerTick)) + 2;
        if (slack * 2 >= codesPerSample) continue;
        const size_t length = codesPerSample - slack;
        const double reach = std::min(need.Reach, static_cast<double>(sample.Wave.size()));
        const auto count = static_cast<size_t>(std::ceil(reach / static_cast<double>(length)));
        if (count < 2 || count > MaxParts) continue;
        if (!out.Split) split = c, out.Split.emplace();
        partLength[s] = length;
        for (size_t k = 0; k < count; ++k) {
            const size_t from = k * length;
            const size_t to = std::min(sample.Wave.size(), from + length + slack);
            std::vector<int8_t> wave(sample.Wave.begin() + static_cast<long>(from),
                                     sample.Wave.begin() + static_cast<long>(to));
            if (k == 0) {
                split.Samples[s].Wave = std::move(wave);
                parts[s].push_back(static_cast<int16_t>(s));
                continue;
            }
            CapturedSample part;
            part.Name = sample.Name;
            part.Wave = std::move(wave);
            parts[s].push_back(static_cast<int16_t>(split.Samples.size()));
            split.Samples.push_back(std::move(part));
        }
        out.Report.Details.push_back("sample " + std::to_string(s + 1) + " (" +
                                     std::to_string(sample.Wave.size()) + " frames) plays from " +
                                     std::to_string(count) + " samples in a row");
    }
    if (!out.Split) return out;

    for (int v = 0; v < split.Voices; ++v) {
        double pos = 0;
        size_t part = 0;
        for (size_t t = 0; t < split.TickCount(); ++t) {
            VoiceTick& x = split.At(t, v);
            if (x.Sample < 0) continue;
            const auto s = static_cast<size_t>(x.Sample);
            const bool switched = t > 0 && !x.Trigger && c.At(t - 1, v).Sample != x.Sample;
            const double frames =
                std::max(0.0, static_cast<double>(x.FrequencyHz) * split.TickSeconds[t]);
            if (partLength[s] == 0) continue;
            const auto length = static_cast<double>(partLength[s]);
            if (x.Trigger || switched) {
                pos = x.Trigger ? x.StartFrame : 0;
                part = std::min(static_cast<size_t>(pos / length), parts[s].size() - 1);
                x.StartFrame = static_cast<uint32_t>(pos - static_cast<double>(part) * length);
            } else if (part + 1 < parts[s].size() &&
                       pos >= static_cast<double>(part + 1) * length) {
                ++part;
                x.Trigger = true;
                x.StartFrame = static_cast<uint32_t>(pos - static_cast<double>(part) * length);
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
