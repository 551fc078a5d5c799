#include "importer/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <unordered_map>

#include "authoring/wave_encoder.h"
#include "importer/song_text.h"

namespace vyx::import {
namespace {

constexpr uint16_t MaxRowDuration = 32767;
// A bend of more than this many cents starts a short looped wave again at the new pitch.
constexpr double RestartBendCents = 50.0;
// A looped sample whose loop is at least this share of it is a "wave": restarting it at
// a new pitch is not heard as a new note.
constexpr double WaveLoopShare = 0.5;
constexpr std::array<int, 10> RowTickChoices = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
// The look-ahead sample encoder costs some microseconds a code; beyond this many codes
// in a song the least heard samples take the greedy encoder, so an import of 63 full
// samples still ends in seconds.
constexpr size_t LookAheadCodeBudget = size_t{1} << 18;

// ---- Voices onto channels ------------------------------------------------------------

bool Audible(const VoiceTick& v) { return v.Sample >= 0 && v.Volume > 0; }

// Which voice each channel plays at each tick (-1: none). When no more voices sound
// than there are channels, each keeps a channel of its own. Otherwise notes are dealt
// out as they start: to a free channel (the one the voice had before, if free), else in
// place of the playing note with the least left to be heard, if that is less than the
// new note has; a note that loses is left out. So a module of 32 voices loses only
// what sounds beyond 16 at once.
std::vector<std::vector<int>> MapVoices(const Capture& c, int channels, std::vector<std::string>& warnings) {
    const size_t ticks = c.TickCount();
    std::vector<double> activity(static_cast<size_t>(c.Voices), 0.0);
    for (size_t t = 0; t < ticks; ++t) {
        for (int v = 0; v < c.Voices; ++v) {
            if (Audible(c.At(t, v))) activity[static_cast<size_t>(v)] += c.At(t, v).Volume * c.TickSeconds[t];
        }
    }
    std::vector<int> sounding;
    for (int v = 0; v < c.Voices; ++v) {
        if (activity[static_cast<size_t>(v)] > 0) sounding.push_back(v);
    }
    std::vector<std::vector<int>> voiceAt;
    if (static_cast<int>(sounding.size()) <= channels) {
        for (int v : sounding) voiceAt.emplace_back(ticks, v);
        return voiceAt;
    }

    struct Span {
        int Voice;
        size_t Start, End;  // End: after the last audible tick
        double Weight;
    };
    std::vector<Span> notes;
    for (int v : sounding) {
        size_t t = 0;
        while (t < ticks) {
            if (c.At(t, v).Sample < 0) {
                ++t;
                continue;
            }
            const size_t start = t;
            double weight = 0;
            size_t end = start;
            for (; t < ticks; ++t) {
                const VoiceTick& x = c.At(t, v);
                if (t > start && (x.Sample < 0 || x.Trigger || x.Sample != c.At(t - 1, v).Sample)) break;
                if (Audible(x)) {
                    weight += x.Volume * c.TickSeconds[t];
                    end = t + 1;
                }
            }
            if (weight > 0) notes.push_back({v, start, end, weight});
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Span& a, const Span& b) {
        return a.Start != b.Start ? a.Start < b.Start : a.Weight > b.Weight;
    });
    const auto count = static_cast<size_t>(channels);
    voiceAt.assign(count, std::vector<int>(ticks, -1));
    std::vector<size_t> busyUntil(count, 0);
    std::vector<int> lastVoice(count, -1);
    std::vector<size_t> playing(count, 0);
    size_t lost = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Span& n = notes[i];
        int pick = -1;
        for (size_t ch = 0; ch < count; ++ch) {
            if (busyUntil[ch] > n.Start) continue;
            if (lastVoice[ch] == n.Voice) {
                pick = static_cast<int>(ch);
                break;
            }
            if (pick < 0) pick = static_cast<int>(ch);
        }
        if (pick < 0) {
            double least = n.Weight;
            for (size_t ch = 0; ch < count; ++ch) {
                const Span& o = notes[playing[ch]];
                const double left = o.Weight * static_cast<double>(o.End - n.Start) / static_cast<double>(o.End - o.Start);
                if (left < least) {
                    least = left;
                    pick = static_cast<int>(ch);
                }
            }
            ++lost;
            if (pick < 0) continue;
            const auto ch = static_cast<size_t>(pick);
            std::fill(voiceAt[ch].begin() + static_cast<long>(n.Start), voiceAt[ch].begin() + static_cast<long>(busyUntil[ch]), -1);
        }
        const auto ch = static_cast<size_t>(pick);
        std::fill(voiceAt[ch].begin() + static_cast<long>(n.Start), voiceAt[ch].begin() + static_cast<long>(n.End), n.Voice);
        busyUntil[ch] = n.End;
        lastVoice[ch] = n.Voice;
        playing[ch] = i;
    }
    std::erase_if(voiceAt, [](const std::vector<int>& row) {
        return std::all_of(row.begin(), row.end(), [](int v) { return v < 0; });
    });
    if (lost > 0) {
        warnings.push_back(std::to_string(lost) + " of " + std::to_string(notes.size()) +
                           " notes left out or cut short: more than " + std::to_string(channels) +
                           " sound at once, the least heard gave way");
    }
    return voiceAt;
}

// ---- Samples -------------------------------------------------------------------------

// A sample as the song needs it: a module sample from a start frame, or a bent note of a
// one-shot sample rendered as it sounds (a glide), to be played at BaseHz unbent.
struct Instance {
    int Source = -1;
    uint32_t Start = 0;
    double Weight = 0;
    int Song = 0;                // song sample number, 0: not in the song
    bool Glide = false;
    float BaseHz = 0;
    std::vector<float> Ratio;    // per tick of the note: its rate over BaseHz
    std::vector<double> Frames;  // per tick: the frames the tick lasts at BaseHz
};

struct SongSample {
    std::vector<int8_t> Wave;
    std::optional<uint16_t> LoopStart;
    double CodesPerFrame = 1.0;  // resampling ratio
    int GainSteps = 0;           // volume steps (of about 3 dB) the wave was raised by
    bool ShortWave = false;          // a short looped wave (see WaveLoopShare)
    std::vector<double> Steps;   // every step the notes use, before the table is made
    std::vector<uint32_t> Table; // the pitch entries
    double Weight = 0;           // how much it is heard
};

// The frames one instance plays: the part before the loop end, a ping-pong loop
// unrolled, the start offset applied, and one guard frame after a loop (a looped voice
// never plays its last code).
void CutWave(const CapturedSample& s, uint32_t start, std::vector<int8_t>& wave,
             std::optional<uint32_t>& loopStart) {
    std::vector<int8_t> body;
    if (s.Looped) {
        body.assign(s.Wave.begin(), s.Wave.begin() + s.LoopEnd);
        if (s.PingPong && s.LoopEnd - s.LoopStart > 2) {
            for (uint32_t i = s.LoopEnd - 2; i > s.LoopStart; --i) body.push_back(s.Wave[i]);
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

// Linear resampling to `length` frames (only ever shorter), keeping a loop's start.
std::vector<int8_t> Resample(const std::vector<int8_t>& wave, size_t length) {
    std::vector<int8_t> out(length);
    const double ratio = static_cast<double>(wave.size()) / static_cast<double>(length);
    for (size_t i = 0; i < length; ++i) {
        // A box over the source frames this output frame stands for, against aliasing.
        const double from = i * ratio, to = from + ratio;
        double sum = 0;
        int n = 0;
        for (auto k = static_cast<size_t>(from); k < wave.size() && static_cast<double>(k) < to; ++k, ++n) sum += wave[k];
        out[i] = static_cast<int8_t>(std::lround(n ? sum / n : 0));
    }
    return out;
}

// A glide's note as libxmp plays it (nearest frames, the rate changing per tick), at
// BaseHz throughout.
std::vector<int8_t> RenderGlide(const CapturedSample& s, const Instance& inst) {
    std::vector<int8_t> out;
    double pos = inst.Start, due = 0;
    for (size_t i = 0; i < inst.Ratio.size(); ++i) {
        due += inst.Frames[i];
        while (static_cast<double>(out.size()) < due) {
            if (pos >= static_cast<double>(s.Wave.size())) return out;
            out.push_back(s.Wave[static_cast<size_t>(pos)]);
            pos += inst.Ratio[i];
        }
    }
    return out;
}

SongSample PrepareSample(const Capture& c, const Instance& inst, size_t maxCodes) {
    SongSample out;
    const CapturedSample& s = c.Samples[static_cast<size_t>(inst.Source)];
    std::vector<int8_t> wave;
    std::optional<uint32_t> loopStart;
    if (inst.Glide) {
        wave = RenderGlide(s, inst);
    } else {
        CutWave(s, inst.Start, wave, loopStart);
    }
    if (wave.size() > maxCodes) {
        out.CodesPerFrame = static_cast<double>(maxCodes) / static_cast<double>(wave.size());
        if (loopStart) {
            // Loop start and loop length scale alike; the guard frame is added again.
            wave.pop_back();
            const auto scaled = static_cast<uint32_t>(std::floor(*loopStart * out.CodesPerFrame));
            wave = Resample(wave, maxCodes - 1);
            loopStart = std::min<uint32_t>(scaled, static_cast<uint32_t>(wave.size() - 1));
            wave.push_back(wave[*loopStart]);
        } else {
            wave = Resample(wave, maxCodes);
        }
    }
    int peak = 0;
    for (int8_t v : wave) peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (peak > 0) {
        out.GainSteps = std::clamp(static_cast<int>(std::floor(2.0 * std::log2(127.0 / peak))), 0, 12);
        const double gain = std::pow(2.0, out.GainSteps / 2.0);
        for (int8_t& v : wave) v = static_cast<int8_t>(std::clamp<long>(std::lround(v * gain), -128, 127));
    }
    out.Wave = std::move(wave);
    if (loopStart) {
        out.LoopStart = static_cast<uint16_t>(*loopStart);
        const double loopLength = static_cast<double>(out.Wave.size() - 1 - *loopStart);
        out.ShortWave = loopLength >= WaveLoopShare * static_cast<double>(out.Wave.size() - 1);
    }
    return out;
}

// At most `cap` entries for the steps: exact when they fit, else clusters in the log
// domain, each the mean of its members.
std::vector<uint32_t> PitchTable(std::vector<double> steps, int cap) {
    std::vector<uint32_t> exact;
    for (double s : steps) exact.push_back(PitchStepValue(s));
    std::sort(exact.begin(), exact.end());
    exact.erase(std::unique(exact.begin(), exact.end()), exact.end());
    if (static_cast<int>(exact.size()) <= cap || exact.empty()) return exact;
    std::vector<double> logs;
    for (uint32_t e : exact) logs.push_back(std::log2(static_cast<double>(e)));
    for (double cents = 1.0;; cents *= 1.5) {
        const double width = cents / 1200.0;
        std::vector<uint32_t> table;
        size_t i = 0;
        while (i < logs.size()) {
            size_t j = i;
            double sum = 0;
            while (j < logs.size() && logs[j] - logs[i] <= width) sum += logs[j++];
            table.push_back(static_cast<uint32_t>(std::lround(std::exp2(sum / static_cast<double>(j - i)))));
            i = j;
        }
        if (static_cast<int>(table.size()) <= cap) return table;
    }
}

int NearestEntry(const std::vector<uint32_t>& table, double step) {
    const uint32_t v = PitchStepValue(step);
    const auto it = std::lower_bound(table.begin(), table.end(), v);
    if (it == table.begin()) return 0;
    if (it == table.end()) return static_cast<int>(table.size() - 1);
    const auto hi = static_cast<int>(it - table.begin());
    return (std::log2(*it) - std::log2(v) < std::log2(v) - std::log2(*(it - 1))) ? hi : hi - 1;
}

// ---- Rows and patterns ---------------------------------------------------------------

struct RowSpan {
    size_t FirstTick = 0;
    int Ticks = 0;
    uint16_t Duration = 0;
};

struct PatternPlan {
    std::vector<RowSpan> Rows;
    bool StartsLoop = false;
};

// Row durations are whole song units and a pattern has one, so each pattern's rows are
// rounded up or down: to the nearer duration while the song keeps within a quarter tick
// of the module, else to the one that brings it back. The error never builds up, and
// patterns that repeat keep one duration.
void TimeRows(std::vector<PatternPlan>& plans, const Capture& c, const MixRate& rate) {
    const double grain = rate.RowDurationGrain();
    const double longest = std::floor(MaxRowDuration / grain) * grain;
    double behind = 0;  // song units the song is behind the module
    for (PatternPlan& plan : plans) {
        const RowSpan& first = plan.Rows.front();
        double exact = 0;
        for (int k = 0; k < first.Ticks; ++k) {
            exact += c.TickSeconds[first.FirstTick + static_cast<size_t>(k)] * rate.SongHz();
        }
        const double rows = static_cast<double>(plan.Rows.size());
        const double down = std::clamp(std::floor(exact / grain) * grain, grain, longest);
        const double up = std::min(down + grain, longest);
        const double nearer = exact - down <= up - exact ? down : up;
        const double other = nearer == down ? up : down;
        const double slack = exact / first.Ticks / 4;
        double pick = nearer;
        if (std::abs(behind + rows * (exact - nearer)) > slack &&
            std::abs(behind + rows * (exact - other)) < std::abs(behind + rows * (exact - nearer))) {
            pick = other;
        }
        behind += rows * (exact - pick);
        for (RowSpan& row : plan.Rows) row.Duration = static_cast<uint16_t>(pick);
    }
}

// Ticks fall into segments of one module position and one tick length; each segment
// becomes patterns of rows of `ticksPerRow` ticks, a shorter last row in a pattern of
// its own (a pattern has one row duration).
std::vector<PatternPlan> PlanPatterns(const Capture& c, const MixRate& rate, int ticksPerRow, int maxRows) {
    std::vector<PatternPlan> plans;
    const size_t ticks = c.TickCount();
    size_t start = 0;
    while (start < ticks) {
        size_t end = start + 1;
        while (end < ticks && end != c.LoopTick && c.TickPosition[end] == c.TickPosition[start] &&
               std::abs(c.TickSeconds[end] - c.TickSeconds[start]) < 1e-9) {
            ++end;
        }
        const double tickSamples = c.TickSeconds[start] * rate.SongHz();
        const int perRow = std::max(1, std::min(ticksPerRow, static_cast<int>(MaxRowDuration / std::max(1.0, tickSamples))));
        const size_t count = end - start;
        const size_t fullRows = count / static_cast<size_t>(perRow);
        const int rest = static_cast<int>(count % static_cast<size_t>(perRow));
        bool first = true;
        if (fullRows > 0) {
            const size_t parts = (fullRows + static_cast<size_t>(maxRows) - 1) / static_cast<size_t>(maxRows);
            size_t done = 0;
            for (size_t p = 0; p < parts; ++p) {
                const size_t rows = (fullRows - done) / (parts - p);
                PatternPlan plan;
                plan.StartsLoop = first && start == c.LoopTick;
                first = false;
                for (size_t r = 0; r < rows; ++r) {
                    plan.Rows.push_back({start + (done + r) * static_cast<size_t>(perRow), perRow});
                }
                done += rows;
                plans.push_back(std::move(plan));
            }
        }
        if (rest > 0) {
            PatternPlan plan;
            plan.StartsLoop = first && start == c.LoopTick;
            plan.Rows.push_back({start + fullRows * static_cast<size_t>(perRow), rest});
            plans.push_back(std::move(plan));
        }
        start = end;
    }
    TimeRows(plans, c, rate);
    return plans;
}

struct ChannelState {
    bool Active = false;
    int Sample = 0;
    int Pitch = 0;
    double Step = 0;
    int Volume = -1;
    int LastSample = 0;  // the decoder's last note, for the repeat flag
    int LastPitch = 0;
};

struct Encoder {
    const Capture& C;
    const EncodeOptions& Options;
    std::vector<std::string> Warnings;
    std::vector<std::vector<int>> VoiceAt; // per channel, per tick: the voice or -1
    std::vector<Instance> Instances;
    std::vector<std::vector<int>> InstanceAt;   // per channel, per tick: instance or -1
    std::vector<std::vector<bool>> ResumesLater; // the note sounds again before its next start
    std::vector<SongSample> Samples;       // song sample n at index n - 1
    int FullVolumeIndex = 13;

    Encoder(const Capture& c, const EncodeOptions& o) : C(c), Options(o) {}

    static inline const VoiceTick Silence{};

    const VoiceTick& Tick(size_t ch, size_t t) const {
        const int v = VoiceAt[ch][t];
        return v < 0 ? Silence : C.At(t, v);
    }
    // A note starts on the channel: the voice starts its sample, or another voice takes over.
    bool StartsHere(size_t ch, size_t t) const {
        return Tick(ch, t).Trigger || (t > 0 && VoiceAt[ch][t] >= 0 && VoiceAt[ch][t] != VoiceAt[ch][t - 1]);
    }

    // The loudest full-volume index at which the voices' summed peaks, at the loudest tick,
    // stay within one and a half times the output's range at the player's start setting
    // (peaks seldom meet; louder songs clip, quieter ones lose detail to the 8-bit output).
    int LoudestIndex() const {
        std::vector<double> peak(C.Samples.size(), 0.0);
        for (size_t i = 0; i < C.Samples.size(); ++i) {
            for (int8_t v : C.Samples[i].Wave) peak[i] = std::max(peak[i], std::abs(v) / 127.0);
        }
        double loudest = 0;
        for (size_t t = 0; t < C.TickCount(); ++t) {
            double sum = 0;
            for (size_t ch = 0; ch < VoiceAt.size(); ++ch) {
                const VoiceTick& v = Tick(ch, t);
                if (Audible(v)) sum += v.Volume * peak[static_cast<size_t>(v.Sample)];
            }
            loudest = std::max(loudest, sum);
        }
        // One channel unit (a full wave at volume 1) at index i swings the output by
        // 127 x 2^((i - 5) / 2) x 3/4 / 64.
        if (loudest <= 0) return 15;
        const double room = 1.5 * 127.0 / (127.0 * 0.75 / 64.0) / loudest;
        return std::clamp(static_cast<int>(std::floor(5 + 2 * std::log2(room))), 0, 15);
    }

    int SongSampleOf(int instance) const { return instance < 0 ? 0 : Instances[static_cast<size_t>(instance)].Song; }

    static std::string KeyOf(const Instance& in) {
        char part[48];
        std::snprintf(part, sizeof part, "%d:%u", in.Source, in.Start);
        std::string key = part;
        if (in.Glide) {
            std::snprintf(part, sizeof part, ":%ld", std::lround(1200 * std::log2(in.BaseHz)));
            key += part;
            for (size_t i = 0; i < in.Ratio.size(); ++i) {
                std::snprintf(part, sizeof part, ",%ld/%ld", std::lround(1200 * std::log2(in.Ratio[i]) / 5),
                              std::lround(in.Frames[i]));
                key += part;
            }
        }
        return key;
    }

    // The note that starts at tick t on a voice: a glide when its sample plays once and
    // the module bends it further than a restart would be worth; else the plain start.
    Instance NoteAt(int voice, size_t t) const {
        const VoiceTick& v = C.At(t, voice);
        Instance in{v.Sample, v.Trigger ? v.StartFrame : 0};
        const CapturedSample& s = C.Samples[static_cast<size_t>(v.Sample)];
        if (s.Looped || v.FrequencyHz <= 0) return in;
        size_t end = t + 1;
        while (end < C.TickCount() && C.At(end, voice).Sample == v.Sample && !C.At(end, voice).Trigger) ++end;
        while (end > t + 1 && !Audible(C.At(end - 1, voice))) --end;
        double furthest = 0;
        for (size_t k = t; k < end; ++k) {
            furthest = std::max(furthest, std::abs(1200.0 * std::log2(static_cast<double>(C.At(k, voice).FrequencyHz) / v.FrequencyHz)));
        }
        if (furthest <= RestartBendCents) return in;
        in.Glide = true;
        in.BaseHz = v.FrequencyHz;
        for (size_t k = t; k < end; ++k) {
            const double cents = 5.0 * std::round(240 * std::log2(C.At(k, voice).FrequencyHz / v.FrequencyHz));
            in.Ratio.push_back(static_cast<float>(std::exp2(cents / 1200)));
            in.Frames.push_back(std::round(v.FrequencyHz * C.TickSeconds[k]));
        }
        return in;
    }

    void ChooseSamples() {
        std::map<std::string, int> index;
        InstanceAt.assign(VoiceAt.size(), std::vector<int>(C.TickCount(), -1));
        for (size_t ch = 0; ch < VoiceAt.size(); ++ch) {
            int current = -1;
            for (size_t t = 0; t < C.TickCount(); ++t) {
                const VoiceTick& v = Tick(ch, t);
                if (v.Sample < 0) {
                    current = -1;
                    continue;
                }
                if (StartsHere(ch, t) || current < 0 || Instances[static_cast<size_t>(current)].Source != v.Sample) {
                    Instance note = NoteAt(VoiceAt[ch][t], t);
                    auto [it, added] = index.try_emplace(KeyOf(note), static_cast<int>(Instances.size()));
                    if (added) Instances.push_back(std::move(note));
                    current = it->second;
                }
                InstanceAt[ch][t] = current;
                if (Audible(v)) Instances[static_cast<size_t>(current)].Weight += v.Volume * C.TickSeconds[t];
            }
        }
        std::vector<size_t> order(Instances.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return Instances[a].Weight > Instances[b].Weight; });
        std::vector<size_t> chosen;
        size_t heard = 0;
        for (size_t i : order) {
            const Instance& in = Instances[i];
            if (in.Weight <= 0) continue;
            ++heard;
            if (static_cast<int>(chosen.size()) < Options.Budget.Samples) chosen.push_back(i);
        }
        std::sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
            return std::pair{Instances[a].Source, Instances[a].Start} < std::pair{Instances[b].Source, Instances[b].Start};
        });
        for (size_t i : chosen) {
            SongSample s = PrepareSample(C, Instances[i], Options.Budget.CodesPerSample);
            if (s.Wave.empty()) continue;
            s.Weight = Instances[i].Weight;
            Samples.push_back(std::move(s));
            Instances[i].Song = static_cast<int>(Samples.size());
        }
        // A start offset that did not get a sample of its own plays its sample from the top.
        size_t lost = 0;
        for (Instance& in : Instances) {
            if (in.Song != 0 || in.Weight <= 0) continue;
            for (uint32_t start : {in.Start, 0u}) {
                if (in.Song != 0) break;
                const auto base = index.find(KeyOf(Instance{in.Source, start}));
                if (base != index.end()) in.Song = Instances[static_cast<size_t>(base->second)].Song;
            }
            in.Glide = false;  // played from a plain sample, bent no more
            if (in.Song == 0) ++lost;
        }
        if (heard > static_cast<size_t>(Options.Budget.Samples)) {
            Warnings.push_back(std::to_string(heard) + " samples and sample starts are heard, the song holds " +
                               std::to_string(Options.Budget.Samples) + ": the least heard play from a sample's top" +
                               (lost ? " or are left out" : ""));
        }
    }

    double StepOf(const VoiceTick& v, int song, int instance = -1) const {
        const bool glide = instance >= 0 && Instances[static_cast<size_t>(instance)].Glide;
        const double hz = glide ? Instances[static_cast<size_t>(instance)].BaseHz : v.FrequencyHz;
        return hz * Samples[static_cast<size_t>(song - 1)].CodesPerFrame / Options.Rate.SongHz();
    }

    int VolumeIndex(const VoiceTick& v, int song) const {
        if (v.Volume <= 0) return -1;
        const long index = std::lround(FullVolumeIndex + 2.0 * std::log2(v.Volume)) -
                           Samples[static_cast<size_t>(song - 1)].GainSteps;
        return static_cast<int>(std::clamp<long>(index, 0, 15));
    }

    void MarkResumes() {
        ResumesLater.assign(VoiceAt.size(), std::vector<bool>(C.TickCount(), false));
        for (size_t ch = 0; ch < VoiceAt.size(); ++ch) {
            bool carry = false;
            for (size_t t = C.TickCount(); t-- > 0;) {
                const VoiceTick& v = Tick(ch, t);
                ResumesLater[ch][t] = carry;
                carry = !StartsHere(ch, t) && v.Sample >= 0 && (carry || Audible(v));
            }
        }
    }

    void BuildPitchTables() {
        for (size_t ch = 0; ch < VoiceAt.size(); ++ch) {
            for (size_t t = 0; t < C.TickCount(); ++t) {
                const VoiceTick& v = Tick(ch, t);
                const int song = SongSampleOf(InstanceAt[ch][t]);
                if (song == 0 || !Audible(v)) continue;
                SongSample& s = Samples[static_cast<size_t>(song - 1)];
                if (v.Trigger || s.ShortWave || t == 0 || InstanceAt[ch][t - 1] != InstanceAt[ch][t]) {
                    s.Steps.push_back(StepOf(v, song, InstanceAt[ch][t]));
                }
            }
        }
        const size_t budgetEntries = Options.Budget.PitchTableBytes / 3;
        const int perSample = static_cast<int>(std::min<size_t>(
            static_cast<size_t>(Options.Budget.PitchesPerSample), Samples.empty() ? 255 : budgetEntries / Samples.size()));
        for (SongSample& s : Samples) {
            s.Table = PitchTable(std::move(s.Steps), std::max(1, perSample));
            if (s.Table.empty()) s.Table.push_back(1 << 16);
        }
    }

    // The cell of one channel in one row, from the voice's state where the row starts, or
    // where a note starts inside it.
    Cell RowCell(size_t ch, const RowSpan& row, ChannelState& st) const {
        size_t pick = row.FirstTick;
        bool trigger = false;
        for (size_t t = row.FirstTick; t < row.FirstTick + static_cast<size_t>(row.Ticks); ++t) {
            if (StartsHere(ch, t)) {
                pick = t;
                trigger = true;
                break;
            }
        }
        const VoiceTick& v = Tick(ch, pick);
        const int song = SongSampleOf(InstanceAt[ch][pick]);
        int volume = song ? VolumeIndex(v, song) : -1;
        if (volume < 0 && song && ResumesLater[ch][pick] && st.Active && st.Sample == song) volume = 0;
        if (volume < 0) {
            if (!st.Active) return Cell::Empty();
            st.Active = false;
            return Cell::Off();
        }
        const SongSample& s = Samples[static_cast<size_t>(song - 1)];
        const double step = StepOf(v, song, InstanceAt[ch][pick]);
        const int pitch = NearestEntry(s.Table, step);
        const bool bent = st.Active && st.Sample == song && pitch != st.Pitch && s.ShortWave &&
                          std::abs(1200.0 * std::log2(step / st.Step)) > RestartBendCents;
        if (trigger || !st.Active || st.Sample != song || bent) {
            st.Active = true;
            st.Sample = song;
            st.Pitch = pitch;
            st.Step = step;
            st.Volume = volume;
            if (st.LastSample == song && st.LastPitch == pitch) return Cell::Repeat(static_cast<uint8_t>(volume));
            st.LastSample = song;
            st.LastPitch = pitch;
            return Cell::Note(static_cast<uint8_t>(song), static_cast<uint8_t>(pitch), static_cast<uint8_t>(volume));
        }
        if (volume != st.Volume) {
            st.Volume = volume;
            return Cell::VolumeChange(static_cast<uint8_t>(volume));
        }
        return Cell::Empty();
    }

    struct Layout {
        std::vector<PatternSpec> Patterns;         // unique
        std::vector<std::vector<uint8_t>> Bytes;   // of each unique pattern
        std::vector<uint16_t> Order;               // per position
        std::vector<double> PositionSeconds;
        int LoopPosition = 1;                      // 1-based
    };

    Layout Lay(int ticksPerRow) const {
        Layout out;
        const std::vector<PatternPlan> plans = PlanPatterns(C, Options.Rate, ticksPerRow, Options.Budget.RowsPerPattern);
        std::array<uint8_t, 64> pitchCounts{};
        for (size_t i = 0; i < Samples.size(); ++i) pitchCounts[i + 1] = static_cast<uint8_t>(Samples[i].Table.size());
        std::vector<ChannelState> states(VoiceAt.size());
        std::unordered_map<std::string, uint16_t> known;  // pattern bytes -> pattern
        for (const PatternPlan& plan : plans) {
            PatternSpec spec;
            spec.RowDuration = plan.Rows.front().Duration;
            double seconds = 0;
            for (const RowSpan& row : plan.Rows) {
                BuiltRow cells{};
                for (size_t ch = 0; ch < VoiceAt.size(); ++ch) cells[ch] = RowCell(ch, row, states[ch]);
                spec.Rows.push_back(cells);
                for (int k = 0; k < row.Ticks; ++k) seconds += C.TickSeconds[row.FirstTick + static_cast<size_t>(k)];
            }
            std::vector<uint8_t> bytes = EncodePattern(spec, static_cast<unsigned>(Samples.size()), pitchCounts);
            auto [it, added] = known.try_emplace(std::string(bytes.begin(), bytes.end()),
                                                 static_cast<uint16_t>(out.Patterns.size()));
            if (added) {
                out.Patterns.push_back(std::move(spec));
                out.Bytes.push_back(std::move(bytes));
            }
            if (plan.StartsLoop) out.LoopPosition = static_cast<int>(out.Order.size()) + 1;
            out.Order.push_back(it->second);
            out.PositionSeconds.push_back(seconds);
        }
        return out;
    }

    // Bytes of the distinct patterns the first `positions` positions use.
    static size_t PatternBytes(const Layout& l, size_t positions) {
        std::vector<bool> seen(l.Patterns.size(), false);
        size_t total = 0;
        for (size_t p = 0; p < positions; ++p) {
            if (!seen[l.Order[p]]) {
                seen[l.Order[p]] = true;
                total += l.Bytes[l.Order[p]].size();
            }
        }
        return total;
    }
};

std::string Minutes(double seconds) {
    const long s = std::lround(seconds);
    std::string secs = std::to_string(s % 60);
    if (secs.size() < 2) secs = "0" + secs;
    return std::to_string(s / 60) + ":" + secs;
}

}  // namespace

EncodedSong EncodeCapture(const Capture& capture, const EncodeOptions& options) {
    EncodedSong result;
    Encoder enc(capture, options);
    const FormatBudget& budget = options.Budget;
    enc.VoiceAt = MapVoices(capture, std::clamp(budget.Channels, 1, 16), enc.Warnings);
    const int channels = static_cast<int>(enc.VoiceAt.size());
    enc.FullVolumeIndex = std::min(16 - static_cast<int>(std::lround(2.0 * std::log2(std::max(2, channels) / 2.0))),
                                   enc.LoudestIndex());
    enc.ChooseSamples();
    enc.MarkResumes();
    enc.BuildPitchTables();

    const size_t patternBudget = std::min<size_t>(budget.PatternDataBytes, 65535);
    const auto positionBudget = static_cast<size_t>(std::clamp(budget.Positions, 1, 1023));
    Encoder::Layout layout;
    size_t positions = 0;
    for (int ticksPerRow : RowTickChoices) {
        layout = enc.Lay(ticksPerRow);
        result.TicksPerRow = ticksPerRow;
        positions = layout.Order.size();
        if (positions <= positionBudget && Encoder::PatternBytes(layout, positions) <= patternBudget) break;
    }
    // Still too big at the coarsest rows: the longest start that fits.
    const double total = capture.Seconds();
    if (positions > positionBudget || Encoder::PatternBytes(layout, positions) > patternBudget) {
        size_t lo = 0, hi = std::min(positions, positionBudget);
        while (lo < hi) {
            const size_t mid = (lo + hi + 1) / 2;
            if (Encoder::PatternBytes(layout, mid) <= patternBudget) lo = mid; else hi = mid - 1;
        }
        positions = std::max<size_t>(lo, 1);
        layout.Order.resize(positions);
        result.Shortened = true;
        if (layout.LoopPosition > static_cast<int>(positions)) layout.LoopPosition = 1;
    }
    double seconds = 0;
    for (size_t p = 0; p < positions && p < layout.PositionSeconds.size(); ++p) seconds += layout.PositionSeconds[p];
    if (result.Shortened) {
        enc.Warnings.push_back("shortened to " + Minutes(seconds) + " of " + Minutes(total) +
                               ": the rest does not fit the song format");
    } else if (capture.Truncated) {
        enc.Warnings.push_back("the module plays longer than the importer follows; the song stops after " +
                               Minutes(seconds));
    }

    SongBuilder& song = result.Song;
    song.Title = Cut(options.Title ? *options.Title : ModuleTextTo437(capture.Title), 30);
    if (options.Composer) song.Composer = Cut(*options.Composer, 20);
    song.Year = options.Year;
    song.Month = options.Month;
    song.Day = options.Day;
    song.Message = BuildMessage(capture.Message, capture.Names);
    std::vector<size_t> byWeight(enc.Samples.size());
    std::iota(byWeight.begin(), byWeight.end(), 0);
    std::stable_sort(byWeight.begin(), byWeight.end(),
                     [&](size_t a, size_t b) { return enc.Samples[a].Weight > enc.Samples[b].Weight; });
    std::vector<bool> lookAhead(enc.Samples.size(), false);
    size_t codes = 0;
    for (size_t i : byWeight) {
        codes += enc.Samples[i].Wave.size();
        lookAhead[i] = codes <= LookAheadCodeBudget;
    }
    for (size_t i = 0; i < enc.Samples.size(); ++i) {
        const SongSample& s = enc.Samples[i];
        song.AddSample(SampleFromCodes(lookAhead[i] ? EncodeWaveLookAhead(s.Wave) : EncodeWave(s.Wave),
                                       s.LoopStart, s.Table));
    }
    // Only the patterns the kept positions use, in their first-use order.
    std::vector<int> newId(layout.Patterns.size(), -1);
    for (size_t p = 0; p < positions; ++p) {
        int& id = newId[layout.Order[p]];
        if (id < 0) id = song.AddPattern(layout.Patterns[layout.Order[p]]);
        song.Order.push_back(static_cast<uint16_t>(id));
    }
    if (song.Order.empty()) {
        PatternSpec silent;
        silent.Rows.resize(1);
        song.Order.push_back(song.AddPattern(silent));
    }
    song.LoopStartPosition = static_cast<uint16_t>(layout.LoopPosition);
    if (options.Loop == SongLoop::Silence && song.Order.size() >= positionBudget) {
        enc.Warnings.push_back("no position left for the silent ending: the song loops as the module does");
    }
    if (options.Loop == SongLoop::Silence && song.Order.size() < positionBudget) {
        PatternSpec silent;
        silent.Rows.resize(1);
        for (int ch = 0; ch < channels; ++ch) silent.Rows[0][static_cast<size_t>(ch)] = Cell::Off();
        song.Order.push_back(song.AddPattern(silent));
        song.LoopStartPosition = static_cast<uint16_t>(song.Order.size());
    }

    result.Warnings = std::move(enc.Warnings);
    result.Channels = channels;
    result.Samples = static_cast<int>(enc.Samples.size());
    result.Positions = static_cast<int>(song.Order.size());
    result.PatternBytes = song.PatternData().size();
    result.Seconds = seconds;
    return result;
}

}  // namespace vyx::import
