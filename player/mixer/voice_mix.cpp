// The looped and one-shot inner loops. Each has a table path, used whenever the voice's
// state and the sample fit the prepared running values, and a code-by-code path for the
// rest; both produce the same mix and the same voice state.
#include "player/mixer/voice_mix.h"

#include <algorithm>
#include <array>
#include <limits>

#include "player/mixer/decoded_run.h"
#include "player/mixer/mix_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// limit; "all of them" when the step is 0 and p is below. Below a limit of 65536 the
// count fits 32 bits, and so does the division.
uint32_t SamplesBelow(uint32_t p, uint32_t step, uint32_t limit) {
    constexpr uint32_t All = std::numeric_limits<uint32_t>::max();
    if (limit > 0xFFFF) {
        const uint64_t end = uint64_t{limit} << 16;
        if (p >= end) return 0;
        if (step == 0) return All;
        return static_cast<uint32_t>(std::min<uint64_t>((end - p + step - 1) / step, All));
    }
    const uint32_t end = limit << 16;
    if (p >= end) return 0;
    if (step == 0) return All;
    return (end - p - 1) / step + 1;
}

// min(count, SamplesBelow(p, step, limit)), without a division when all count samples
// stay below: the usual case for a voice in the middle of its sample. Taken once or
// twice per voice and chunk, so it is kept inline.
__attribute__((always_inline)) inline uint32_t SamplesBelowUpTo(uint32_t count, uint32_t p, uint32_t step, uint32_t limit) {
    const uint64_t end = uint64_t{limit} << 16;
    if (count == 0 || p >= end) return 0;
    if (uint64_t{count - 1} * step < end - p) return count;
    return std::min(count, SamplesBelow(p, step, limit));
}

void AddHeld(int16_t* mix, uint32_t n, int16_t contribution) {
    for (uint32_t i = 0; i < n; ++i) mix[i] = static_cast<int16_t>(mix[i] + contribution);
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
    // The delta of the last byte's second code is the step between its two running
    // values, which lie beside the one just read; the data byte itself is not in cache.
    if (voice.DataIndex > 0) {
        const uint32_t second = 2u * voice.DataIndex;
        voice.PendingDelta =
            static_cast<int8_t>(sample.RunningValues[second] - sample.RunningValues[second - 1]);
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

// Entries of a sample's running values that the decoded runs may read.
uint32_t Readable(const SampleView& sample) {
    return std::max(sample.RunningValueCount, 2 * sample.DataSize + 1);
}

constexpr uint32_t StepOne = 0x10000;

struct LoopEnd {
    uint32_t Position = 0;  // the voice's next PlayPosition
    uint32_t LastCode = 0;  // the code of the last output sample
    int16_t LastContribution = 0;
};

}  // namespace

bool HasUnrolledLoop(uint32_t length, uint32_t loopStart) {
    return loopStart + 1 < length && length - 1 - loopStart < UnrolledLoopCodes;
}

bool HasShortLoop(uint32_t length, uint32_t loopStart) {
    return loopStart + 1 < length && length - 1 - loopStart < ShortLoopCodes;
}

void BuildLoopCopy(const uint8_t* runningValues, uint32_t length, uint32_t loopStart,
                   uint8_t* copy, uint32_t entries) {
    const uint32_t loop = length - 1 - loopStart;
    const uint8_t* values = runningValues + loopStart + 1;
    copy[0] = values[loop - 1];
    std::copy(values + 1, values + loop, copy + 1);
    for (uint32_t filled = loop; filled < entries; filled *= 2) {
        std::copy_n(copy, std::min(filled, entries - filled), copy + filled);
    }
}

namespace {

// Plays count output samples of a loop from position p, whose code lies inside
// the loop after its start, with the decoder at the loop's steady cursor (the running
// value at code x is values[x + 1] + offset), through the sample's prepared copy of
// the loop or, without one, a copy made here.
LoopEnd PlayShortLoop(const SampleView& sample, uint32_t step, uint8_t volume, uint8_t offset,
                      int16_t* mix, uint32_t count, uint32_t p) {
    const uint32_t start = sample.LoopStart;
    const uint32_t loop = sample.Length - 1u - start;
    std::array<uint8_t, LoopCopyEntries> local;
    const uint8_t* copy = sample.LoopCopy;
    uint32_t entries = LoopCopyEntries;
    if (copy == nullptr) {
        // Only as much of the copy as one pass reads: the last position of a pass from
        // anywhere in the first turn, and the windows' padding after it.
        const uint32_t pass = std::min(count, UnrolledSamples);
        const uint64_t lastEntry = ((uint64_t{loop} << 16) - 1 + uint64_t{pass - 1} * step) >> 16;
        entries = static_cast<uint32_t>(
            std::min<uint64_t>(local.size(), lastEntry + 1 + DecodedRunPadding));
        BuildLoopCopy(sample.RunningValues, sample.Length, start, local.data(), entries);
        copy = local.data();
    }
    uint32_t at = p - (start << 16);  // position in the copy
    uint32_t last = 0;
    while (count > 0) {
        const uint32_t n = std::min(count, UnrolledSamples);
        at = AddDecodedRun(mix, n, at, step, copy, entries, offset, volume);
        last = (at - step) >> 16;
        mix += n;
        count -= n;
        // Back into the first turn of the loop, which reads the same as any other.
        at = (at >> 16) % loop << 16 | (at & 0xFFFF);
    }
    LoopEnd end;
    end.LastContribution = WideContributionTable[volume][copy[last] + offset];
    end.LastCode = start + last % loop;
    end.Position = (end.LastCode << 16 | ((at - step) & 0xFFFF)) + step;
    return end;
}

// The same at a step above 1.0, where a wrap may skip codes and so is taken sample by
// sample: every output sample moves on by at least one code and takes a new value,
// except the one that wraps, which holds the last. The loop goes on from position `at`
// for the next output sample, `taken` for the last one and the code whose value it took.
LoopEnd StepShortLoop(const SampleView& sample, uint32_t step, uint8_t volume, uint8_t offset,
                      int16_t* mix, uint32_t count, uint32_t at, uint32_t taken, uint32_t code) {
    // The contribution of every code of the loop at this volume, so that an output
    // sample takes one look-up.
    const uint32_t first = sample.LoopStart;
    const uint32_t loop = sample.Length - 1u - first;
    std::array<int16_t, ShortLoopCodes> table;
    const int16_t* gain = WideContributionTable[volume].data() + offset;
    for (uint32_t k = 0; k < loop; ++k) table[k] = gain[sample.RunningValues[first + k + 1]];
    const uint32_t start = first << 16;
    const uint32_t wrapAt = (sample.Length - 1u) << 16;
    for (uint32_t j = 0; j < count; ++j) {
        // Selections rather than branches: where the wraps fall follows the fraction,
        // which no branch predictor learns. A wrapping sample takes the last code's value.
        const bool wraps = at >= wrapAt;
        at = wraps ? (start | (at & 0xFFFF)) : at;
        code = wraps ? code : at >> 16;
        mix[j] = static_cast<int16_t>(mix[j] + table[code - first]);
        taken = at;
        at += step;
    }
    LoopEnd end;
    end.Position = at;
    end.LastCode = taken >> 16;
    end.LastContribution = table[code - first];
    return end;
}

// A loop window state, as the code (counted from the loop start) that the last output
// sample stood at and the code whose value it took: code n for n = 1 .. loop - 1 at
// state n - 1, and the loop start after a wrap that held code n at state loop - 2 + n.
struct WindowState {
    uint32_t Code = 0;
    uint32_t Held = 0;
};

WindowState StateAt(uint32_t state, uint32_t loop) {
    if (state + 1 < loop) return {state + 1, state + 1};
    return {0, state + 2 - loop};
}

uint32_t StateOf(WindowState s, uint32_t loop) {
    return s.Code > 0 ? s.Code - 1 : loop - 2 + s.Held;
}

// Makes the table ready for this sample and step, started afresh when it was made for
// another: the thresholds, and no entry made yet.
void ReadyLoopWindows(LoopWindowTable& table, const SampleView& sample, uint32_t step) {
    if (table.Values == sample.RunningValues && table.Length == sample.Length &&
        table.LoopStart == sample.LoopStart && table.Step == step) {
        return;
    }
    table.Values = sample.RunningValues;
    table.Length = sample.Length;
    table.LoopStart = sample.LoopStart;
    table.Step = step;
    // The fraction of position k + 1 after a fraction f is f + (k + 1) x step mod 65536;
    // it carries once more than the whole steps give when f reaches 65536 less that low word.
    for (uint32_t k = 0; k < LoopWindowSamples; ++k)
        table.Thresholds[k] = 0x10000 - ((k + 1) * (step & 0xFFFF) & 0xFFFF);
    const uint32_t loop = sample.Length - 1u - sample.LoopStart;
    std::fill_n(table.Next.begin(), 2 * (loop - 1) * LoopWindowRanks, LoopWindowTable::NotMade);
}

// Makes one entry by the wrap rule, from the fraction that reached it.
void MakeLoopWindow(LoopWindowTable& table, const SampleView& sample, uint32_t step,
                    uint32_t entry, uint32_t fraction) {
    const uint32_t loop = sample.Length - 1u - sample.LoopStart;
    const uint8_t* values = sample.RunningValues + sample.LoopStart + 1;
    WindowState s = StateAt(entry / LoopWindowRanks, loop);
    uint8_t* out = table.Windows.data() + size_t{entry} * LoopWindowSamples;
    const uint32_t wrapAt = loop << 16;
    uint32_t at = (s.Code << 16 | fraction) + step;
    uint32_t taken = at;
    for (uint32_t j = 0; j < LoopWindowSamples; ++j) {
        if (at >= wrapAt) {
            at &= 0xFFFF;
        } else {
            s.Held = at >> 16;
        }
        out[j] = values[s.Held];
        taken = at;
        at += step;
    }
    s.Code = taken >> 16;
    table.Next[entry] = static_cast<uint16_t>(StateOf(s, loop) * LoopWindowRanks);
}

// Output samples per pass of the windows' running values into the decoded run.
constexpr uint32_t WindowPassSamples = 512;

// Counts the thresholds a fraction has reached, window after window: with SSE2 all
// sixteen at once, the fraction and thresholds as words with their top bits flipped so
// that a signed comparison orders them as unsigned numbers.
#if defined(__SSE2__)
class ThresholdCounter {
  public:
    ThresholdCounter(const LoopWindowTable& table, uint32_t fraction, uint32_t advance) {
        std::array<int16_t, LoopWindowSamples> below;  // f reaches t when f > t - 1
        for (uint32_t k = 0; k < LoopWindowSamples; ++k)
            below[k] = static_cast<int16_t>((table.Thresholds[k] - 1) ^ 0x8000);
        Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below.data()));
        High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below.data() + 8));
        Fraction = _mm_set1_epi16(static_cast<short>(fraction ^ 0x8000));
        Step = _mm_set1_epi16(static_cast<short>(advance));
    }
    // The count for the present fraction.
    uint32_t Count() const {
        const __m128i reached =
            _mm_packs_epi16(_mm_cmpgt_epi16(Fraction, Low), _mm_cmpgt_epi16(Fraction, High));
        const __m128i sums = _mm_sad_epu8(_mm_and_si128(reached, _mm_set1_epi8(1)),
                                          _mm_setzero_si128());
        return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
    // Adding the advance to the words wraps it modulo 65536, as the fraction does.
    void Advance() { Fraction = _mm_add_epi16(Fraction, Step); }

  private:
    __m128i Low, High, Fraction, Step;
};
#else
class ThresholdCounter {
  public:
    ThresholdCounter(const LoopWindowTable& table, uint32_t fraction, uint32_t advance)
        : Thresholds(table.Thresholds), Fraction(fraction), Step(advance) {}
    uint32_t Count() const {
        uint32_t count = 0;
        for (const uint32_t t : Thresholds) count += Fraction >= t ? 1 : 0;
        return count;
    }
    void Advance() { Fraction = (Fraction + Step) & 0xFFFF; }

  private:
    std::array<uint32_t, LoopWindowSamples> Thresholds;
    uint32_t Fraction, Step;
};
#endif

// The same as StepShortLoop from position p, sixteen output samples at a time through the
// voice's loop window table: the windows' running values go into a run of their own,
// which is mixed at step 1.0. The first output sample, which does not wrap, puts the
// loop in a window state; a last part window is followed to its end by the wrap rule,
// on the positions alone.
LoopEnd WindowShortLoop(const SampleView& sample, LoopWindowTable& table, uint32_t step,
                        uint8_t volume, uint8_t offset, int16_t* mix, uint32_t count, uint32_t p) {
    ReadyLoopWindows(table, sample, step);
    const uint32_t first = sample.LoopStart;
    const uint32_t loop = sample.Length - 1u - first;
    const uint8_t* loopValues = sample.RunningValues + first + 1;
    const int16_t* gain = WideContributionTable[volume].data() + offset;
    mix[0] = static_cast<int16_t>(mix[0] + gain[sample.RunningValues[(p >> 16) + 1]]);
    ++mix;
    --count;
    const uint32_t code = (p >> 16) - first;
    uint32_t entry = StateOf({code, code}, loop) * LoopWindowRanks;
    uint32_t fraction = p & 0xFFFF;
    const uint32_t advance = LoopWindowSamples * step & 0xFFFF;
    ThresholdCounter reached(table, fraction, advance);
    std::array<uint8_t, WindowPassSamples> values;
    uint32_t part = 0;  // output samples of a last window cut short
    while (count > 0) {
        const uint32_t n = std::min(count, WindowPassSamples);
        for (uint32_t w = 0; w < n; w += LoopWindowSamples) {
            const uint32_t at = entry + reached.Count();
            if (table.Next[at] == LoopWindowTable::NotMade)
                MakeLoopWindow(table, sample, step, at, fraction);
            std::copy_n(table.Windows.data() + size_t{at} * LoopWindowSamples, LoopWindowSamples,
                        values.data() + w);
            if (w + LoopWindowSamples > n) {
                part = n - w;
                break;
            }
            entry = table.Next[at];
            fraction = (fraction + advance) & 0xFFFF;
            reached.Advance();
        }
        AddValueRun(mix, n, values.data(), offset, volume);
        mix += n;
        count -= n;
    }
    WindowState s = StateAt(entry / LoopWindowRanks, loop);
    uint32_t taken = s.Code << 16 | fraction;  // from the loop start
    const uint32_t wrapAt = loop << 16;
    for (uint32_t j = 0; j < part; ++j) {
        uint32_t at = taken + step;
        if (at >= wrapAt) {
            at &= 0xFFFF;
        } else {
            s.Held = at >> 16;
        }
        taken = at;
    }
    LoopEnd end;
    end.Position = (first << 16) + taken + step;
    end.LastCode = first + (taken >> 16);
    end.LastContribution = gain[loopValues[s.Held]];
    return end;
}

// Plays count output samples of a loop from position p inside it, after its start, with
// the decoder at the steady cursor, as runs of the running values that each end where
// the loop wraps: the run to the next wrap, then for every wrap the output samples that
// hold (the wrapping one, and at steps below 1.0 those still at the loop start) and the
// run to the next. Above step 1.0 a wrap's run takes one of two lengths, which its
// fraction decides, so there is no division per wrap.
LoopEnd RunLoop(const SampleView& sample, uint32_t step, uint8_t volume, uint8_t offset,
                int16_t* mix, uint32_t count, uint32_t p) {
    const uint32_t start = sample.LoopStart;
    const uint32_t last = sample.Length - 1u;
    const uint8_t* values = sample.RunningValues + 1;
    const uint32_t readable = Readable(sample) - 1;
    const int16_t* gain = WideContributionTable[volume].data() + offset;
    uint32_t n = SamplesBelowUpTo(count, p, step, last);
    p = AddDecodedRun(mix, n, p, step, values, readable, offset, volume);
    uint32_t q = (p - step) >> 16;
    int16_t contribution = gain[values[q]];
    mix += n;
    count -= n;
    if (count == 0) return {p, q, contribution};  // and so with step 0
    // Output samples from a wrap at fraction f to the next: ceil((span - f) / step),
    // which above step 1.0 (more than any fraction) is whole or one less.
    const uint64_t span = uint64_t{last - start} << 16;
    const auto whole = static_cast<uint32_t>((span + step - 1) / step);
    const uint64_t lessFrom = span - uint64_t{whole - 1} * step;
    while (count > 0) {
        p = start << 16 | (p & 0xFFFF);
        q = start;
        uint32_t segment;
        uint32_t held;
        if (step > StepOne) {
            segment = whole - ((p & 0xFFFF) >= lessFrom ? 1 : 0);
            held = 1;
        } else {
            segment = SamplesBelow(p, step, last);
            held = SamplesBelow(p, step, start + 1);
        }
        held = std::min(held, count);
        AddHeld(mix, held, contribution);
        p += held * step;
        mix += held;
        count -= held;
        n = std::min(segment - held, count);
        if (n == 0) continue;
        p = AddDecodedRun(mix, n, p, step, values, readable, offset, volume);
        q = (p - step) >> 16;
        contribution = gain[values[q]];
        mix += n;
        count -= n;
    }
    return {p, q, contribution};
}

// How a loop goes on from a position inside it, after its start, with the decoder at the
// steady cursor: through the unrolled copy at steps up to 1.0, through the loop windows
// (or sample by sample, for a few samples or without windows) above; a loop too long for
// either, as runs from wrap to wrap.
enum class LoopForm : uint8_t { Runs, Copy, Windows, Steps };

LoopForm LoopFormFor(const SampleView& sample, uint32_t step, uint32_t count) {
    if (step <= StepOne) return HasUnrolledLoop(sample.Length, sample.LoopStart) ? LoopForm::Copy : LoopForm::Runs;
    if (!HasShortLoop(sample.Length, sample.LoopStart)) return LoopForm::Runs;
    return sample.LoopWindows != nullptr && count > LoopWindowSamples ? LoopForm::Windows
                                                                      : LoopForm::Steps;
}

LoopEnd PlayLoop(LoopForm form, const SampleView& sample, uint32_t step, uint8_t volume,
                 uint8_t offset, int16_t* mix, uint32_t count, uint32_t p) {
    switch (form) {
        case LoopForm::Copy:
            return PlayShortLoop(sample, step, volume, offset, mix, count, p);
        case LoopForm::Windows:
            return WindowShortLoop(sample, *sample.LoopWindows, step, volume, offset, mix, count, p);
        case LoopForm::Steps:
            return StepShortLoop(sample, step, volume, offset, mix, count, p, p, p >> 16);
        case LoopForm::Runs:
            break;
    }
    return RunLoop(sample, step, volume, offset, mix, count, p);
}

// Runs of the sample's running values, each ending where the loop wraps; the output
// samples that take no new code (those at a wrap, and at steps below 1.0 those before
// the next code) hold the last contribution. Once the decoder stands at the loop's
// steady cursor, the loop goes on in the form chosen for it.
void LoopedByTable(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                   int16_t* mix, uint32_t count, TableCursor cursor) {
    const int16_t* gain = WideContributionTable[volume].data();
    const uint32_t last = sample.Length - 1u;
    const uint32_t start = sample.LoopStart;
    const uint32_t readable = Readable(sample);
    const auto steadyOffset = static_cast<uint8_t>(sample.LoopValue - sample.RunningValues[start]);
    uint32_t p = voice.PlayPosition;
    uint32_t q = voice.DecoderPosition;
    int16_t contribution = voice.LastContribution;
    bool decoded = false;  // the decoder fields are to be rewritten from the cursor

    while (count > 0) {
        if ((p >> 16) >= last) {
            p = start << 16 | (p & 0xFFFF);
            q = start;
            cursor = {1, steadyOffset};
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
        const uint32_t segment = SamplesBelowUpTo(count, p, step, last);
        const uint32_t held = SamplesBelowUpTo(segment, p, step, q + 1);
        AddHeld(mix, held, contribution);
        p += held * step;
        mix += held;
        count -= held;
        const uint32_t fresh = segment - held;
        if (fresh == 0) continue;
        if (cursor.Shift == 1 && cursor.Offset == steadyOffset && (p >> 16) > start) {
            const LoopEnd end = PlayLoop(LoopFormFor(sample, step, count), sample, step, volume,
                                         steadyOffset, mix, count, p);
            p = end.Position;
            q = end.LastCode;
            contribution = end.LastContribution;
            decoded = true;
            break;
        }
        const uint8_t* values = sample.RunningValues + cursor.Shift;
        p = AddDecodedRun(mix, fresh, p, step, values, readable - cursor.Shift, cursor.Offset,
                          volume);
        q = (p - step) >> 16;
        contribution = gain[values[q] + cursor.Offset];
        decoded = true;
        mix += fresh;
        count -= fresh;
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

void OneShotByTable(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                    int16_t* mix, uint32_t n, TableCursor cursor) {
    uint32_t p = voice.PlayPosition;
    int16_t contribution = voice.LastContribution;
    // The position never passes Length << 16 here, so p + step cannot wrap.
    const uint32_t held = SamplesBelowUpTo(n, p + step, step, (p >> 16) + 1);
    AddHeld(mix, held, contribution);
    p += held * step;
    const uint32_t fresh = n - held;
    const uint8_t* values = sample.RunningValues + cursor.Shift;
    if (fresh > 0) {
        p = AddDecodedRun(mix + held, fresh, p + step, step, values,
                          Readable(sample) - cursor.Shift, cursor.Offset, volume) -
            step;
        contribution = WideContributionTable[volume][values[p >> 16] + cursor.Offset];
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
    volume = static_cast<uint8_t>(std::min<unsigned>(volume, VolumeLevels - 1));
    const int16_t* gain = ContributionTable[volume].data();
    TableCursor cursor;
    if (LoopedFitsTable(voice, sample, cursor)) {
        LoopedByTable(voice, sample, step, volume, mix, count, cursor);
    } else {
        LoopedByCode(voice, sample, step, gain, mix, count);
    }
}

uint32_t OneShotSamplesLeft(uint32_t playPosition, uint32_t length, uint32_t step, uint32_t upTo) {
    const uint32_t position = playPosition >> 16;
    if (position >= length || step == 0) return OneShotPlaysOn;
    const uint32_t room = (length - 1 - position) << 16;
    return uint64_t{upTo} * step <= room ? upTo : room / step;
}

bool MixOneShotVoice(VoiceState& voice, const SampleView& sample, uint32_t step, uint8_t volume,
                     int16_t* mix, uint32_t count) {
    // More than this run needs is all that matters when the sample goes on past it.
    const uint32_t remaining =
        OneShotSamplesLeft(voice.PlayPosition, sample.Length, step, count + 1);
    if (remaining == OneShotPlaysOn) return false;
    if (remaining == 0) return true;
    const bool ends = remaining <= count;
    const uint32_t n = ends ? remaining : count;
    if (n == 0) return false;

    volume = static_cast<uint8_t>(std::min<unsigned>(volume, VolumeLevels - 1));
    const int16_t* gain = ContributionTable[volume].data();
    TableCursor cursor;
    if (OneShotFitsTable(voice, sample, cursor)) {
        OneShotByTable(voice, sample, step, volume, mix, n, cursor);
    } else {
        OneShotByCode(voice, sample, step, gain, mix, n);
    }
    return ends;
}

}  // namespace vyx
