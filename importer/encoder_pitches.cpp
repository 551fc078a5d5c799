// Pitch tables: every rate a note of a song sample starts at becomes one of its pitch
// entries, for the rate the song is written for; where more are wanted than the format
// holds, nearby rates share an entry.
#include <algorithm>
#include <cmath>

#include "importer/encoder_stages.h"
#include "player/song/song_store.h"

namespace vyx::import {

// Returns the distinct rates in ascending order, the order Nearest's binary search relies on.
// Needs a cap of at least 1 once a rate is wanted, or the widening below would never end.
std::vector<uint32_t> PitchTable(std::vector<uint32_t> wanted, int cap) {
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (static_cast<int>(wanted.size()) <= cap || wanted.empty()) return wanted;
    std::vector<double> logs;
    for (uint32_t e : wanted) logs.push_back(std::log2(static_cast<double>(e)));
    // Each try groups the original rates afresh with a width half as large again, so rounding does
    // not build up from one try to the next.
    for (double cents = 1.0;; cents *= 1.5) {
        const double width = cents / 1200.0;
        std::vector<uint32_t> table;
        size_t i = 0;
        while (i < logs.size()) {
            // The width is measured from a group's lowest rate, so a chain of close rates cannot
            // stretch it.
            size_t j = i;
            double sum = 0;
            while (j < logs.size() && logs[j] - logs[i] <= width) sum += logs[j++];
            // The mean of logs is a geometric mean: 1000 and 1002, about 3.5 cents apart, first
            // join at a width of 5.06 cents, as 1001.
            table.push_back(
                static_cast<uint32_t>(std::lround(std::exp2(sum / static_cast<double>(j - i)))));
            i = j;
        }
        if (static_cast<int>(table.size()) <= cap) return table;
    }
}

// Takes a song sample number from 1 and gives an index from 0; rates outside the table get its
// first or last entry.
int PitchTables::Nearest(int number, uint32_t entry) const {
    const std::vector<uint32_t>& table = Entries[static_cast<size_t>(number - 1)];
    const auto it = std::lower_bound(table.begin(), table.end(), entry);
    if (it == table.begin()) return 0;
    if (it == table.end()) return static_cast<int>(table.size() - 1);
    const auto hi = static_cast<int>(it - table.begin());
    const double v = std::log2(entry);
    // Compared in logs, so by pitch; a tie goes to the lower entry.
    return std::log2(*it) - v < v - std::log2(*(it - 1)) ? hi : hi - 1;
}

PitchTables BuildPitchTables(const Capture& c, const ChannelPlan& plan, const SampleSet& samples,
                             const EncodeOptions& options) {
    std::vector<std::vector<uint32_t>> wanted(samples.Samples.size());
    for (size_t ch = 0; ch < plan.VoiceAt.size(); ++ch) {
        for (size_t t = 0; t < c.TickCount(); ++t) {
            const VoiceTick& v = TickOf(c, plan, ch, t);
            const int song = samples.SongSampleAt(ch, t);
            // Has to come before CodesPerSecond, which indexes by an instance that may be -1 here.
            if (song == 0 || !Audible(v)) continue;
            const bool starts =
                v.Trigger || t == 0 || samples.InstanceAt[ch][t - 1] != samples.InstanceAt[ch][t];
            // A short wave is restarted as its pitch bends, so its rate on every audible tick
            // counts.
            if (starts || samples.Song(song).ShortWave) {
                wanted[static_cast<size_t>(song - 1)].push_back(
                    options.Rate.PitchEntryFor(samples.CodesPerSecond(v, ch, t)));
            }
        }
    }
    const size_t budgetEntries = options.Budget.PitchTableBytes / PitchEntrySize;
    const size_t perSample = std::min<size_t>(static_cast<size_t>(options.Budget.PitchesPerSample),
                                              wanted.empty() ? 255 : budgetEntries / wanted.size());
    PitchTables out;
    for (std::vector<uint32_t>& w : wanted) {
        out.Entries.push_back(PitchTable(std::move(w), std::max(1, static_cast<int>(perSample))));
        // Leaves index 0, which Nearest returns for an empty table, something to point to.
        if (out.Entries.back().empty()) out.Entries.back().push_back(1 << 16);
    }
    return out;
}

}  // namespace vyx::import
