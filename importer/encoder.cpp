// The recipe: channel plan, sample set, pitch tables, layout, song (encoder_stages.h).
#include "importer/encoder.h"

#include <algorithm>
#include <numeric>

#include "authoring/wave_encoder.h"
#include "importer/encoder_stages.h"
#include "importer/song_text.h"
#include "player/song/song_store.h"

namespace vyx::import {
namespace {

// The look-ahead sample encoder costs some microseconds a code; beyond this many codes
// in a song the least heard samples take the greedy encoder, so an import of 63 full
// samples still ends in seconds.
constexpr size_t LookAheadCodeBudget = size_t{1} << 18;

// Groups the digits in threes from the right, so an inserted comma never shifts a place still to
// be cut: 1234567 becomes 1234,567 and then 1,234,567.
std::string Bytes(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

// Weight decides only which encoder a sample gets. The samples are added in the set's own order,
// because the cells already laid out number them by it and the pitch tables are matched by index.
void AddSamples(SongBuilder& song, const SampleSet& set, const PitchTables& pitches) {
    std::vector<size_t> byWeight(set.Samples.size());
    std::iota(byWeight.begin(), byWeight.end(), 0);
    std::stable_sort(byWeight.begin(), byWeight.end(), [&](size_t a, size_t b) {
        return set.Samples[a].Weight > set.Samples[b].Weight;
    });
    std::vector<bool> lookAhead(set.Samples.size(), false);
    size_t codes = 0;
    for (size_t i : byWeight) {
        // The running total also counts samples that miss the budget, so once it is passed every
        // lighter sample is greedy too, however short. With 200,000, 100,000 and 10 codes, only
        // the first gets the look-ahead, as 300,000 is over 262,144.
        codes += set.Samples[i].Wave.size();
        lookAhead[i] = codes <= LookAheadCodeBudget;
    }
    for (size_t i = 0; i < set.Samples.size(); ++i) {
        const SongSample& s = set.Samples[i];
        song.AddSample(
            SampleFromCodes(lookAhead[i] ? EncodeWaveLookAhead(s.Wave) : EncodeWave(s.Wave),
                            s.LoopStart, pitches.Entries[i]));
    }
}

// Only the patterns the kept positions use, in their first-use order, and the ending.
void AddPatterns(SongBuilder& song, const Layout& layout, int channels,
                 const EncodeOptions& options, StageReport& report) {
    // Maps a layout pattern to its id in the song, -1 until it is first used. An order of 2, 0, 2
    // adds pattern 2, then pattern 0, and the third position reuses the first id. Patterns that
    // only a cut-off ending used are never added.
    std::vector<int> newId(layout.Patterns.size(), -1);
    for (uint16_t pattern : layout.Order) {
        int& id = newId[pattern];
        if (id < 0) id = song.AddPattern(layout.Patterns[pattern]);
        song.Order.push_back(static_cast<uint16_t>(id));
    }
    // A capture without ticks lays out no positions; one silent row stands in.
    if (song.Order.empty()) {
        PatternSpec silent;
        silent.Rows.resize(1);
        song.Order.push_back(song.AddPattern(silent));
    }
    // Loop positions count from 1, as the layout sets them.
    song.LoopStartPosition = static_cast<uint16_t>(layout.LoopPosition);
    if (options.Loop != SongLoop::Silence) return;
    const auto positionBudget = static_cast<size_t>(std::clamp(options.Budget.Positions, 1, 1023));
    // The layout may fill the whole position budget and keeps no place free for the ending, so the
    // room is tested here.
    if (song.Order.size() >= positionBudget) {
        report.Warnings.push_back(
            "no position left for the silent ending: the song loops as the module does");
        return;
    }
    PatternSpec silent;
    silent.Rows.resize(1);
    // An empty cell would let a note from the last music row sound on through the loop, so each
    // channel gets an explicit off.
    for (int ch = 0; ch < channels; ++ch) silent.Rows[0][static_cast<size_t>(ch)] = Cell::Off();
    song.Order.push_back(song.AddPattern(silent));
    // Taken after the push, the size is the 1-based number of the silent position: ten music
    // positions give a loop start of 11.
    song.LoopStartPosition = static_cast<uint16_t>(song.Order.size());
}

// The song's size before its samples are coded: every section but the ending's pattern.
size_t SongBytes(const MessageSpec& message, const SampleSet& set, const PitchTables& pitches,
                 const Layout& layout) {
    size_t bytes = SongHeaderSize + message.Block().size();
    for (size_t i = 0; i < set.Samples.size(); ++i) {
        // Two codes share a byte, rounded up: 5 codes take 3 bytes.
        bytes += SampleInfoSize + 1 + PitchEntrySize * pitches.Entries[i].size() +
                 (set.Samples[i].Wave.size() + 1) / 2;
    }
    return bytes + 2 * layout.Order.size() + layout.PatternBytes(layout.Order.size());
}

// Where the song's bytes went, by what bought them.
std::string SizeDetail(const SongBuilder& song, const SampleSet& set) {
    // Indexed by the sample's Kind, so the slots must stay in step with the three labels below.
    size_t kinds[3] = {0, 0, 0};
    size_t pitchBytes = 0;
    for (size_t i = 0; i < set.Samples.size(); ++i) {
        kinds[static_cast<int>(set.Samples[i].Kind)] += (song.Samples[i].Codes.size() + 1) / 2;
        pitchBytes += song.Samples[i].Pitches.size() * 3;
    }
    return "bytes: " + Bytes(song.Bytes().size()) + " in all; samples " + Bytes(kinds[0]) +
           ", sample starts as samples of their own " + Bytes(kinds[1]) +
           ", bent notes rendered as samples " + Bytes(kinds[2]) + ", pitch tables " +
           Bytes(pitchBytes) + ", patterns " + Bytes(song.PatternData().size());
}

}  // namespace

EncodedSong EncodeCapture(const Capture& module, const EncodeOptions& options) {
    const std::optional<Capture> heard = StartUnheardNotesWhenHeard(module);
    const LongSamples parts =
        SplitLongSamples(heard ? *heard : module, options.Budget.CodesPerSample);
    // This may refer into the two locals above, so both must live until the song is built.
    const Capture& capture = parts.Split ? *parts.Split : heard ? *heard : module;
    const ChannelPlan channels = PlanChannels(capture, std::clamp(options.Budget.Channels, 1, 16));
    const int fullVolume = FullVolumeIndex(capture, channels);
    const MessageSpec message = BuildMessage(capture.Message, capture.Names);
    SampleSet samples = ChooseSamples(capture, channels, options);
    PitchTables pitches = BuildPitchTables(capture, channels, samples, options);
    Layout layout = LayOut(capture, channels, samples, pitches, fullVolume, options);
    // Over the size budget: again, with what sample starts and bent notes may take cut by
    // the excess.
    const size_t bytes = SongBytes(message, samples, pitches, layout);
    // Runs once at most. The channel plan, full volume and message do not depend on the samples
    // and are kept.
    if (options.SizeBudget > 0 && bytes > options.SizeBudget && samples.OptionalBytes > 0) {
        const size_t excess = bytes - options.SizeBudget;
        // 20,000 bytes over with 30,000 optional leaves 10,000 allowed; with 15,000 optional it
        // leaves 0, where a plain unsigned subtraction would wrap round.
        const size_t allowed = samples.OptionalBytes > excess ? samples.OptionalBytes - excess : 0;
        samples = ChooseSamples(capture, channels, options, allowed);
        pitches = BuildPitchTables(capture, channels, samples, options);
        layout = LayOut(capture, channels, samples, pitches, fullVolume, options);
    }

    EncodedSong result;
    // Gathered only now, so that a replaced first pass leaves no warnings or details behind.
    StageReport report;
    report.Add(parts.Report);
    report.Add(channels.Report);
    report.Add(samples.Report);
    report.Add(layout.Report);
    SongBuilder& song = result.Song;
    song.Title = Cut(options.Title ? *options.Title : ModuleTextTo437(capture.Title), 30);
    if (options.Composer) song.Composer = Cut(*options.Composer, 20);
    song.Year = options.Year;
    song.Month = options.Month;
    song.Day = options.Day;
    song.Message = message;
    AddSamples(song, samples, pitches);
    AddPatterns(song, layout, channels.Channels(), options, report);
    // Needs the samples and patterns already in the song, since it measures the coded result.
    report.Details.push_back(SizeDetail(song, samples));

    result.Warnings = std::move(report.Warnings);
    result.Details = std::move(report.Details);
    result.TicksPerRow = layout.TicksPerRow;
    result.Channels = channels.Channels();
    result.Samples = static_cast<int>(samples.Samples.size());
    // Counts the silent ending if one was added, while the seconds below come from the layout and
    // cover the music alone.
    result.Positions = static_cast<int>(song.Order.size());
    result.PatternBytes = song.PatternData().size();
    result.Seconds = layout.Seconds();
    result.Shortened = layout.Shortened;
    return result;
}

}  // namespace vyx::import
