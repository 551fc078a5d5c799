// The similarity figures. Both sounds are cut into frames of the same duration (1024
// samples at 44100 Hz, 23.2 ms), so sounds of different rates meet frame for frame and
// bin for bin in hertz; each frame is analysed through a window of four frames for
// enough pitch resolution at low notes. The candidate is shifted by the offset that best
// lines up the two onset envelopes (spectral flux at a quarter-frame step), found again
// for every few seconds within a little of the last, so a drift stays lined up.
// Every figure is independent of the sounds' gain: floors and silence thresholds are
// taken relative to each sound's own loudest frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "importer/compare/compare.h"
#include "importer/compare/spectra.h"

namespace vyx {
namespace {

constexpr double FrameSeconds = 1024.0 / 44100.0;
constexpr int WindowFrames = 4;
constexpr int OnsetStepsPerFrame = 4;
constexpr int MelBandCount = 40;
constexpr double MelLowHz = 40.0;
constexpr double MelHighHz = 8000.0;
constexpr int OnsetBandCount = 24;
constexpr double OnsetLowHz = 100.0;
constexpr double ChromaLowHz = 65.0;  // C2
constexpr double ChromaHighHz = 4200.0;
constexpr double NyquistShare = 0.45;  // bands stay below this share of the lower rate
// The largest offset looked for; further offsets are taken as less likely, so a
// periodic beat does not pull the alignment a bar away.
constexpr double MaxOffsetSeconds = 1.5;
constexpr double OffsetPreference = 0.3;
constexpr size_t OffsetCandidates = 4;
// The offsets offered are told apart on every this many frames.
constexpr size_t TrialStride = 4;
// The offset is found again for every stretch of this length, within this reach of the
// stretch before, so a candidate that drifts (plays a fraction of a percent faster or
// slower) stays lined up.
constexpr double StretchSeconds = 4.0;
constexpr double DriftReachSeconds = 0.1;
// Frames more than this far below a sound's loudest frame count as silent for it.
constexpr double ActivePowerRange = 1e-5;  // 50 dB
// Loudness follows power to this exponent (Stevens' law: about 0.3 for loudness against
// sound power), so a change counts as much as it is heard; a decibel scale would give
// the wobbles of near-silent passages the weight of whole phrases.
constexpr double LoudnessExponent = 0.3;
// Loudness envelopes whose standard deviation is below this share of their mean (about
// 1 dB) are steady.
constexpr double SteadyLoudness = 0.03;
// Log floors: the quietest levels the figures tell apart.
constexpr double LogFloorRange = 1e-7;  // 70 dB

long long SampleAt(double seconds, uint32_t rateHz) {
    return std::llround(seconds * rateHz);
}

size_t SamplesFor(double seconds, uint32_t rateHz) {
    return static_cast<size_t>(std::max<long long>(2, SampleAt(seconds, rateHz)));
}

struct Features {
    size_t Frames = 0;
    std::vector<double> Mel;     // Frames x MelBandCount band powers
    std::vector<double> Chroma;  // Frames x 12 class powers
    std::vector<double> Power;   // each frame's total power
};

// The frames of `sound` that start at `starts` (seconds), each analysed through a window
// centred on its span.
Features Analyse(const MonoSound& sound, const std::vector<double>& starts, double highHz) {
    const size_t window = SamplesFor(FrameSeconds * WindowFrames, sound.RateHz);
    spectra::FramePower power(sound.RateHz, window);
    const spectra::MelBands mel(power, MelBandCount, MelLowHz, highHz);
    const spectra::PitchClasses classes(power, ChromaLowHz, std::min(ChromaHighHz, highHz));
    Features result;
    result.Frames = starts.size();
    result.Mel.resize(result.Frames * MelBandCount);
    result.Chroma.resize(result.Frames * 12);
    result.Power.resize(result.Frames);
    for (size_t k = 0; k < result.Frames; ++k) {
        const double centre = starts[k] + 0.5 * FrameSeconds;
        const auto& p = power.Power(
            sound.Samples, SampleAt(centre, sound.RateHz) - static_cast<long long>(window / 2));
        mel.Apply(p, &result.Mel[k * MelBandCount]);
        classes.Apply(p, &result.Chroma[k * 12]);
        result.Power[k] = std::accumulate(p.begin(), p.end(), 0.0);
    }
    return result;
}

// Spectral flux of log mel bands, one value per step of `stepSeconds` over the sound.
std::vector<double> OnsetEnvelope(const MonoSound& sound, double stepSeconds, double highHz) {
    const size_t window = SamplesFor(FrameSeconds, sound.RateHz);
    spectra::FramePower power(sound.RateHz, window);
    const spectra::MelBands mel(power, OnsetBandCount, OnsetLowHz, highHz);
    const size_t steps = static_cast<size_t>(sound.Seconds() / stepSeconds);
    std::vector<double> all(steps * OnsetBandCount);
    for (size_t i = 0; i < steps; ++i) {
        const double centre = (double(i) + 0.5) * stepSeconds;
        mel.Apply(power.Power(sound.Samples,
                              SampleAt(centre, sound.RateHz) - static_cast<long long>(window / 2)),
                  &all[i * OnsetBandCount]);
    }
    const double loudest = all.empty() ? 0.0 : *std::max_element(all.begin(), all.end());
    const double floor = loudest * LogFloorRange + 1e-30;
    for (double& v : all) v = std::log10(v + floor);
    std::vector<double> flux(steps, 0.0);
    for (size_t i = 1; i < steps; ++i) {
        double rise = 0.0;
        for (int b = 0; b < OnsetBandCount; ++b) {
            rise += std::max(0.0, all[i * OnsetBandCount + b] - all[(i - 1) * OnsetBandCount + b]);
        }
        flux[i] = rise;
    }
    return flux;
}

void Standardise(std::vector<double>& values) {
    if (values.empty()) return;
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
    double square = 0.0;
    for (double& v : values) {
        v -= mean;
        square += v * v;
    }
    const double deviation = std::sqrt(square / values.size());
    if (deviation > 0.0) {
        for (double& v : values) v /= deviation;
    }
}

// Offsets (seconds by which the candidate's onsets come after the reference's) at which
// the onset envelopes line up best, the best first. Music with a steady beat lines up
// almost as well a beat away, so the few best peaks are all offered.
std::vector<double> CandidateOffsets(std::vector<double> reference, std::vector<double> candidate,
                                     double stepSeconds) {
    Standardise(reference);
    Standardise(candidate);
    const long long shorter = static_cast<long long>(std::min(reference.size(), candidate.size()));
    const long long reach =
        std::min<long long>(std::llround(MaxOffsetSeconds / stepSeconds), shorter / 2);
    if (reach <= 0) return {0.0};
    std::vector<double> score(2 * reach + 1);
    for (long long lag = -reach; lag <= reach; ++lag) {
        const long long first = std::max<long long>(0, -lag);
        const long long last = std::min<long long>(reference.size(), candidate.size() - lag);
        double sum = 0.0;
        for (long long n = first; n < last; ++n) sum += reference[n] * candidate[n + lag];
        const double preference = 1.0 - OffsetPreference * double(std::llabs(lag)) / reach;
        score[lag + reach] = sum / double(reference.size()) * preference;
    }
    std::vector<std::pair<double, double>> peaks;  // score, offset
    for (long long i = 0; i < static_cast<long long>(score.size()); ++i) {
        const double left = i > 0 ? score[i - 1] : -1e300;
        const double right = i + 1 < static_cast<long long>(score.size()) ? score[i + 1] : -1e300;
        if (score[i] < left || score[i] < right || (score[i] == left && i > 0)) continue;
        double lag = double(i - reach);
        // A parabola through the peak and its neighbours finds it between steps.
        const double curve = left - 2.0 * score[i] + right;
        if (i > 0 && i + 1 < static_cast<long long>(score.size()) && curve < 0.0) {
            lag += std::clamp(0.5 * (left - right) / curve, -0.5, 0.5);
        }
        peaks.emplace_back(score[i], lag * stepSeconds);
    }
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    std::vector<double> offsets;
    for (const auto& [value, offset] : peaks) {
        if (offsets.size() == OffsetCandidates) break;
        offsets.push_back(offset);
    }
    if (offsets.empty()) offsets.push_back(0.0);
    return offsets;
}

// The candidate's offset for every stretch of the reference, starting from `offset` and
// following it as it drifts (a candidate a little faster or slower than the reference
// comes earlier or later bit by bit): each stretch takes the offset within reach of the
// last one at which the onsets line up best. Onsets are standardised envelopes at
// `stepSeconds`. Returns the offset of each stretch of StretchSeconds from 0 on.
std::vector<double> FollowDrift(const std::vector<double>& reference,
                                const std::vector<double>& candidate, double stepSeconds,
                                double offset) {
    const auto stretch = static_cast<long long>(StretchSeconds / stepSeconds);
    const auto reach = static_cast<long long>(DriftReachSeconds / stepSeconds);
    const auto size = static_cast<long long>(reference.size());
    std::vector<double> offsets;
    double now = offset;
    for (long long first = 0; first < size; first += stretch) {
        const long long last = std::min(size, first + stretch);
        const long long centre = std::llround(now / stepSeconds);
        double best = 0.0;
        long long bestLag = centre;
        for (long long lag = centre - reach; lag <= centre + reach; ++lag) {
            double sum = 0.0;
            for (long long n = std::max(first, -lag); n < last; ++n) {
                if (n + lag >= static_cast<long long>(candidate.size())) break;
                sum += reference[n] * candidate[n + lag];
            }
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        // A stretch without onsets to line up keeps the offset it had.
        if (best > 0.0) now = double(bestLag) * stepSeconds;
        offsets.push_back(now);
    }
    return offsets;
}

double Cosine(const double* a, const double* b, int count) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < count; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = double(a.size());
    if (a.empty()) return 0.0;
    const double meanA = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double meanB = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    // Two steady sounds have no loudness changes to disagree about; their envelopes'
    // small wobbles would only correlate by chance.
    const auto steady = [n](double square, double mean) {
        return square < n * (SteadyLoudness * mean) * (SteadyLoudness * mean);
    };
    if (steady(aa, meanA) && steady(bb, meanB)) return 1.0;
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Mean-removed log band powers of one frame.
void LogSpectrum(const double* bands, double floor, double* out) {
    double mean = 0.0;
    for (int b = 0; b < MelBandCount; ++b) {
        out[b] = std::log10(bands[b] + floor);
        mean += out[b];
    }
    mean /= MelBandCount;
    for (int b = 0; b < MelBandCount; ++b) out[b] -= mean;
}

// The three figures with the candidate moved by `offsets` (one per stretch of
// StretchSeconds; a single one moves it as a whole), from every `stride`th frame.
Similarity Measure(const MonoSound& reference, const MonoSound& candidate,
                   const std::vector<double>& offsets, double highHz, size_t stride) {
    Similarity result;
    result.OffsetSeconds = offsets.front();
    const auto offsetAt = [&offsets](double seconds) {
        const auto k = static_cast<size_t>(std::max(0.0, seconds) / StretchSeconds);
        return offsets[std::min(k, offsets.size() - 1)];
    };
    std::vector<double> startsA, startsB;
    for (double t = std::max(0.0, -offsets.front()); t + FrameSeconds <= reference.Seconds();
         t += FrameSeconds * stride) {
        const double moved = t + offsetAt(t);
        if (moved < 0.0) continue;
        if (moved + FrameSeconds > candidate.Seconds()) break;
        startsA.push_back(t);
        startsB.push_back(moved);
    }
    if (startsA.empty()) return result;
    const Features a = Analyse(reference, startsA, highHz);
    const Features b = Analyse(candidate, startsB, highHz);
    const size_t frames = a.Frames;

    const double loudestA = *std::max_element(a.Power.begin(), a.Power.end());
    const double loudestB = *std::max_element(b.Power.begin(), b.Power.end());
    if (loudestA <= 0.0 || loudestB <= 0.0) return result;
    const double bandFloorA = *std::max_element(a.Mel.begin(), a.Mel.end()) * LogFloorRange + 1e-30;
    const double bandFloorB = *std::max_element(b.Mel.begin(), b.Mel.end()) * LogFloorRange + 1e-30;

    double spectrum = 0.0, chroma = 0.0;
    size_t active = 0;
    std::vector<double> loudnessA(frames), loudnessB(frames);
    double logA[MelBandCount], logB[MelBandCount];
    for (size_t i = 0; i < frames; ++i) {
        loudnessA[i] = std::pow(a.Power[i] / loudestA, LoudnessExponent);
        loudnessB[i] = std::pow(b.Power[i] / loudestB, LoudnessExponent);
        if (a.Power[i] < loudestA * ActivePowerRange && b.Power[i] < loudestB * ActivePowerRange) {
            continue;
        }
        ++active;
        LogSpectrum(&a.Mel[i * MelBandCount], bandFloorA, logA);
        LogSpectrum(&b.Mel[i * MelBandCount], bandFloorB, logB);
        spectrum += Cosine(logA, logB, MelBandCount);
        chroma += Cosine(&a.Chroma[i * 12], &b.Chroma[i * 12], 12);
    }
    if (active > 0) {
        result.Spectrum = spectrum / active;
        result.Chroma = chroma / active;
    }
    result.Loudness = Correlation(loudnessA, loudnessB);
    result.Mean = (result.Spectrum + result.Chroma + result.Loudness) / 3.0;
    return result;
}

}  // namespace

Similarity CompareSounds(const MonoSound& reference, const MonoSound& candidate) {
    if (reference.RateHz == 0 || candidate.RateHz == 0) return {};
    const double highHz =
        std::min(MelHighHz, NyquistShare * std::min(reference.RateHz, candidate.RateHz));
    const double step = FrameSeconds / OnsetStepsPerFrame;
    std::vector<double> onsetsA = OnsetEnvelope(reference, step, highHz);
    std::vector<double> onsetsB = OnsetEnvelope(candidate, step, highHz);
    Standardise(onsetsA);
    Standardise(onsetsB);
    // Each offset the onsets offer is followed through the song; the one whose figures
    // agree best wins.
    double offset = 0.0, best = -1e300;
    std::vector<double> drift;
    for (double trial : CandidateOffsets(onsetsA, onsetsB, step)) {
        std::vector<double> followed = FollowDrift(onsetsA, onsetsB, step, trial);
        if (followed.empty()) followed.push_back(trial);
        const double mean = Measure(reference, candidate, followed, highHz, TrialStride).Mean;
        if (drift.empty() || mean > best) {
            best = mean;
            offset = trial;
            drift = std::move(followed);
        }
    }
    Similarity result = Measure(reference, candidate, drift, highHz, 1);
    result.OffsetSeconds = offset;
    result.DurationRatio =
        reference.Seconds() > 0.0 ? candidate.Seconds() / reference.Seconds() : 0.0;
    return result;
}

std::string FormatSimilarity(const Similarity& similarity) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "similarity %.3f (spectrum %.3f, chroma %.3f, loudness %.3f), duration %.3f",
                  similarity.Mean, similarity.Spectrum, similarity.Chroma, similarity.Loudness,
                  similarity.DurationRatio);
    return line;
}

}  // namespace vyx
