// The row decoder: reads the next row of the current pattern into CurrentRow, pushes
// it into the RowRing and starts the notes of the row that has just reached
// PlaybackSlot. It counts the bits it reads for the displays' statistics.
//
// Streams beyond the format's limits are played safely rather than trusted: a sample
// number above SampleCount, a sample palette index past the palette, or a sample
// without pitch entries is a note off; a pitch or volume index past its list takes the
// list's last entry. Nothing here allocates.
#include <algorithm>

#include "player/sequencer/sequencer.h"

namespace vyx {

void Sequencer::DecodeRow() {
    std::fill(SampleTrigger.begin() + 1, SampleTrigger.end(), 0);

    SequencerSnapshot& newest = SnapshotRing[0];
    newest.RowBits = BitPosition;
    newest.EventFlagBits = EventFlagBits;
    newest.MusicDataBits = MusicDataBits;

    for (ChannelEvent& event : CurrentRow) {
        event.HasEvent = 0;
        event.VolumeOnly = 0;
    }

    bool rowHasData = true;
    if (EmptyRowsEnabled) {
        ++EventFlagBits;
        rowHasData = ReadBits(1) != 0;
    }

    if (rowHasData) {
        const unsigned sampleCount = Song.Header.SampleCount;
        const unsigned sampleWidth = BitWidthTable[sampleCount + 1];
        for (int ch = 0; ch < ChannelCount; ++ch) {
            if (!ChannelUsed[ch]) continue;
            ChannelEvent& e = CurrentRow[ch];
            ++EventFlagBits;
            if (ReadBits(1) == 0) continue;
            e.HasEvent = 1;

            bool playNote = true;  // false for a volume-only event or a repeated note
            if (VolumeOnlyEnabled[ch]) {
                ++MusicDataBits;
                if (ReadBits(1) == 0) {
                    e.VolumeOnly = 1;
                    playNote = false;
                }
            }
            if (playNote && RepeatNoteEnabled[ch]) {
                ++MusicDataBits;
                if (ReadBits(1) != 0) {
                    e.Sample = LastNote[ch].Sample;
                    e.PitchStep = LastNote[ch].PitchStep;
                    playNote = false;
                }
            }
            if (playNote) {
                unsigned sample = 0;
                const uint8_t paletteSize = SamplePaletteSize[ch];
                if (paletteSize == 0) {
                    sample = ReadBits(sampleWidth);
                    MusicDataBits += sampleWidth;
                } else {
                    const unsigned width = BitWidthTable[paletteSize];
                    const unsigned index = ReadBits(width);
                    MusicDataBits += width;
                    sample = index < paletteSize ? SamplePalette[ch][index] : 0;
                }
                if (sample > sampleCount || (sample > 0 && Song.PitchCounts[sample] == 0)) {
                    sample = 0;
                }
                e.Sample = static_cast<uint8_t>(sample);
                if (sample > 0) {
                    const unsigned pitches = Song.PitchCounts[sample];
                    const unsigned width = BitWidthTable[pitches];
                    const unsigned index = std::min<unsigned>(ReadBits(width), pitches - 1);
                    MusicDataBits += width;
                    e.PitchStep = Song.PitchStepAt(Song.PitchStart[sample] + index);
                    LastNote[ch] = LastNoteEntry{e.Sample, e.PitchStep};
                }
            }
            if (e.Sample > 0 || e.VolumeOnly) {
                const unsigned volumes = VolumePaletteSize[ch];
                const unsigned width = BitWidthTable[volumes];
                const unsigned index = std::min<unsigned>(ReadBits(width), volumes - 1);
                MusicDataBits += width;
                e.Volume = VolumePalette[ch][index];
            }
        }
    }

    RowRing.Shift();
    RowRing[0] = CurrentRow;

    const Row& heard = RowRing[PlaybackSlot];
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const ChannelEvent& h = heard[ch];
        if (h.HasEvent && !h.VolumeOnly) {
            if (Voices != nullptr) Voices->RestartVoice(ch);
            ChannelTrigger[ch] = 3;
            SampleTrigger[h.Sample] = 3;
        }
    }
    if (Voices != nullptr) {
        for (int ch = 0; ch < ChannelCount; ++ch) {
            const SampleInfo& info = Song.SampleTable[heard[ch].Sample];
            Voices->SetChannelLooped(ch, info.LoopStart < info.Length);
        }
    }

    newest.RowBits = BitPosition - newest.RowBits;
    newest.PatternBits = static_cast<uint16_t>(newest.PatternBits + newest.RowBits);
    ShiftSnapshots();
    ++RowCounter;
    ++PatternRowsPending;
}

}  // namespace vyx
