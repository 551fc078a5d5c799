// The looped and one-shot inner loops. Each has a table path, used whenever the voice's
// state and the sample fit the prepared running values, and a code-by-code path for the
// rest; both produce the same mix and the same voice state.
#include "player/mixer/voice_mix.h"

#include <algorithm>
#include <limits>

#include "player/mixer/mix_tables.h"

namespace vyx {

void BuildRunningValues(const uint8_t* data, uint32_t size, uint8_t* out) {
    uint8_t value = 0;
    out[0] = value;
    for (uint32_t i = 0; i < size; ++i) {
        const uint16_t deltas = ByteDeltaTable[data[i]];
        value = static_cast<uint8_t>(value + (deltas >> 8));
        out[2 * i + 1] = value;
        value = static_cast<uint8_t>(value + (deltas & 0xFF));
        out[2 * i + 2] = value;
    }
}

namespace {

// Positions above this could carry past 65535 when a step is added; such voices take
// the code-by-code path, where the 32-bit wrap of the position is followed exactly.
constexpr uint32_t TableLengthLimit = 65536 - 256;

uint8_t ByteAt(const SampleView& sample, uint32_t index) {
    return index < sample.DataSize ? sample.Data[index] : 0;
}

// Output samples, from position p on in steps of step, whose integer part stays below
// limit; "all of them" when the step is 0 and p is below.
uint64_t SamplesBelow(uint32_t p, uint32_t step, uint32_t limit) {
    const uint64_t end = uint64_t{limit} << 16;
    if (p >= end) return 0;
    if (step == 0) return std::numeric_limits<uint64_t>::max();
    return (end - p + step - 1) / step;
}

void AddHeld(int16_t* mix, uint32_t n, int16_t contribution) {
    for (uint32_t i = 0; i < n; ++i) mix[i] = static_cast<int16_t>(mix[i] + contribution);
}

// Adds, for the positions p, p + step, ..., the contribution of the running value the
// decoder stands at there; returns the position after the last one.
uint32_t AddDecoded(int16_t* mix, uint32_t n, uint32_t p, uint32_t step, const uint8_t* values,
                    uint8_t offset, const int16_t* gain) {
    for (uint32_t i = 0; i < n; ++i) {
        mix[i] =
            static_cast<int16_t>(mix[i] + gain[static_cast<uint8_t>(values[p >> 16] + offset)]);
        p += step;
    }
    return p;
}

// ---- Code by code --------------------------------------------------------------------

void AdvanceDecoder(VoiceState& voice, const SampleView& sample, uint32_t codes) {
    uint8_t value = static_cast<uint8_t>(voice.RunningValue);
    if (codes > 0 && voice.NibblePending) {
        value = static_cast<uint8_t>(value + voice.PendingDelta);
        voice.NibblePending = false;
        --codes;
    }
    for (; codes >= 2; codes -= 2) {
        const uint16_t deltas = ByteDeltaTable[ByteAt(sample, voice.DataIndex)];
        voice.DataIndex = static_cast<uint16_t>(voice.DataIndex + 1);
        value = static_cast<uint8_t>(value + (deltas >> 8) + deltas);
        voice.PendingDelta = static_cast<int8_t>(deltas & 0xFF);
    }
    if (codes == 1) {
        const uint16_t deltas = ByteDeltaTable[ByteAt(sample, voice.DataIndex)];
        voice.DataIndex = static_cast<uint16_t>(voice.DataIndex + 1);
        value = static_cast<uint8_t>(value + (deltas >> 8));
        voice.PendingDelta = static_cast<int8_t>(deltas & 0xFF);
        voice.NibblePending = true;
    }
    voice.RunningValue = static_cast<int8_t>(value);
}

// Sets the decoder to the loop start: the loop value with the code at LoopStart applied.
void WrapDecoder(VoiceState& voice, const SampleView& sample) {
    const uint16_t start = sample.LoopStart;
    voice.DataIndex = static_cast<uint16_t>(start / 2);
    const uint16_t deltas = ByteDeltaTable[ByteAt(sample, voice.DataIndex)];
    voice.DataIndex = static_cast<uint16_t>(voice.DataIndex + 1);
    if (start % 2 == 0) {
        voice.RunningValue = static_cast<int8_t>(sample.LoopValue + (deltas >> 8));
        voice.PendingDelta = static_cast<int8_t>(deltas & 0xFF);
        voice.NibblePending = true;
    } else {
        voice.RunningValue = static_cast<int8_t>(sample.LoopValue + (deltas & 0xFF));
        voice.NibblePending = false;
    }
    voice.DecoderPosition = start;
}

// A loop that starts at the sample's last played code (LoopStart = Length - 1) has
// nothing to play, so the wrap is taken once per output sample rather than until the
// position lies inside the loop: the voice then holds its last contribution.
void LoopedByCode(VoiceState& voice, const SampleView& sample, uint32_t step, const int16_t* gain,
                  int16_t* mix, uint32_t count) {
    const uint16_t last = static_cast<uint16_t>(sample.Length - 1);
    for (uint32_t j = 0; j < count; ++j) {
        if ((voice.PlayPosition >> 16) >= last) {
            voice.PlayPosition = uint32_t{sample.LoopStart} << 16 | (voice.PlayPosition & 0xFFFF);
            WrapDecoder(voice, sample);
        }
        const uint32_t position = voice.PlayPosition >> 16;
        if (voice.DecoderPosition < position) {
            AdvanceDecoder(voice, sample, position - voice.DecoderPosition);
            voice.LastContribution = gain[static_cast<uint8_t>(voice.RunningValue)];
        }
        mix[j] = static_cast<int16_t>(mix[j] + voice.LastContribution);
        voice.DecoderPosition = static_cast<uint16_t>(position);
        voice.PlayPosition += step;
    }
}

void OneShotByCode(VoiceState& voice, const SampleView& sample, uint32_t step, const int16_t* gain,
                   int16_t* mix, uint32_t n) {
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t before = voice.PlayPosition >> 16;
        voice.PlayPosition += step;
        const uint32_t after = voice.PlayPosition >> 16;
        if (after != before) {
            AdvanceDecoder(voice, sample, after - before);
            voice.LastContribution = gain[static_cast<uint8_t>(voice.RunningValue)];
        }
        mix[j] = static_cast<int16_t>(mix[j] + voice.LastContribution);
    }
    voice.DecoderPosition = static_cast<uint16_t>(voice.PlayPosition >> 16);
}

// ---- Through the running-value table -------------------------------------------------

// The decoder fields as a place in the running-value table: after the decoder has
// applied the codes up to position x, the running value is values[x + Shift] + Offset.
struct TableCursor {
    uint32_t Shift = 0;
    uint8_t Offset = 0;
};

// The cursor for a decoder that stands at `position`; false when the fields point
// outside the data or behind the start of the table.
bool CursorFor(const VoiceState& voice, const SampleView& sample, uint32_t position,
               TableCursor& cursor) {
    const uint32_t next = 2u * voice.DataIndex;  // the first code of the next byte
    if (next > 2u * sample.DataSize || (next == 0 && voice.NibblePending)) return false;
    const uint32_t applied = next - (voice.NibblePending ? 1u : 0u);
    if (applied < position) return false;
    cursor.Shift = applied - position;
    const int pending = voice.NibblePending ? voice.PendingDelta : 0;
    cursor.Offset = static_cast<uint8_t>(voice.RunningValue + pending - sample.RunningValues[next]);
    return true;
}

// Writes the decoder fields back from a table place.
void StoreDecoder(VoiceState& voice, const SampleView& sample, uint32_t index, uint8_t offset) {
    voice.DataIndex = static_cast<uint16_t>((index + 1) / 2);
    voice.NibblePending = (index & 1) != 0;
    voice.RunningValue = static_cast<int8_t>(sample.RunningValues[index] + offset);
    if (voice.DataIndex > 0) {
        voice.PendingDelta = NibbleDeltaTable[sample.Data[voice.DataIndex - 1] & 15];
    }
}

bool LoopedFitsTable(const VoiceState& voice, const SampleView& sample, TableCursor& cursor) {
    const uint32_t length = sample.Length;
    if (sample.RunningValues == nullptr || length == 0 || sample.LoopStart >= length ||
        length > 2u * sample.DataSize || length > TableLengthLimit) {
        return false;
    }
    const uint32_t position = voice.PlayPosition >> 16;
    if (position >= length - 1) return true;  // the first output sample wraps
    if (voice.DecoderPosition > position) return false;
    if (!CursorFor(voice, sample, voice.DecoderPosition, cursor)) return false;
    return length - 2 + cursor.Shift <= 2u * sample.DataSize;
}

void LoopedByTable(VoiceState& voice, const SampleView& sample, uint32_t step, const int16_t* gain,
                   int16_t* mix, uint32_t count, TableCursor cursor) {
    const uint32_t last = sample.Length - 1u;
    const uint32_t start = sample.LoopStart;
    uint32_t p = voice.PlayPosition;
    uint32_t q = voice.DecoderPosition;
    int16_t contribution = voice.LastContribution;
    bool decoded = false;  // the decoder fields are to be rewritten from the cursor

    while (count > 0) {
        if ((p >> 16) >= last) {
            p = start << 16 | (p & 0xFFFF);
            q = start;
            cursor = {1, static_cast<uint8_t>(sample.LoopValue - sample.RunningValues[start])};
            decoded = true;
            if (start >= last) {
                // Nothing to play in the loop: every output sample wraps again and holds
                // the contribution; only the fraction of the position moves on.
                AddHeld(mix, count, contribution);
                const uint32_t fraction = (p + (count - 1) * step) & 0xFFFF;
                p = (start << 16 | fraction) + step;
                break;
            }
        }
        const auto segment =
            static_cast<uint32_t>(std::min<uint64_t>(count, SamplesBelow(p, step, last)));
        const auto held =
            static_cast<uint32_t>(std::min<uint64_t>(segment, SamplesBelow(p, step, q + 1)));
        AddHeld(mix, held, contribution);
        p += static_cast<uint32_t>(uint64_t{held} * step);
        const uint32_t fresh = segment - held;
        if (fresh > 0) {
            const uint8_t* values = sample.RunningValues + cursor.Shift;
            p = AddDecoded(mix + held, fresh, p, step, values, cursor.Offset, gain);
            q = (p - step) >> 16;
            contribution = gain[static_cast<uint8_t>(values[q] + cursor.Offset)];
            decoded = true;
        }
        mix += segment;
        count -= segment;
    }

    voice.PlayPosition = p;
    voice.DecoderPosition = static_cast<uint16_t>(q);
    voice.LastContribution = contribution;
    if (decoded) StoreDecoder(voice, sample, q + cursor.Shift, cursor.Offset);
}

bool OneShotFitsTable(const VoiceState& voice, const SampleView& sample, TableCursor& cursor) {
    const uint32_t length = sample.Length;
    if (sample.RunningValues == nullptr || length > 2u * sample.DataSize) return false;
    if (!CursorFor(voice, sample, voice.PlayPosition >> 16, cursor)) return false;
    return length - 1 + cursor.Shift <= 2u * sample.DataSize;
}

void OneShotByTable(VoiceState& voice, const SampleView& sample, uint32_t step, const int16_t* gain,
                    int16_t* mix, uint32_t n, TableCursor cursor) {
    uint32_t p = voice.PlayPosition;
    int16_t contribution = voice.LastContribution;
    // The position never passes Length << 16 here, so p + step cannot wrap.
    const auto held =
        static_cast<uint32_t>(std::min<uint64_t>(n, SamplesBelow(p + step, step, (p >> 16) + 1)));
    AddHeld(mix, held, contribution);
    p += static_cast<uint32_t>(uint64_t{held} * step);
    const uint32_t fresh = n - held;
    const uint8_t* values = sample.RunningValues + cursor.Shift;
    if (fresh > 0) {
        p = AddDecoded(mix + held, fresh, p + step, step, values, cursor.Offset, gain) - step;
        contribution = gain[static_cast<uint8_t>(values[p >> 16] + cursor.Offset)];
        StoreDecoder(voice, sample, (p >> 16) + cursor.Shift, cursor.Offset);
    }
    voice.PlayPosition = p;
    voice.DecoderPosition = static_cast<uint16_t>(p >> 16);
    voice.LastContribution = contribution;
}

}  // namespace

void MixLoopedVoice(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                    int16_t* mix, uint32_t count) {
    if (count == 0) return;
    const int16_t* gain = ContributionTable[std::min<unsigned>(volume, VolumeLevels - 1)].data();
    TableCursor cursor;
    if (LoopedFitsTable(voice, sample, cursor)) {
        LoopedByTable(voice, sample, step, gain, mix, count, cursor);
    } else {
        LoopedByCode(voice, sample, step, gain, mix, count);
    }
}

bool MixOneShotVoice(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                     int16_t* mix, uint32_t count) {
    const uint32_t length = sample.Length;
    const uint32_t position = voice.PlayPosition >> 16;
    if (position >= length || step == 0) return false;
    // Further output samples whose position stays at or below the last code; the
    // fraction of the position is not counted.
    const uint32_t remaining = ((length - 1 - position) << 16) / step;
    if (remaining == 0) return true;
    const bool ends = remaining <= count;
    const uint32_t n = ends ? remaining : count;
    if (n == 0) return false;

    const int16_t* gain = ContributionTable[std::min<unsigned>(volume, VolumeLevels - 1)].data();
    TableCursor cursor;
    if (OneShotFitsTable(voice, sample, cursor)) {
        OneShotByTable(voice, sample, step, gain, mix, n, cursor);
    } else {
        OneShotByCode(voice, sample, step, gain, mix, n);
    }
    return ends;
}

}  // namespace vyx
