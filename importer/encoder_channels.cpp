// Voices onto channels. When more voices sound than the song has channels, each note
// claims a channel as it starts, worth what a listener would miss without it: its onset
// and the start of what it sustains. Short hits (hi-hats, snares) are mostly onset and
// win channels from the tails of long notes; the rest of a long note counts for no
// more than its next half second, and less again when other channels play its sample.
#include <algorithm>
#include <cmath>
#include <map>

#include "importer/encoder_stages.h"

namespace vyx::import {
namespace {

// A note's start is worth as much as this many seconds of it sounding.
constexpr double OnsetSeconds = 0.25;
// What is left of a note counts for at most this many seconds of it.
constexpr double SustainSeconds = 0.5;
// The onset's loudness: the loudest of a note's first ticks.
constexpr size_t OnsetTicks = 3;

struct Span {
    int Voice = -1;
    int Sample = -1;
    size_t Start = 0, End = 0;  // End: after the last audible tick
};

// Volume-seconds of the span from tick `from`, for at most SustainSeconds.
double SustainFrom(const Capture& c, const Span& n, size_t from) {
    double heard = 0, elapsed = 0;
    for (size_t t = from; t < n.End && elapsed < SustainSeconds; ++t) {
        const double seconds = std::min(c.TickSeconds[t], SustainSeconds - elapsed);
        const VoiceTick& v = c.At(t, n.Voice);
        if (Audible(v)) heard += v.Volume * seconds;
        elapsed += seconds;
    }
    return heard;
}

double OnsetOf(const Capture& c, const Span& n) {
    double onset = 0;
    for (size_t t = n.Start; t < n.End && t < n.Start + OnsetTicks; ++t) {
        onset = std::max(onset, static_cast<double>(c.At(t, n.Voice).Volume));
    }
    return OnsetSeconds * onset;
}

double NoteWorth(const Capture& c, const Span& n) {
    return OnsetOf(c, n) + SustainFrom(c, n, n.Start);
}

// What a listener misses if the note stops at tick `at`: what it would still sustain,
// and what is still to come of its onset.
double LeftOf(const Capture& c, const Span& n, size_t at) {
    const double onsetLeft =
        at - n.Start < OnsetTicks ? 1.0 - static_cast<double>(at - n.Start) / OnsetTicks : 0.0;
    return onsetLeft * OnsetOf(c, n) + SustainFrom(c, n, at);
}

std::vector<Span> NotesOf(const Capture& c, const std::vector<int>& voices) {
    std::vector<Span> notes;
    const size_t ticks = c.TickCount();
    for (int v : voices) {
        size_t t = 0;
        while (t < ticks) {
            if (c.At(t, v).Sample < 0) {
                ++t;
                continue;
            }
            Span n{v, c.At(t, v).Sample, t, t};
            for (; t < ticks; ++t) {
                const VoiceTick& x = c.At(t, v);
                const bool goesOn = x.Trigger && x.GoesOn;
                if (t > n.Start && (x.Sample < 0 || (x.Trigger && !goesOn) ||
                                    (x.Sample != c.At(t - 1, v).Sample && !goesOn))) {
                    break;
                }
                if (Audible(x)) n.End = t + 1;
            }
            if (n.End > n.Start) notes.push_back(n);
        }
    }
    return notes;
}

std::string SampleName(const Capture& c, int sample) {
    const std::string& name = c.Samples[static_cast<size_t>(sample)].Name;
    std::string shown = "sample " + std::to_string(sample + 1);
    if (name.find_first_not_of(' ') != std::string::npos) shown += " \"" + name + "\"";
    return shown;
}

// "12 of sample 3 "hat", 4 of sample 1 "snare"", the most first.
std::string CountsBySample(const Capture& c, const std::map<int, size_t>& counts) {
    std::vector<std::pair<size_t, int>> order;
    for (const auto& [sample, n] : counts) order.emplace_back(n, sample);
    std::stable_sort(order.begin(), order.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    std::string text;
    for (size_t i = 0; i < order.size() && i < 6; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(order[i].first) + " of " + SampleName(c, order[i].second);
    }
    if (order.size() > 6) text += ", ...";
    return text;
}

}  // namespace

bool Audible(const VoiceTick& v) {
    return v.Sample >= 0 && v.Volume > 0;
}

void StageReport::Add(const StageReport& other) {
    Warnings.insert(Warnings.end(), other.Warnings.begin(), other.Warnings.end());
    Details.insert(Details.end(), other.Details.begin(), other.Details.end());
}

int PickChannel(const std::vector<ChannelUse>& channels, const NoteClaim& note) {
    int pick = -1;
    for (size_t ch = 0; ch < channels.size(); ++ch) {
        if (channels[ch].BusyUntil > note.Start) continue;
        if (channels[ch].Voice == note.Voice) return static_cast<int>(ch);
        if (pick < 0) pick = static_cast<int>(ch);
    }
    if (pick >= 0) return pick;
    double least = note.Worth;
    for (size_t ch = 0; ch < channels.size(); ++ch) {
        int sharing = 0;
        for (const ChannelUse& other : channels) sharing += other.Sample == channels[ch].Sample;
        const double loss = channels[ch].Left / std::sqrt(std::max(1, sharing));
        if (loss < least) {
            least = loss;
            pick = static_cast<int>(ch);
        }
    }
    return pick;
}

ChannelPlan PlanChannels(const Capture& c, int channels) {
    ChannelPlan plan;
    const size_t ticks = c.TickCount();
    std::vector<int> sounding;
    for (int v = 0; v < c.Voices; ++v) {
        for (size_t t = 0; t < ticks; ++t) {
            if (Audible(c.At(t, v))) {
                sounding.push_back(v);
                break;
            }
        }
    }
    if (static_cast<int>(sounding.size()) <= channels) {
        for (int v : sounding) plan.VoiceAt.emplace_back(ticks, v);
        return plan;
    }

    std::vector<Span> notes = NotesOf(c, sounding);
    std::vector<double> worth(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) worth[i] = NoteWorth(c, notes[i]);
    std::vector<size_t> order(notes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return notes[a].Start != notes[b].Start ? notes[a].Start < notes[b].Start
                                                : worth[a] > worth[b];
    });
    const auto count = static_cast<size_t>(channels);
    plan.VoiceAt.assign(count, std::vector<int>(ticks, -1));
    std::vector<ChannelUse> use(count);
    std::vector<size_t> playing(count, 0);
    std::map<int, size_t> leftOut, cutShort;
    for (size_t i : order) {
        const Span& n = notes[i];
        for (size_t ch = 0; ch < count; ++ch) {
            use[ch].Left = use[ch].BusyUntil > n.Start ? LeftOf(c, notes[playing[ch]], n.Start) : 0;
            if (use[ch].BusyUntil <= n.Start) use[ch].Sample = -1;
        }
        const int pick = PickChannel(use, {n.Voice, n.Sample, n.Start, worth[i]});
        if (pick < 0) {
            ++leftOut[n.Sample];
            continue;
        }
        const auto ch = static_cast<size_t>(pick);
        std::vector<int>& row = plan.VoiceAt[ch];
        if (use[ch].BusyUntil > n.Start) {
            ++cutShort[notes[playing[ch]].Sample];
            std::fill(row.begin() + static_cast<long>(n.Start),
                      row.begin() + static_cast<long>(use[ch].BusyUntil), -1);
        }
        std::fill(row.begin() + static_cast<long>(n.Start), row.begin() + static_cast<long>(n.End),
                  n.Voice);
        use[ch] = {n.End, n.Voice, n.Sample, 0};
        playing[ch] = i;
    }
    std::erase_if(plan.VoiceAt, [](const std::vector<int>& row) {
        return std::all_of(row.begin(), row.end(), [](int v) { return v < 0; });
    });
    size_t lost = 0, cut = 0;
    for (const auto& [s, n] : leftOut) lost += n;
    for (const auto& [s, n] : cutShort) cut += n;
    if (lost + cut > 0) {
        plan.Report.Warnings.push_back(
            std::to_string(lost + cut) + " of " + std::to_string(notes.size()) +
            " notes left out or cut short: more than " + std::to_string(channels) +
            " sound at once, the least heard gave way");
    }
    if (lost > 0) plan.Report.Details.push_back("notes left out: " + CountsBySample(c, leftOut));
    if (cut > 0) plan.Report.Details.push_back("notes cut short: " + CountsBySample(c, cutShort));
    return plan;
}

const VoiceTick& TickOf(const Capture& c, const ChannelPlan& plan, size_t ch, size_t t) {
    static const VoiceTick silence{};
    const int v = plan.VoiceAt[ch][t];
    return v < 0 ? silence : c.At(t, v);
}

bool StartsOn(const Capture& c, const ChannelPlan& plan, size_t ch, size_t t) {
    const std::vector<int>& row = plan.VoiceAt[ch];
    return TickOf(c, plan, ch, t).Trigger || (t > 0 && row[t] >= 0 && row[t] != row[t - 1]);
}

int FullVolumeIndex(const Capture& c, const ChannelPlan& plan) {
    std::vector<double> peak(c.Samples.size(), 0.0);
    for (size_t i = 0; i < c.Samples.size(); ++i) {
        for (int8_t v : c.Samples[i].Wave) peak[i] = std::max(peak[i], std::abs(v) / 127.0);
    }
    double loudest = 0;
    for (size_t t = 0; t < c.TickCount(); ++t) {
        double sum = 0;
        for (size_t ch = 0; ch < plan.VoiceAt.size(); ++ch) {
            const VoiceTick& v = TickOf(c, plan, ch, t);
            if (Audible(v)) sum += v.Volume * peak[static_cast<size_t>(v.Sample)];
        }
        loudest = std::max(loudest, sum);
    }
    // Peaks seldom meet: the summed peaks may reach one and a half times the output's
    // range (louder songs clip, quieter ones lose detail to the 8-bit output). One
    // channel unit (a full wave at volume 1) at index i swings the output by
    // 127 x 2^((i - 5) / 2) x 3/4 / 64.
    int index = 15;
    if (loudest > 0) {
        const double room = 1.5 * 127.0 / (127.0 * 0.75 / 64.0) / loudest;
        index = std::clamp(static_cast<int>(std::floor(5 + 2 * std::log2(room))), 0, 15);
    }
    const int channels = std::max(2, plan.Channels());
    return std::min(16 - static_cast<int>(std::lround(2.0 * std::log2(channels / 2.0))), index);
}

}  // namespace vyx::import
