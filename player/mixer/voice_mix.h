// The two inner loops of the channel mixer: one voice's 4-bit delta-coded sample,
// resampled at its pitch step, scaled by its volume and added into a run of the 16-bit
// mix. MixLoopedVoice plays a sample that loops, MixOneShotVoice one that plays once.
//
// The loops work on a table of running values prepared once per sample (the value
// after each number of codes), so that an output sample costs one look-up however many
// codes the step skips; the voice state is turned into an offset into that table at the
// start of a run and back at its end. States that do not fit the table (a position near
// the top of the 16-bit range, or fields set by hand that do not match the data) are
// mixed code by code instead, with the same result. Sample bytes are only ever read
// inside the sample's data block; a byte beyond it reads as 0. The rule all of them
// follow is written out plainly in voice_rule.h.
#pragma once

#include <array>
#include <cstdint>

#include "player/mixer/decoded_run.h"

namespace vyx {

struct VoiceState {
    uint32_t PlayPosition = 0;     // 16.16: looped, the next output sample; one-shot, the last
    uint16_t DecoderPosition = 0;  // looped: the position the decoder fields stand at
    uint16_t DataIndex = 0;        // the next data byte to read
    int8_t RunningValue = 0;
    int8_t PendingDelta = 0;  // meaningful only while NibblePending
    bool NibblePending = false;
    int16_t LastContribution = 0;
    bool operator==(const VoiceState&) const = default;
};

struct LoopWindowTable;

// One sample as the inner loops see it.
struct SampleView {
    const uint8_t* Data = nullptr;
    uint32_t DataSize = 0;                   // bytes that may be read
    const uint8_t* RunningValues = nullptr;  // 2 x DataSize + 1 entries, or none
    uint32_t RunningValueCount = 0;          // entries that may be read, if more than those
    uint16_t Length = 0;
    uint16_t LoopStart = 0;
    uint8_t LoopValue = 0;
    // A loop unrolled by BuildLoopCopy (LoopCopyEntries entries), or none: the looped
    // voice then makes its own copy each run.
    const uint8_t* LoopCopy = nullptr;
    // Where a looped voice keeps the windows of its short loop at its step above 1.0
    // (filled as they are reached), or none: such a loop is then mixed sample by sample.
    LoopWindowTable* LoopWindows = nullptr;
};

// A loop of fewer codes than this, at a step of at most 1.0, is played through an
// unrolled copy of itself. With no code skipped at a wrap, a wrap is a fixed move back
// by the loop's length, so the positions of a whole run go on in a straight line
// through the copy and no output sample needs a wrap test. In the copy, entry k stands
// for code LoopStart + (k mod loop length); entry 0, the code just after a wrap, holds
// what the loop's last code gave, since the wrap itself decodes nothing new. Longer
// loops end a run at every wrap, where the next run starts from the loop's start; from
// this length on, that costs less than the copy.
constexpr uint32_t UnrolledLoopCodes = 1024;
constexpr uint32_t UnrolledSamples = 2048;  // output samples per pass through one copy
constexpr uint32_t LoopCopyEntries = UnrolledLoopCodes + UnrolledSamples + 1 + DecodedRunPadding;

// Above step 1.0 a wrap drops the codes it overshoots, so where the wraps fall is found
// sample by sample; but sixteen output samples at a time follow from a small state. After
// an output sample the voice stands at some code of the loop (the loop start if it
// wrapped, and then it holds an earlier code's value) with some fraction; the fraction
// moves on by the step whatever the wraps, and of the next sixteen samples' codes only
// that state and which of sixteen fixed thresholds the fraction has passed decide (each
// threshold is where the fraction of one of the sixteen positions carries). A table for
// one loop and one step holds, for each state and count of thresholds passed, the running
// values of the sixteen samples and the state after them; its entries are made from the
// wrap rule the first time they are reached, so a note pays for no more than it plays.
// That wins over ending a run at every wrap for loops of fewer codes than this.
constexpr uint32_t ShortLoopCodes = 64;
constexpr uint32_t LoopWindowSamples = 16;
constexpr uint32_t LoopWindowRanks = LoopWindowSamples + 1;  // thresholds passed: 0 to 16
// Codes 1 .. n-1 of a loop of n codes after its start, each either just played or held
// at a wrap.
constexpr uint32_t LoopWindowStates = 2 * (ShortLoopCodes - 2);
constexpr uint32_t LoopWindowEntries = LoopWindowStates * LoopWindowRanks;

struct LoopWindowTable {
    // What the entries were made for: the running values and loop of a sample, and a
    // step. A voice with another starts the table afresh.
    const uint8_t* Values = nullptr;
    uint16_t Length = 0;
    uint16_t LoopStart = 0;
    uint32_t Step = 0;
    // The fraction at which position k + 1 of a window carries (65536: never).
    std::array<uint32_t, LoopWindowSamples> Thresholds{};
    // Per entry (state x LoopWindowRanks + thresholds passed): the entry number of the
    // state after the window without its rank, or NotMade; and the window's running values.
    static constexpr uint16_t NotMade = 0xFFFF;
    std::array<uint16_t, LoopWindowEntries> Next{};
    alignas(16) std::array<uint8_t, LoopWindowEntries * LoopWindowSamples> Windows{};
};

// True when a sample of this length and loop start is played through a loop copy at
// steps up to 1.0, and through loop windows above.
bool HasUnrolledLoop(uint32_t length, uint32_t loopStart);
bool HasShortLoop(uint32_t length, uint32_t loopStart);
// Writes the first `entries` entries of the loop copy from the sample's running values.
void BuildLoopCopy(const uint8_t* runningValues, uint32_t length, uint32_t loopStart,
                   uint8_t* copy, uint32_t entries);

// Fills out[0 .. 2 x size] with the running value (as a byte) after 0, 1, 2, ... codes
// of the data, decoded from 0.
void BuildRunningValues(const uint8_t* data, uint32_t size, uint8_t* out);

// Mixes count output samples into mix[0 .. count-1].
void MixLoopedVoice(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                    int16_t* mix, uint32_t count);
// The output samples a one-shot voice plays from playPosition before it ends, as each
// call of MixOneShotVoice counts them: those whose position stays at or below the last
// code, the fraction of the position left out. At most upTo, which takes no division
// when the sample goes on past them. A voice past its end, or with step 0, mixes nothing
// and never ends: OneShotPlaysOn.
constexpr uint32_t OneShotPlaysOn = 0xFFFFFFFF;
uint32_t OneShotSamplesLeft(uint32_t playPosition, uint32_t length, uint32_t step, uint32_t upTo);

// The same for a sample that plays once; returns true when the sample has ended with
// this run (the channel then falls silent).
bool MixOneShotVoice(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                     int16_t* mix, uint32_t count);

}  // namespace vyx
