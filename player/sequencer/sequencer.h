// The sequencer: reads a pattern's bit stream, decodes rows into channel events
// PlaybackSlot rows ahead of what is heard, keeps the rings of the latest decoded rows
// and their snapshots, follows the song's positions and loop, and jumps between patterns.
//
// The sequencer only reads the song store, except LastRowSamples, which carries a row
// duration from one pattern to the next. Note starts reach the mixer through the
// VoiceControl it is given; without one (tests) they only set the triggers.
#pragma once

#include <array>
#include <cstdint>

#include "player/sequencer/slot_ring.h"
#include "player/song/song_store.h"

namespace vyx {

constexpr int RingSlots = 24;
constexpr int PlaybackSlot = 15;

// Entry n: the bits needed to write the values 0..n-1.
extern const std::array<uint8_t, 257> BitWidthTable;

struct ChannelEvent {
    uint8_t Sample = 0;      // 1 to 63; 0 = note off
    uint32_t PitchStep = 0;  // 8.16: integer part x 65536 + fraction
    uint8_t Volume = 0;      // 0 to 15
    uint8_t VolumeOnly = 0;
    uint8_t HasEvent = 0;
    bool operator==(const ChannelEvent&) const = default;
};

using Row = std::array<ChannelEvent, ChannelCount>;

struct SequencerSnapshot {
    uint16_t RowSamples = 0;
    uint8_t RowIndex = 0;
    uint8_t LastRowIndex = 0;
    uint32_t BitPosition = 0;
    uint16_t Position = 0;
    uint16_t PatternNumber = 0;
    uint16_t PatternHeaderSize = 0;
    uint16_t PatternSize = 0;
    uint32_t RowBits = 0;
    uint16_t PatternBits = 0;
    uint16_t PatternOffset = 0;
    uint16_t LoopCount = 0;
    uint16_t EventFlagBits = 0;
    uint16_t MusicDataBits = 0;
    bool operator==(const SequencerSnapshot&) const = default;
};

struct LastNoteEntry {
    uint8_t Sample = 0;
    uint32_t PitchStep = 0;
};

// What the row decoder asks of the mixer when a row reaches PlaybackSlot.
class VoiceControl {
public:
    virtual void RestartVoice(int channel) = 0;
    virtual void SetChannelLooped(int channel, bool looped) = 0;

protected:
    ~VoiceControl() = default;
};

class Sequencer {
public:
    explicit Sequencer(SongStore& song, VoiceControl* voices = nullptr)
        : Song(song), Voices(voices) {}

    uint8_t ReadBits(unsigned n);
    void EnterPattern(uint16_t position);
    void DecodeRow();
    void ShiftSnapshots();
    void AdvancePosition();
    void DecodeAhead(uint8_t rows);
    void NextPattern();
    void PreviousPattern();
    int32_t BytesIntoPattern() const;

    const Row& HeardRow() const { return RowRing[PlaybackSlot]; }
    const SequencerSnapshot& HeardSnapshot() const { return SnapshotRing[PlaybackSlot]; }

    SongStore& Song;
    VoiceControl* Voices;

    // Pattern reader state.
    uint32_t BitPosition = 0;
    uint16_t DecodePosition = 0;
    uint8_t LastRowIndex = 0;
    uint16_t RowSamples = 0;
    std::array<bool, ChannelCount> ChannelUsed{};
    std::array<uint8_t, ChannelCount> SamplePaletteSize{};
    std::array<std::array<uint8_t, 16>, ChannelCount> SamplePalette{};
    std::array<uint8_t, ChannelCount> VolumePaletteSize{};
    std::array<std::array<uint8_t, 16>, ChannelCount> VolumePalette{};
    std::array<bool, ChannelCount> RepeatNoteEnabled{};
    std::array<bool, ChannelCount> VolumeOnlyEnabled{};
    bool EmptyRowsEnabled = false;
    uint16_t RowCounter = 0;
    uint16_t CurrentPatternNumber = 0;
    uint16_t CurrentPatternSize = 0;
    uint16_t CurrentPatternHeaderSize = 0;
    uint16_t EventFlagBits = 0;
    uint16_t MusicDataBits = 0;

    // Row decoder state.
    Row CurrentRow{};
    std::array<LastNoteEntry, ChannelCount> LastNote{};
    std::array<uint8_t, ChannelCount> ChannelTrigger{};
    std::array<uint8_t, 64> SampleTrigger{};
    uint16_t PatternRowsPending = 0;  // rows decoded since the pattern view last drew

    // Rings: slot 0 is the newest decoded row, PlaybackSlot the heard one.
    SlotRing<Row, RingSlots> RowRing;
    SlotRing<SequencerSnapshot, RingSlots> SnapshotRing;
    uint8_t HeardRowIndex = 0;
    uint8_t HeardLastRowIndex = 0;
    // Counts every ring shift, so a new heard row is recognised even when its index
    // equals the last one's (songs of one-row patterns).
    uint32_t HeardRowSerial = 0;
};

// Start time of positions 1 to LoopEndPosition and SongLength; runs EnterPattern over
// the positions, so it needs BuildPatternList first.
void BuildTimeTable(SongStore& song, Sequencer& sequencer);

}  // namespace vyx
