// The mixer: renders one block of sound per turn of the player's main loop. It cuts
// the block into chunks at row boundaries, mixes each chunk from the heard row of the
// sequencer's RowRing into the 16-bit MixBuffer, steps the sequencer at every row
// boundary, takes the block's level readings and converts it into the 8-bit output half
// the card plays next.
//
// The Mixer owns all of the mixer's state, named as the player's other parts know it.
// It is the sequencer's VoiceControl: constructing it hands the sequencer a pointer to
// it, so the row decoder restarts its voices and tells it which channels loop. Its
// memory is taken once by AllocateMixer (the mix block, and the running values of every
// sample of the song, prepared from the song store's sample data, with unrolled copies
// of the short loops and room for their windows); RenderBlock allocates nothing.
// Everything runs on the main loop's thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "player/mixer/voice_mix.h"
#include "player/sequencer/sequencer.h"
#include "player/song/song_store.h"

namespace vyx {

constexpr uint16_t BlockSamplesPerFactor = 384;  // BlockLength = MixRateFactor x this
constexpr int ScopePoints = 256;
constexpr uint8_t ScopeMiddle = 64;
constexpr int8_t ReadyRunningValue = -128;  // every voice's running value before its first note

// Hands out the output half that the card plays next. The Sound Blaster driver is one;
// TwoHalves renders without a card.
class OutputHalves {
  public:
    virtual uint8_t* NextFillHalf() = 0;

  protected:
    ~OutputHalves() = default;
};

// Two halves of blockLength bytes, handed out in turn.
class TwoHalves final : public OutputHalves {
  public:
    explicit TwoHalves(uint16_t blockLength)
        : Halves{std::vector<uint8_t>(blockLength, 128), std::vector<uint8_t>(blockLength, 128)} {}
    uint8_t* NextFillHalf() override {
        HalfIndex ^= 1;
        return Halves[HalfIndex].data();
    }
    // The half handed out last.
    const std::vector<uint8_t>& LastHalf() const { return Halves[HalfIndex]; }

    std::array<std::vector<uint8_t>, 2> Halves;
    int HalfIndex = 1;  // so the first half handed out is half 0
};

class Mixer final : public VoiceControl {
  public:
    Mixer(SongStore& song, Sequencer& sequencer, OutputHalves* halves = nullptr);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    void AllocateMixer(uint16_t blockLength);
    // Prepares the running values of every sample from the song store; AllocateMixer
    // calls it, and it is called again only if the sample data change afterwards.
    void PrepareSamples();

    void RenderBlock();
    // Mixes every channel for the chunk at once, together with what earlier chunks of
    // the block left queued.
    void MixChannels();

    void RestartVoice(int channel) override;
    void SetChannelLooped(int channel, bool looped) override;

    void ConvertToOutput();
    void MeasurePeak();
    void CaptureScope();
    void CountZeroCrossings();

    SongStore& Song;
    Sequencer& Seq;
    OutputHalves* Halves;

    // Block renderer.
    uint16_t BlockLength = 0;
    std::vector<int16_t> MixBuffer;
    uint16_t MixOffset = 0;
    uint16_t ChunkLength = 0;
    uint16_t RowSamplesLeft = 0;
    uint8_t* FillHalf = nullptr;

    // Channel mixer.
    std::array<VoiceState, ChannelCount> VoiceStates{};
    std::array<bool, ChannelCount> ChannelActive{};
    std::array<bool, ChannelCount> ChannelEnabled{};
    std::array<bool, ChannelCount> ChannelLooped{};
    std::array<uint8_t, ChannelCount> ChannelSampleNow{};
    std::array<uint8_t, ChannelCount> ChannelVolumeNow{};
    std::array<uint8_t, MaxSamples + 1> SampleVolumeNow{};
    std::array<uint8_t, MaxSamples + 1> SampleVoiceCount{};
    std::array<uint16_t, MaxSamples + 1> SamplePositionNow{};
    std::array<uint32_t, MaxSamples + 1> SampleRateHz{};
    std::array<uint8_t, MaxSamples + 1> SampleRateKHz{};
    uint32_t SampleBytesPerBlock = 0;

    // Output stage and meters.
    uint8_t AttenuationShift = 1;
    bool AttenuationQuarterCut = true;
    uint16_t PeakLevel = 0;
    std::array<uint8_t, ScopePoints> ScopeCapture{};
    bool CaptureWanted = false;
    uint16_t ZeroCrossingCount = 0;

  private:
    // Kept inline: it is taken for every voice in every chunk.
    __attribute__((always_inline)) inline SampleView ViewOf(unsigned sample) const;

    // One chunk for every channel. A voice's samples join those it has queued while it
    // plays on alike (the same sample, step, volume and kind), and with queueVoices they
    // stay queued: one call then mixes all the chunks of a block that a voice plays
    // alike, which gives the same mix and voice state as one call per chunk. A one-shot
    // voice asks at every call whether it ends within it, from its position without the
    // fraction, so a one-shot run is queued only while neither the call for this chunk
    // nor the one for the whole run would end it; the chunk that ends it is mixed by a
    // call of its own, as it always was.
    void MixChunk(bool queueVoices);
    void MixQueuedRun(int channel);

    // The output samples of a voice not yet mixed: Length samples from mix offset Start,
    // played with the sample, step, volume and kind beside them. A one-shot run started
    // from the position StartPosition, and one call for more than EndsAfter - 1 samples
    // from there would end the voice.
    struct QueuedRun {
        uint16_t Start = 0;
        uint32_t Length = 0;
        unsigned Sample = 0;
        uint32_t Step = 0;
        uint8_t Volume = 0;
        bool Looped = false;
        uint32_t StartPosition = 0;
        uint32_t EndsAfter = 0;
    };
    std::array<QueuedRun, ChannelCount> QueuedRuns{};

    // Running values of all samples back to back; sample n's start at RunningValueStart[n],
    // prepared for RunningValueSize[n] data bytes.
    std::vector<uint8_t> RunningValues;
    std::array<uint32_t, MaxSamples + 1> RunningValueStart{};
    std::array<uint32_t, MaxSamples + 1> RunningValueSize{};
    std::array<const uint8_t*, MaxSamples + 1> PreparedData{};
    // Unrolled copies of the samples' loops, LoopCopyEntries each: sample n's is
    // number LoopCopyIndex[n], made for the length and loop start noted beside it.
    static constexpr uint32_t NoLoopCopy = 0xFFFFFFFF;
    std::vector<uint8_t> LoopCopies;
    uint32_t LoopCopyCount = 0;
    std::array<uint32_t, MaxSamples + 1> LoopCopyIndex{};
    std::array<uint16_t, MaxSamples + 1> LoopCopyLength{};
    std::array<uint16_t, MaxSamples + 1> LoopCopyStart{};
    // Loop window tables for short loops at steps above 1.0, when the song has short
    // loops: one for each loop and step that voices play, as many as two per channel,
    // shared by the voices that play the same; when all are taken, the one used least
    // recently is started afresh.
    static constexpr size_t LoopWindowTables = 2 * ChannelCount;
    std::vector<LoopWindowTable> LoopWindows;
    std::vector<uint32_t> LoopWindowsUsed;  // the turn each was last handed out
    uint32_t LoopWindowTurn = 0;
    std::array<size_t, ChannelCount> LoopWindowsLast{};  // the one each channel had last
    LoopWindowTable* LoopWindowsFor(int channel, const SampleView& view, uint32_t step);
};

}  // namespace vyx
