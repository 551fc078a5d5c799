// Rows and patterns: ticks become rows (one tick a row when the pattern budget allows,
// else several), rows become patterns of one row duration, identical patterns are
// stored once, and when even the coarsest rows do not fit the song is cut short.
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "importer/encoder_stages.h"
#include "player/song/song_store.h"

namespace vyx::import {
namespace {

constexpr std::array<int, 10> RowTickChoices = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
// A bend of more than this many cents starts a short looped wave again at the new pitch.
constexpr double RestartBendCents = 50.0;

// The gain of volume index v relative to R: the mixer's X - X / 4 on even indexes, X on
// odd ones, shifted right by 10 - v / 2 (X = R x 256).
double VolumeGain(int v) {
    return (v % 2 == 0 ? 0.75 : 1.0) * std::exp2(v / 2 - 2);
}

struct ChannelState {
    bool Active = false;
    int Sample = 0;
    int Pitch = 0;
    double Rate = 0;  // codes a second of the note as it started
    int Volume = -1;
    int LastSample = 0;  // the decoder's last note, for the repeat flag
    int LastPitch = 0;
};

struct Writer {
    const Capture& C;
    const ChannelPlan& Plan;
    const SampleSet& Set;
    const PitchTables& Pitches;
    const int FullVolume;
    const EncodeOptions& Options;
    std::vector<std::vector<bool>> ResumesLater;  // the note sounds again before its next start

    void MarkResumes() {
        ResumesLater.assign(Plan.VoiceAt.size(), std::vector<bool>(C.TickCount(), false));
        for (size_t ch = 0; ch < Plan.VoiceAt.size(); ++ch) {
            bool carry = false;
            for (size_t t = C.TickCount(); t-- > 0;) {
                const VoiceTick& v = TickOf(C, Plan, ch, t);
                ResumesLater[ch][t] = carry;
                carry = !StartsOn(C, Plan, ch, t) && v.Sample >= 0 && (carry || Audible(v));
            }
        }
    }

    // The level a row of several ticks plays the note at: the one that gives it the
    // energy of the ticks from `pick` on (a fade inside the row is heard as its mean).
    double RowVolume(size_t ch, const RowSpan& row, size_t pick) const {
        const size_t end = row.FirstTick + static_cast<size_t>(row.Ticks);
        double energy = 0, seconds = 0;
        for (size_t t = pick; t < end; ++t) {
            if (t > pick &&
                (StartsOn(C, Plan, ch, t) || Set.InstanceAt[ch][t] != Set.InstanceAt[ch][pick])) {
                break;
            }
            const double volume = TickOf(C, Plan, ch, t).Volume;
            energy += volume * volume * C.TickSeconds[t];
            seconds += C.TickSeconds[t];
        }
        return seconds > 0 ? std::sqrt(energy / seconds) : 0;
    }

    // The cell of one channel in one row, from the voice's state where the row starts, or
    // where a note starts inside it.
    Cell RowCell(size_t ch, const RowSpan& row, ChannelState& st) const {
        size_t pick = row.FirstTick;
        bool trigger = false;
        for (size_t t = row.FirstTick; t < row.FirstTick + static_cast<size_t>(row.Ticks); ++t) {
            if (StartsOn(C, Plan, ch, t)) {
                pick = t;
                trigger = true;
                break;
            }
        }
        const VoiceTick& v = TickOf(C, Plan, ch, pick);
        const int song = Set.SongSampleAt(ch, pick);
        int volume =
            song ? VolumeIndexFor(RowVolume(ch, row, pick) / Set.Song(song).WaveGain, FullVolume)
                 : -1;
        if (volume < 0 && song && ResumesLater[ch][pick] && st.Active && st.Sample == song) {
            volume = 0;
        }
        if (volume < 0) {
            if (!st.Active) return Cell::Empty();
            st.Active = false;
            return Cell::Off();
        }
        const double rate = Set.CodesPerSecond(v, ch, pick);
        const int pitch = Pitches.Nearest(song, Options.Rate.PitchEntryFor(rate));
        const bool bent = st.Active && st.Sample == song && pitch != st.Pitch &&
                          Set.Song(song).ShortWave &&
                          std::abs(Cents(st.Rate, rate)) > RestartBendCents;
        if (trigger || !st.Active || st.Sample != song || bent) {
            st.Active = true;
            st.Sample = song;
            st.Pitch = pitch;
            st.Rate = rate;
            st.Volume = volume;
            if (st.LastSample == song && st.LastPitch == pitch) {
                return Cell::Repeat(static_cast<uint8_t>(volume));
            }
            st.LastSample = song;
            st.LastPitch = pitch;
            return Cell::Note(static_cast<uint8_t>(song), static_cast<uint8_t>(pitch),
                              static_cast<uint8_t>(volume));
        }
        if (volume != st.Volume) {
            st.Volume = volume;
            return Cell::VolumeChange(static_cast<uint8_t>(volume));
        }
        return Cell::Empty();
    }

    Layout Lay(int ticksPerRow) const {
        Layout out;
        out.TicksPerRow = ticksPerRow;
        const std::vector<PatternPlan> plans =
            PlanPatterns(C, Options.Rate, ticksPerRow, Options.Budget.RowsPerPattern);
        std::array<uint8_t, 64> pitchCounts{};
        for (size_t i = 0; i < Pitches.Entries.size(); ++i) {
            pitchCounts[i + 1] = static_cast<uint8_t>(Pitches.Entries[i].size());
        }
        std::vector<ChannelState> states(Plan.VoiceAt.size());
        std::unordered_map<std::string, uint16_t> known;  // pattern bytes -> pattern
        for (const PatternPlan& plan : plans) {
            PatternSpec pattern;
            pattern.RowDuration = plan.Rows.front().Duration;
            double seconds = 0;
            for (const RowSpan& row : plan.Rows) {
                BuiltRow cells{};
                for (size_t ch = 0; ch < Plan.VoiceAt.size(); ++ch) {
                    cells[ch] = RowCell(ch, row, states[ch]);
                }
                pattern.Rows.push_back(cells);
                for (int k = 0; k < row.Ticks; ++k) {
                    seconds += C.TickSeconds[row.FirstTick + static_cast<size_t>(k)];
                }
            }
            std::vector<uint8_t> bytes =
                EncodePattern(pattern, static_cast<unsigned>(Set.Samples.size()), pitchCounts);
            auto [it, added] = known.try_emplace(std::string(bytes.begin(), bytes.end()),
                                                 static_cast<uint16_t>(out.Patterns.size()));
            if (added) {
                out.Patterns.push_back(std::move(pattern));
                out.Bytes.push_back(std::move(bytes));
            }
            if (plan.StartsLoop) out.LoopPosition = static_cast<int>(out.Order.size()) + 1;
            out.Order.push_back(it->second);
            out.PositionSeconds.push_back(seconds);
        }
        return out;
    }
};

std::string Minutes(double seconds) {
    const long s = std::lround(seconds);
    std::string secs = std::to_string(s % 60);
    if (secs.size() < 2) secs = "0" + secs;
    return std::to_string(s / 60) + ":" + secs;
}

}  // namespace

int VolumeIndexFor(double gain, int full) {
    if (!(gain > 0)) return -1;
    const double want = std::log2(gain * VolumeGain(full));
    int best = 0;
    for (int v = 1; v < 16; ++v) {
        if (std::abs(std::log2(VolumeGain(v)) - want) <
            std::abs(std::log2(VolumeGain(best)) - want)) {
            best = v;
        }
    }
    return best;
}

void TimeRows(std::vector<PatternPlan>& plans, const Capture& c, const MixRate& rate) {
    // Row durations are whole song units and a pattern has one, so each pattern's rows are
    // rounded up or down: to the nearer duration while the song keeps within a quarter
    // tick of the module, else to the one that brings it back. The error never builds up,
    // and patterns that repeat keep one duration.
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
            std::abs(behind + rows * (exact - other)) <
                std::abs(behind + rows * (exact - nearer))) {
            pick = other;
        }
        behind += rows * (exact - pick);
        for (RowSpan& row : plan.Rows) row.Duration = static_cast<uint16_t>(pick);
    }
}

std::vector<PatternPlan> PlanPatterns(const Capture& c, const MixRate& rate, int ticksPerRow,
                                      int maxRows) {
    std::vector<PatternPlan> plans;
    const size_t ticks = c.TickCount();
    size_t start = 0;
    while (start < ticks) {
        size_t end = start + 1;
        while (end < ticks && end != c.LoopTick && c.TickPosition[end] == c.TickPosition[start] &&
               std::abs(c.TickSeconds[end] - c.TickSeconds[start]) < 1e-9) {
            ++end;
        }
        const double tickUnits = c.TickSeconds[start] * rate.SongHz();
        const int perRow = std::max(
            1, std::min(ticksPerRow, static_cast<int>(MaxRowDuration / std::max(1.0, tickUnits))));
        const size_t count = end - start;
        const size_t fullRows = count / static_cast<size_t>(perRow);
        const int rest = static_cast<int>(count % static_cast<size_t>(perRow));
        // A pattern's rows share one rounding of at most half a grain each: few enough of
        // them that it adds up to no more than half a tick.
        const auto patternRows = static_cast<size_t>(std::clamp(
            static_cast<int>(tickUnits / rate.RowDurationGrain()), 1, std::max(1, maxRows)));
        bool first = true;
        if (fullRows > 0) {
            const size_t parts = (fullRows + patternRows - 1) / patternRows;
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

size_t Layout::PatternBytes(size_t positions) const {
    std::vector<bool> seen(Patterns.size(), false);
    size_t total = 0;
    for (size_t p = 0; p < positions && p < Order.size(); ++p) {
        if (!seen[Order[p]]) {
            seen[Order[p]] = true;
            total += Bytes[Order[p]].size();
        }
    }
    return total;
}

double Layout::Seconds() const {
    double seconds = 0;
    for (size_t p = 0; p < Order.size() && p < PositionSeconds.size(); ++p) {
        seconds += PositionSeconds[p];
    }
    return seconds;
}

Layout LayOut(const Capture& c, const ChannelPlan& plan, const SampleSet& samples,
              const PitchTables& pitches, int fullVolume, const EncodeOptions& options) {
    Writer writer{c, plan, samples, pitches, fullVolume, options, {}};
    writer.MarkResumes();
    const size_t patternBudget = std::min<size_t>(options.Budget.PatternDataBytes, 65535);
    const auto positionBudget = static_cast<size_t>(std::clamp(options.Budget.Positions, 1, 1023));
    auto fits = [&](const Layout& l, size_t positions) {
        return positions <= positionBudget && l.PatternBytes(positions) <= patternBudget;
    };
    Layout layout;
    for (int ticksPerRow : RowTickChoices) {
        layout = writer.Lay(ticksPerRow);
        if (fits(layout, layout.Order.size())) break;
    }
    // Still too big at the coarsest rows: the longest start that fits.
    if (!fits(layout, layout.Order.size())) {
        size_t lo = 0, hi = std::min(layout.Order.size(), positionBudget);
        while (lo < hi) {
            const size_t mid = (lo + hi + 1) / 2;
            if (layout.PatternBytes(mid) <= patternBudget) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        layout.Order.resize(std::max<size_t>(lo, 1));
        layout.Shortened = true;
        if (layout.LoopPosition > static_cast<int>(layout.Order.size())) layout.LoopPosition = 1;
        layout.Report.Warnings.push_back("shortened to " + Minutes(layout.Seconds()) + " of " +
                                         Minutes(c.Seconds()) +
                                         ": the rest does not fit the song format");
    } else if (c.Truncated) {
        layout.Report.Warnings.push_back(
            "the module plays longer than the importer follows; the song stops after " +
            Minutes(layout.Seconds()));
    }
    return layout;
}

}  // namespace vyx::import
