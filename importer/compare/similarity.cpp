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
#include <optional>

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
constexpr double OnsetRiseCap = 2.0;  // 20 dB in a band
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
constexpr double StretchSeconds = AlignmentStretchSeconds;
constexpr double DriftReachSeconds = 0.1;
constexpr size_t HeadStretches = 3;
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
// The pitch offset: long-term spectra from long windows (1.3 Hz bins), on a grid of one
// cent between these frequencies, with the spectral envelope (a moving average this
// many cents either side) taken out so that the partials' lines are what lines up.
// Offsets up to PitchReachCents either way are looked for: further, the notes of the
// scale line up with their neighbours.
constexpr double PitchWindowSeconds = 0.75;
constexpr double PitchLowHz = 80.0;
constexpr double PitchHighHz = 6000.0;
constexpr int PitchEnvelopeCents = 100;
constexpr int PitchReachCents = 80;
// The tempo: the onsets' offset is measured around a point every TempoPointSeconds,
// each from a window of TempoWindowSeconds, within TempoReachSeconds of the followed
// alignment; points whose onsets correlate less than TempoAgreement are left out. The
// slope of the offsets is the median of the slopes between points at least a third of
// the measured span apart.
constexpr double TempoPointSeconds = 1.0;
constexpr double TempoWindowSeconds = 3.0;
constexpr double TempoReachSeconds = 0.05;
constexpr double TempoAgreement = 0.3;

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
    // Before the sound there is silence: a note on its first sample is an onset at the
    // first step, as it is where the other side starts after a moment of silence. A rise
    // counts up to OnsetRiseCap, so that notes out of silence do not outweigh the rest.
    const double silence = std::log10(floor);
    std::vector<double> flux(steps, 0.0);
    for (size_t i = 0; i < steps; ++i) {
        double rise = 0.0;
        for (int b = 0; b < OnsetBandCount; ++b) {
            const double before = i > 0 ? all[(i - 1) * OnsetBandCount + b] : silence;
            rise += std::clamp(all[i * OnsetBandCount + b] - before, 0.0, OnsetRiseCap);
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

// The mean of the three figures over the frames that start in each second.
std::vector<double> PerSecond(const std::vector<double>& starts,
                              const std::vector<double>& spectrum,
                              const std::vector<double>& chroma,
                              const std::vector<double>& loudnessA,
                              const std::vector<double>& loudnessB) {
    std::vector<double> seconds;
    size_t first = 0;
    while (first < starts.size()) {
        const double second = std::floor(starts[first]);
        size_t end = first;
        double sumSpectrum = 0.0, sumChroma = 0.0;
        size_t active = 0;
        for (; end < starts.size() && starts[end] < second + 1.0; ++end) {
            if (spectrum[end] < 0.0) continue;
            sumSpectrum += spectrum[end];
            sumChroma += chroma[end];
            ++active;
        }
        seconds.resize(static_cast<size_t>(second), 1.0);
        if (active == 0) {
            seconds.push_back(1.0);
        } else {
            const std::vector<double> a(loudnessA.begin() + first, loudnessA.begin() + end);
            const std::vector<double> b(loudnessB.begin() + first, loudnessB.begin() + end);
            seconds.push_back((sumSpectrum / active + sumChroma / active + Correlation(a, b)) /
                              3.0);
        }
        first = end;
    }
    return seconds;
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
    // Two silent sounds sound alike; one silent beside one that is not, not at all.
    if (loudestA <= 0.0 && loudestB <= 0.0) {
        result.Spectrum = result.Chroma = result.Loudness = result.Mean = 1.0;
        return result;
    }
    if (loudestA <= 0.0 || loudestB <= 0.0) return result;
    const double bandFloorA = *std::max_element(a.Mel.begin(), a.Mel.end()) * LogFloorRange + 1e-30;
    const double bandFloorB = *std::max_element(b.Mel.begin(), b.Mel.end()) * LogFloorRange + 1e-30;

    double spectrum = 0.0, chroma = 0.0;
    size_t active = 0;
    std::vector<double> loudnessA(frames), loudnessB(frames);
    // Each frame's spectrum and chroma figures, negative for frames silent on both sides.
    std::vector<double> frameSpectrum(frames, -1.0), frameChroma(frames, -1.0);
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
        frameSpectrum[i] = Cosine(logA, logB, MelBandCount);
        frameChroma[i] = Cosine(&a.Chroma[i * 12], &b.Chroma[i * 12], 12);
        spectrum += frameSpectrum[i];
        chroma += frameChroma[i];
    }
    if (active > 0) {
        result.Spectrum = spectrum / active;
        result.Chroma = chroma / active;
    }
    result.Loudness = Correlation(loudnessA, loudnessB);
    result.Mean = (result.Spectrum + result.Chroma + result.Loudness) / 3.0;
    if (stride == 1)
        result.PerSecond = PerSecond(startsA, frameSpectrum, frameChroma, loudnessA, loudnessB);
    return result;
}

// The long-term spectrum of `sound` on the cent grid from PitchLowHz, `steps` long, as
// log power with its envelope removed and standardised.
std::vector<double> LogFrequencySpectrum(const MonoSound& sound, size_t steps) {
    const size_t window = SamplesFor(PitchWindowSeconds, sound.RateHz);
    spectra::FramePower power(sound.RateHz, window);
    std::vector<double> sum(power.BinCount(), 0.0);
    const auto size = static_cast<long long>(sound.Samples.size());
    for (long long start = 0; start < size; start += static_cast<long long>(window / 2)) {
        const std::vector<double>& p = power.Power(sound.Samples, start);
        for (size_t k = 0; k < sum.size(); ++k) sum[k] += p[k];
    }
    std::vector<double> grid(steps);
    for (size_t g = 0; g < steps; ++g) {
        const double bin =
            PitchLowHz * std::exp2(double(g) / 1200.0) * double(window) / sound.RateHz;
        const auto k = std::min(static_cast<size_t>(bin), sum.size() - 2);
        const double f = bin - double(k);
        grid[g] = sum[k] * (1.0 - f) + sum[k + 1] * f;
    }
    const double loudest = *std::max_element(grid.begin(), grid.end());
    if (loudest <= 0.0) return {};
    for (double& v : grid) v = std::log10(v + loudest * LogFloorRange);
    std::vector<double> prefix(steps + 1, 0.0);
    for (size_t g = 0; g < steps; ++g) prefix[g + 1] = prefix[g] + grid[g];
    std::vector<double> lines(steps);
    for (size_t g = 0; g < steps; ++g) {
        const size_t first = g > PitchEnvelopeCents ? g - PitchEnvelopeCents : 0;
        const size_t end = std::min(steps, g + PitchEnvelopeCents + 1);
        lines[g] = grid[g] - (prefix[end] - prefix[first]) / double(end - first);
    }
    Standardise(lines);
    return lines;
}

// Where the two spectra line up best: the candidate's grid moved by this many cents.
double PitchOffsetCents(const MonoSound& reference, const MonoSound& candidate, double highHz) {
    const double top = std::min(PitchHighHz, highHz);
    if (top <= PitchLowHz * 2.0) return 0.0;
    const auto steps = static_cast<size_t>(1200.0 * std::log2(top / PitchLowHz));
    const std::vector<double> a = LogFrequencySpectrum(reference, steps);
    const std::vector<double> b = LogFrequencySpectrum(candidate, steps);
    if (a.empty() || b.empty()) return 0.0;
    const long long size = static_cast<long long>(steps);
    std::vector<double> score(2 * PitchReachCents + 1);
    for (long long lag = -PitchReachCents; lag <= PitchReachCents; ++lag) {
        double sum = 0.0;
        const long long first = std::max(0LL, -lag), last = std::min(size, size - lag);
        for (long long g = first; g < last; ++g) sum += a[g] * b[g + lag];
        score[lag + PitchReachCents] = sum / double(last - first);
    }
    const auto best =
        static_cast<long long>(std::max_element(score.begin(), score.end()) - score.begin());
    double lag = double(best - PitchReachCents);
    if (best > 0 && best + 1 < static_cast<long long>(score.size())) {
        const double left = score[best - 1], middle = score[best], right = score[best + 1];
        const double curve = left - 2.0 * middle + right;
        if (curve < 0.0) lag += std::clamp(0.5 * (left - right) / curve, -0.5, 0.5);
    }
    return lag;
}

// The median of the slopes between the points (seconds, offset) at least a third of
// their span apart; 0 with fewer than two such points.
std::optional<double> MedianSlope(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return std::nullopt;
    const double span = points.back().first - points.front().first;
    std::vector<double> slopes;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            const double apart = points[j].first - points[i].first;
            if (apart < span / 3.0 || apart <= 0.0) continue;
            slopes.push_back((points[j].second - points[i].second) / apart);
        }
    }
    if (slopes.empty()) return std::nullopt;
    const auto middle = slopes.begin() + static_cast<long>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

// The candidate's offset (seconds) around points of the reference's onsets, each from a
// window of `windowSeconds` in which the candidate is taken to run `slope` seconds a
// second later, within TempoReachSeconds of the followed alignment. Standardised onset
// envelopes at `stepSeconds`, one followed offset per stretch.
std::vector<std::pair<double, double>> OffsetPoints(const std::vector<double>& reference,
                                                    const std::vector<double>& candidate,
                                                    double stepSeconds,
                                                    const std::vector<double>& drift,
                                                    double windowSeconds, double slope) {
    const auto half = static_cast<long long>(windowSeconds / 2 / stepSeconds);
    const auto reach = static_cast<long long>(TempoReachSeconds / stepSeconds);
    const auto every = static_cast<long long>(TempoPointSeconds / stepSeconds);
    const auto sizeA = static_cast<long long>(reference.size());
    const auto sizeB = static_cast<long long>(candidate.size());
    const auto candidateAt = [&](double m) {
        const auto k = static_cast<long long>(std::floor(m));
        if (k < 0 || k + 1 >= sizeB) return 0.0;
        const double f = m - double(k);
        return candidate[k] * (1.0 - f) + candidate[k + 1] * f;
    };
    std::vector<std::pair<double, double>> points;
    for (long long centre = half; centre + half <= sizeA; centre += every) {
        const double seconds = double(centre) * stepSeconds;
        const auto k = static_cast<size_t>(seconds / StretchSeconds);
        const double around = drift[std::min(k, drift.size() - 1)] / stepSeconds;
        double aa = 0.0;
        for (long long n = centre - half; n < centre + half; ++n) aa += reference[n] * reference[n];
        std::vector<double> score;
        for (long long lag = -reach; lag <= reach; ++lag) {
            double ab = 0.0, bb = 0.0;
            for (long long n = centre - half; n < centre + half; ++n) {
                const double v =
                    candidateAt(double(n) + around + double(lag) + slope * double(n - centre));
                ab += reference[n] * v;
                bb += v * v;
            }
            score.push_back(aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0);
        }
        const auto best = std::max_element(score.begin(), score.end()) - score.begin();
        // A peak at the edge of the reach is no peak: the alignment went elsewhere here.
        if (score[best] < TempoAgreement || best == 0 ||
            best + 1 == static_cast<long>(score.size())) {
            continue;
        }
        const double left = score[best - 1], middle = score[best], right = score[best + 1];
        const double curve = left - 2.0 * middle + right;
        double lag = around + double(best - reach);
        if (curve < 0.0) lag += std::clamp(0.5 * (left - right) / curve, -0.5, 0.5);
        points.emplace_back(seconds, lag * stepSeconds);
    }
    return points;
}

struct Timing {
    double TempoRatio = 0.0;
    double DriftSeconds = 0.0;
};

// How far the points' offsets stray from where they start (the median of the first
// three, each taken back to the first along `slope`): the 95th percentile of the
// distances, so that a point lined up a beat away does not count.
double Drift(const std::vector<std::pair<double, double>>& points, double slope) {
    if (points.size() < 2) return 0.0;
    std::vector<double> first;
    for (size_t i = 0; i < std::min<size_t>(3, points.size()); ++i) {
        first.push_back(points[i].second - slope * (points[i].first - points.front().first));
    }
    std::sort(first.begin(), first.end());
    const double start = first[first.size() / 2];
    std::vector<double> away;
    for (const auto& [seconds, offset] : points) away.push_back(std::abs(offset - start));
    std::sort(away.begin(), away.end());
    return away[std::min(away.size() - 1, static_cast<size_t>(0.95 * double(away.size())))];
}

// The candidate's tempo against the reference, and how far it gets out of step, from
// standardised onset envelopes at `stepSeconds` and the followed alignment (one offset
// per stretch): first from short windows, in which a drift smears the onsets little,
// then from long ones that follow the drift found.
Timing MeasureTiming(const std::vector<double>& reference, const std::vector<double>& candidate,
                     double stepSeconds, const std::vector<double>& drift) {
    Timing timing;
    std::vector<std::pair<double, double>> points =
        OffsetPoints(reference, candidate, stepSeconds, drift, TempoPointSeconds, 0.0);
    std::optional<double> slope = MedianSlope(points);
    if (!slope) return timing;
    std::vector<std::pair<double, double>> finer =
        OffsetPoints(reference, candidate, stepSeconds, drift, TempoWindowSeconds, *slope);
    if (const std::optional<double> finerSlope = MedianSlope(finer)) {
        slope = finerSlope;
        points = std::move(finer);
    }
    // The candidate's onsets come later by `slope` seconds a second: it plays slower.
    timing.TempoRatio = *slope > -1.0 ? 1.0 / (1.0 + *slope) : 0.0;
    timing.DriftSeconds = Drift(points, *slope);
    return timing;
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
    // The offsets on offer come from the song's first stretches, where the following
    // starts: a candidate that drifts lines up there at another offset than on the whole.
    const auto head = static_cast<size_t>(HeadStretches * StretchSeconds / step);
    const auto headReach = static_cast<size_t>(MaxOffsetSeconds / step);
    const std::vector<double> headA(onsetsA.begin(),
                                    onsetsA.begin() + std::min(head, onsetsA.size()));
    const std::vector<double> headB(onsetsB.begin(),
                                    onsetsB.begin() + std::min(head + headReach, onsetsB.size()));
    for (double trial : CandidateOffsets(headA, headB, step)) {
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
    result.PitchCents = PitchOffsetCents(reference, candidate, highHz);
    const Timing timing = MeasureTiming(onsetsA, onsetsB, step, drift);
    result.TempoRatio = timing.TempoRatio;
    result.DriftSeconds = timing.DriftSeconds;
    result.StretchOffsets = std::move(drift);
    result.DurationRatio =
        reference.Seconds() > 0.0 ? candidate.Seconds() / reference.Seconds() : 0.0;
    return result;
}

std::string FormatSimilarity(const Similarity& similarity) {
    char line[192];
    std::snprintf(line, sizeof line,
                  "similarity %.3f (spectrum %.3f, chroma %.3f, loudness %.3f), pitch %+.1f cents, "
                  "tempo %.4f, duration %.3f, drift %.0f ms",
                  similarity.Mean, similarity.Spectrum, similarity.Chroma, similarity.Loudness,
                  similarity.PitchCents, similarity.TempoRatio, similarity.DurationRatio,
                  1000.0 * similarity.DriftSeconds);
    return line;
}

}  // namespace vyx
