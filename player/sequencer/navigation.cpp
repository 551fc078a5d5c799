// The snapshot ring, the order in which positions follow one another (with the song
// loop), decoding ahead, the jumps to the next or previous pattern, and the pass over
// the song that times its positions.
#include <algorithm>
#include <limits>

#include "player/sequencer/sequencer.h"

namespace vyx {

void Sequencer::ShiftSnapshots() {
    SnapshotRing.Shift();
    SequencerSnapshot& newest = SnapshotRing[0];
    newest.PatternSize = CurrentPatternSize;
    newest.BitPosition = BitPosition;
    newest.Position = DecodePosition;
    newest.PatternNumber = CurrentPatternNumber;
    newest.PatternHeaderSize = CurrentPatternHeaderSize;
    newest.RowSamples = RowSamples;
    newest.RowIndex = static_cast<uint8_t>(RowCounter);
    HeardLastRowIndex = SnapshotRing[PlaybackSlot].LastRowIndex;
    HeardRowIndex = SnapshotRing[PlaybackSlot].RowIndex;
    ++HeardRowSerial;
}

void Sequencer::AdvancePosition() {
    ++DecodePosition;
    if (DecodePosition > Song.Header.LoopEndPosition) {
        DecodePosition = Song.Header.LoopStartPosition;
        ++SnapshotRing[0].LoopCount;
    }
    EnterPattern(DecodePosition);
}

void Sequencer::DecodeAhead(uint8_t rows) {
    for (unsigned k = 0; k < rows; ++k) {
        if (RowCounter == LastRowIndex + 1u) AdvancePosition();
        DecodeRow();
    }
}

void Sequencer::NextPattern() {
    const uint16_t heard = HeardSnapshot().Position;
    if (heard < Song.Header.PositionCount) {
        EnterPattern(static_cast<uint16_t>(heard + 1));
        DecodeAhead(PlaybackSlot);
    }
}

void Sequencer::PreviousPattern() {
    const uint16_t heard = HeardSnapshot().Position;
    if (heard > 1) {
        EnterPattern(static_cast<uint16_t>(heard - 1));
        DecodeAhead(PlaybackSlot);
    }
}

int32_t Sequencer::BytesIntoPattern() const {
    const SequencerSnapshot& r = HeardSnapshot();
    // Before the first row is heard the record is empty and names no position.
    if (r.Position < 1 || r.Position > Song.OrderTable.size()) return 0;
    return static_cast<int32_t>(r.BitPosition / 8) -
           static_cast<int32_t>(Song.OrderTable[r.Position - 1u]) -
           static_cast<int32_t>(r.PatternHeaderSize);
}

void BuildTimeTable(SongStore& song, Sequencer& sequencer) {
    const uint16_t end = song.Header.LoopEndPosition;
    if (song.TimeTable.size() < song.Header.PositionCount) {
        song.TimeTable.resize(song.Header.PositionCount, 0);
    }
    // A 32-bit count of samples covers 27 hours at the highest rate; a longer song
    // stays at the largest count instead of wrapping round to a short one.
    uint64_t total = 0;
    constexpr uint64_t Limit = std::numeric_limits<uint32_t>::max();
    for (uint16_t p = 1; p <= end; ++p) {
        song.TimeTable[p - 1u] = static_cast<uint32_t>(std::min(total, Limit));
        sequencer.EnterPattern(p);
        total += uint64_t{sequencer.RowSamples} * (sequencer.LastRowIndex + 1u);
    }
    song.SongLength = static_cast<uint32_t>(std::min(total, Limit));
    song.LastRowSamples = static_cast<uint16_t>(song.MixRateFactor * DefaultHalfRowSamples);
}

}  // namespace vyx
