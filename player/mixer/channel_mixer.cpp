// The channel mixer: mixes every active, enabled channel's voice for one chunk from the
// heard row, and publishes what the displays show of each channel and sample.
#include <algorithm>

#include "player/mixer/decoded_run.h"
#include "player/mixer/mixer.h"

namespace vyx {

Mixer::Mixer(SongStore& song, Sequencer& sequencer, OutputHalves* halves)
    : Song(song), Seq(sequencer), Halves(halves) {
    ChannelEnabled.fill(true);
    Seq.Voices = this;
}

void Mixer::AllocateMixer(uint16_t blockLength) {
    MixBuffer.assign(blockLength, 0);
    BlockLength = blockLength;
    for (VoiceState& voice : VoiceStates) voice.RunningValue = ReadyRunningValue;
    AttenuationShift = 1;
    ScopeCapture.fill(ScopeMiddle);
    PrepareSamples();
}

void Mixer::PrepareSamples() {
    uint32_t total = 0;
    for (int n = 1; n <= MaxSamples; ++n)
        total += 2 * static_cast<uint32_t>(Song.SampleData[n].size()) + 1 + DecodedRunPadding;
    RunningValues.assign(total, 0);
    uint32_t start = 0;
    RunningValueStart.fill(0);
    RunningValueSize.fill(0);
    PreparedData.fill(nullptr);
    for (int n = 1; n <= MaxSamples; ++n) {
        const std::vector<uint8_t>& data = Song.SampleData[n];
        const auto size = static_cast<uint32_t>(data.size());
        BuildRunningValues(data.data(), size, RunningValues.data() + start);
        RunningValueStart[n] = start;
        RunningValueSize[n] = size;
        PreparedData[n] = data.data();
        start += 2 * size + 1 + DecodedRunPadding;
    }
    // The unrolled copies of the loops, made from the running values just built.
    LoopCopyCount = 0;
    LoopCopyIndex.fill(NoLoopCopy);
    bool shortLoops = false;
    for (int n = 1; n <= MaxSamples; ++n) {
        const SampleInfo& info = Song.SampleTable[n];
        if (info.Length > 2 * RunningValueSize[n]) continue;
        if (HasUnrolledLoop(info.Length, info.LoopStart)) LoopCopyIndex[n] = LoopCopyCount++;
        shortLoops = shortLoops || HasShortLoop(info.Length, info.LoopStart);
    }
    LoopCopies.assign(size_t{LoopCopyCount} * LoopCopyEntries, 0);
    for (int n = 1; n <= MaxSamples; ++n) {
        if (LoopCopyIndex[n] == NoLoopCopy) continue;
        const SampleInfo& info = Song.SampleTable[n];
        BuildLoopCopy(RunningValues.data() + RunningValueStart[n], info.Length, info.LoopStart,
                      LoopCopies.data() + size_t{LoopCopyIndex[n]} * LoopCopyEntries,
                      LoopCopyEntries);
        LoopCopyLength[n] = info.Length;
        LoopCopyStart[n] = info.LoopStart;
    }
    // The windows are filled as the voices reach them; those made from the old running
    // values are dropped.
    LoopWindows.clear();
    LoopWindows.resize(shortLoops ? LoopWindowTables : 0);
    LoopWindowsUsed.assign(LoopWindows.size(), 0);
    LoopWindowsLast.fill(0);
    LoopWindowTurn = 0;
}

LoopWindowTable* Mixer::LoopWindowsFor(int channel, const SampleView& view, uint32_t step) {
    if (LoopWindows.empty() || step <= 0x10000 || !HasShortLoop(view.Length, view.LoopStart))
        return nullptr;
    auto fits = [&](const LoopWindowTable& table) {
        return table.Values == view.RunningValues && table.Length == view.Length &&
               table.LoopStart == view.LoopStart && table.Step == step;
    };
    // Most often the one this channel had last.
    size_t found = LoopWindowsLast[channel];
    if (found >= LoopWindows.size() || !fits(LoopWindows[found])) {
        found = 0;
        for (size_t k = 0; k < LoopWindows.size(); ++k) {
            if (fits(LoopWindows[k])) {
                found = k;
                break;
            }
            if (LoopWindowsUsed[k] < LoopWindowsUsed[found]) found = k;
        }
    }
    LoopWindowsUsed[found] = ++LoopWindowTurn;
    LoopWindowsLast[channel] = found;
    return &LoopWindows[found];
}

inline SampleView Mixer::ViewOf(unsigned sample) const {
    const SampleInfo& info = Song.SampleTable[sample];
    const std::vector<uint8_t>& data = Song.SampleData[sample];
    SampleView view;
    view.Data = data.data();
    view.DataSize = std::min<uint32_t>((info.Length + 1u) / 2, static_cast<uint32_t>(data.size()));
    view.Length = info.Length;
    view.LoopStart = info.LoopStart;
    view.LoopValue = info.LoopValue;
    // Running values prepared from other bytes than the store now holds are not used.
    if (sample > 0 && PreparedData[sample] == data.data() &&
        RunningValueSize[sample] == data.size()) {
        view.RunningValues = RunningValues.data() + RunningValueStart[sample];
        view.RunningValueCount = 2 * RunningValueSize[sample] + 1 + DecodedRunPadding;
        // A loop copy is used only for the loop it was made for.
        if (LoopCopyIndex[sample] != NoLoopCopy && LoopCopyLength[sample] == info.Length &&
            LoopCopyStart[sample] == info.LoopStart) {
            view.LoopCopy = LoopCopies.data() + size_t{LoopCopyIndex[sample]} * LoopCopyEntries;
        }
    }
    return view;
}

void Mixer::MixChannels() {
    MixChunk(false);
    // Voices queued before that this chunk did not play.
    for (int c = 0; c < ChannelCount; ++c) MixQueuedRun(c);
}

void Mixer::MixQueuedRun(int channel) {
    QueuedRun& run = QueuedRuns[channel];
    if (run.Length == 0) return;
    SampleView view = ViewOf(run.Sample);
    if (run.Looped) view.LoopWindows = LoopWindowsFor(channel, view, run.Step);
    int16_t* mix = MixBuffer.data() + run.Start;
    if (run.Looped) {
        MixLoopedVoice(VoiceStates[channel], view, run.Step, run.Volume, mix, run.Length);
    } else if (MixOneShotVoice(VoiceStates[channel], view, run.Step, run.Volume, mix, run.Length)) {
        ChannelActive[channel] = false;
    }
    run.Length = 0;
}

void Mixer::MixChunk(bool queueVoices) {
    SampleVolumeNow.fill(0);
    SamplePositionNow.fill(0);
    SampleVoiceCount.fill(0);
    ChannelSampleNow.fill(0);
    ChannelVolumeNow.fill(0);

    // A chunk never reaches past the block.
    const uint32_t start = std::min<size_t>(MixOffset, MixBuffer.size());
    const uint32_t count = std::min<uint32_t>(ChunkLength, MixBuffer.size() - start);
    const uint64_t rateFactor = Song.MixRateFactor;
    const Row& heard = Seq.RowRing[PlaybackSlot];

    for (int c = 0; c < ChannelCount; ++c) {
        if (!ChannelActive[c] || !ChannelEnabled[c]) continue;
        const ChannelEvent& event = heard[c];
        // Sample numbers beyond the table play as the empty sample 0.
        const unsigned n = event.Sample <= MaxSamples ? event.Sample : 0;
        const uint32_t step = event.PitchStep & 0xFFFFFF;
        const uint8_t volume = event.Volume;

        SampleVolumeNow[n] = volume;
        ++SampleVoiceCount[n];
        // step / 65536 x factor x 11025 and its thousands, rounded half up, exactly as
        // the real-number formulas give them.
        SampleRateHz[n] = static_cast<uint32_t>((step * rateFactor * 11025) >> 16);
        SampleRateKHz[n] = static_cast<uint8_t>((SampleRateHz[n] + 500u) / 1000u);
        ChannelSampleNow[c] = static_cast<uint8_t>(n);
        ChannelVolumeNow[c] = volume;
        SampleBytesPerBlock += static_cast<uint32_t>((uint64_t{step} * ChunkLength) >> 17);

        const bool looped = ChannelLooped[c];
        QueuedRun& run = QueuedRuns[c];
        if (run.Length > 0 && (run.Sample != n || run.Step != step || run.Volume != volume ||
                               run.Looped != looped || run.Start + run.Length != start)) {
            MixQueuedRun(c);
        }
        if (looped) {
            if (run.Length == 0)
                run = {static_cast<uint16_t>(start), 0, n, step, volume, true, 0, 0};
            run.Length += count;
            // The position shown is that after the block's last chunk, which is never
            // queued.
            if (queueVoices) continue;
            MixQueuedRun(c);
        } else {
            // Where the voice stands after what it has queued, and whether the call for
            // this chunk would end it.
            const uint32_t length = Song.SampleTable[n].Length;
            const uint32_t at = run.Length > 0 ? run.StartPosition + run.Length * step
                                               : VoiceStates[c].PlayPosition;
            const uint32_t left = OneShotSamplesLeft(at, length, step, count + 1);
            const bool plays = left != OneShotPlaysOn;
            const bool ends = plays && left <= count;
            if (!plays || ends || (run.Length > 0 && run.Length + count >= run.EndsAfter))
                MixQueuedRun(c);
            if (plays && !ends) {
                if (run.Length == 0) {
                    const uint32_t from = VoiceStates[c].PlayPosition;
                    run = {static_cast<uint16_t>(start), 0, n, step, volume, false, from,
                           OneShotSamplesLeft(from, length, step, OneShotPlaysOn - 1)};
                }
                run.Length += count;
                if (queueVoices) continue;
                MixQueuedRun(c);
            } else {
                // The chunk that ends the voice, or in which it does not move.
                const SampleView view = ViewOf(n);
                if (MixOneShotVoice(VoiceStates[c], view, step, volume, MixBuffer.data() + start,
                                    count)) {
                    ChannelActive[c] = false;
                }
            }
        }
        SamplePositionNow[n] = static_cast<uint16_t>(VoiceStates[c].PlayPosition >> 16);
    }
    MixOffset = static_cast<uint16_t>(MixOffset + ChunkLength);
}

void Mixer::RestartVoice(int channel) {
    if (channel < 0 || channel >= ChannelCount) return;
    MixQueuedRun(channel);
    VoiceStates[channel] = VoiceState{};
}

void Mixer::SetChannelLooped(int channel, bool looped) {
    if (channel < 0 || channel >= ChannelCount) return;
    ChannelLooped[channel] = looped;
}

}  // namespace vyx
