// The block renderer: one block per turn of the main loop, cut into chunks at the row
// boundaries, with a sequencer step at each boundary, then the meters and the output.
#include <algorithm>

#include "player/mixer/mixer.h"

namespace vyx {

void Mixer::RenderBlock() {
    SampleBytesPerBlock = 0;
    std::fill(MixBuffer.begin(), MixBuffer.end(), 0);
    MixOffset = 0;
    uint16_t remaining = BlockLength;

    if (RowSamplesLeft > BlockLength) {
        ChunkLength = BlockLength;
        MixChannels();
        RowSamplesLeft = static_cast<uint16_t>(RowSamplesLeft - BlockLength);
    } else {
        while (remaining >= RowSamplesLeft) {
            ChunkLength = RowSamplesLeft;
            // Voices wait for the block's last chunk, or until they change or end.
            if (ChunkLength < remaining) {
                MixChunk(true);
            } else {
                MixChannels();
            }
            remaining = static_cast<uint16_t>(remaining - ChunkLength);
            if (Seq.RowCounter == Seq.LastRowIndex + 1u) Seq.AdvancePosition();
            Seq.DecodeRow();
            // A row of no samples would never let the block end; it lasts one sample.
            RowSamplesLeft = std::max<uint16_t>(Seq.SnapshotRing[PlaybackSlot].RowSamples, 1);
            const Row& heard = Seq.RowRing[PlaybackSlot];
            for (int c = 0; c < ChannelCount; ++c) {
                if (heard[c].HasEvent) ChannelActive[c] = heard[c].Sample != 0;
            }
        }
        if (remaining != 0) {
            ChunkLength = remaining;
            MixChannels();
            RowSamplesLeft = static_cast<uint16_t>(RowSamplesLeft - remaining);
        }
    }

    if (CaptureWanted) CaptureScope();
    MeasurePeak();
    PeakLevel = AttenuationShift < 16 ? static_cast<uint16_t>(PeakLevel >> AttenuationShift) : 0;
    if (AttenuationQuarterCut) PeakLevel = static_cast<uint16_t>(PeakLevel * 3u / 4u);
    FillHalf = Halves != nullptr ? Halves->NextFillHalf() : nullptr;
    ConvertToOutput();
}

}  // namespace vyx
