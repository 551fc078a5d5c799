// The lowest sequencer operations: the bit reader over PatternData and the entry into
// a song position, which reads the pattern's header and channel setup and leaves the
// bit position at the pattern's first row.
#include <algorithm>

#include "player/sequencer/sequencer.h"
#include "player/song/bit_width.h"

namespace vyx {

const std::array<uint8_t, 257> BitWidthTable = MakeBitWidthTable();

uint8_t Sequencer::ReadBits(unsigned n) {
    const uint32_t byte = BitPosition / 8;
    const unsigned shift = BitPosition % 8;
    const std::vector<uint8_t>& data = Song.PatternData;
    // The common case reads two bytes at once; near the end the missing bytes are zero.
    const unsigned word = byte + 1 < data.size()
                              ? static_cast<unsigned>(data[byte] | data[byte + 1] << 8)
                              : Song.PatternWord(byte);
    BitPosition += n;
    return static_cast<uint8_t>(word >> shift & ((1u << n) - 1));
}

void Sequencer::EnterPattern(uint16_t position) {
    DecodePosition = position;
    const uint16_t offset = Song.OrderTable[position - 1u];
    BitPosition = static_cast<uint32_t>(offset) * 8;
    SequencerSnapshot& newest = SnapshotRing[0];
    newest.PatternOffset = offset;

    LastRowIndex = Song.PatternByte(offset);
    const uint16_t rowDuration = std::min(Song.PatternWord(offset + 1u), MaxRowDuration);
    const uint16_t channelMask = Song.PatternWord(offset + 3u);
    BitPosition += PatternHeaderSize * 8;
    RowSamples = static_cast<uint16_t>(uint32_t{rowDuration} * Song.MixRateFactor / 2);

    newest.LastRowIndex = LastRowIndex;
    newest.PatternBits = 0;

    // The list is sorted, so the first entry equal to the offset is found by bisection.
    const std::vector<uint16_t>& sorted = Song.SortedPatternOffsets;
    const auto first = sorted.begin() + (sorted.empty() ? 0 : 1);
    const auto last = first + std::min<ptrdiff_t>(Song.DistinctPatternCount, sorted.end() - first);
    const auto found = std::lower_bound(first, last, offset);
    if (found != last && *found == offset && found + 1 != sorted.end()) {
        CurrentPatternNumber = static_cast<uint16_t>(found - sorted.begin());
        CurrentPatternSize = static_cast<uint16_t>(found[1] - found[0]);
    } else {
        CurrentPatternNumber = 0;
        CurrentPatternSize = 0;
    }

    EventFlagBits = 0;
    MusicDataBits = 0;

    const unsigned sampleWidth = BitWidthTable[Song.Header.SampleCount + 1u];
    for (int ch = 0; ch < ChannelCount; ++ch) {
        ChannelUsed[ch] = (channelMask >> ch & 1) != 0;
        if (!ChannelUsed[ch]) continue;
        if (ReadBits(1) != 0) {
            // A palette larger than its table is outside the format; its extra entries
            // are read past so the stream stays in step, and only the first 16 kept.
            const unsigned entries = ReadBits(sampleWidth) + 1u;
            for (unsigned k = 0; k < entries; ++k) {
                const uint8_t sample = ReadBits(sampleWidth);
                if (k < PaletteCapacity) SamplePalette[ch][k] = sample;
            }
            SamplePaletteSize[ch] = static_cast<uint8_t>(std::min<unsigned>(entries, PaletteCapacity));
        } else {
            SamplePaletteSize[ch] = 0;
        }
        const unsigned volumes = ReadBits(4) + 1u;
        VolumePaletteSize[ch] = static_cast<uint8_t>(volumes);
        for (unsigned k = 0; k < volumes; ++k) VolumePalette[ch][k] = ReadBits(4);
        RepeatNoteEnabled[ch] = ReadBits(1) != 0;
        VolumeOnlyEnabled[ch] = ReadBits(1) != 0;
    }
    EmptyRowsEnabled = ReadBits(1) != 0;
    RowCounter = 0;

    if (RowSamples > 0) {
        Song.LastRowSamples = RowSamples;
    } else {
        RowSamples = Song.LastRowSamples;
    }
    CurrentPatternHeaderSize = static_cast<uint16_t>(BitPosition / 8 - offset);
}

}  // namespace vyx
