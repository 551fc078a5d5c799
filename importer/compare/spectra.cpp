// Frame spectra with FFTW, and the bin maps for mel bands and pitch classes.
#include "importer/compare/spectra.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vyx::spectra {
namespace {

// FFTW's planner is not thread-safe (executing a plan is); imports compared on several
// threads at once take turns here.
std::mutex& PlannerLock() {
    // Function-local, so the mutex is built on first use, and C++ makes that first construction
    // safe when several threads arrive together.
    static std::mutex lock;
    return lock;
}

double HzToMel(double hz) {
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
double MelToHz(double mel) {
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

}  // namespace

FramePower::FramePower(uint32_t rateHz, size_t window)
    : RateHz(rateHz), Window(window), Hann(window), Result(window / 2 + 1) {
    // Dividing by window rather than window - 1 gives the periodic Hann shape: a window of 4 has
    // weights 0, 0.5, 1, 0.5.
    for (size_t i = 0; i < window; ++i) {
        Hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(window));
    }
    std::lock_guard guard(PlannerLock());
    // The plan is bound to these two buffers, so they are allocated before it and must stay in
    // place until it is destroyed. FFTW_ESTIMATE plans without running trial transforms.
    In = fftw_alloc_real(window);
    Out = fftw_alloc_complex(window / 2 + 1);
    Plan = fftw_plan_dft_r2c_1d(static_cast<int>(window), In, Out, FFTW_ESTIMATE);
}

FramePower::~FramePower() {
    // Destroying a plan counts as planner work too, hence the same lock as in the constructor.
    std::lock_guard guard(PlannerLock());
    fftw_destroy_plan(Plan);
    fftw_free(Out);
    fftw_free(In);
}

// The reference returned is to Result, which the next call overwrites; copy it to keep two frames
// at once.
const std::vector<double>& FramePower::Power(const std::vector<float>& samples, long long start) {
    const long long size = static_cast<long long>(samples.size());
    for (size_t i = 0; i < Window; ++i) {
        const long long at = start + static_cast<long long>(i);
        // Signed positions let a frame start before the sound: with start -3, the first three
        // inputs are 0 and the fourth is samples[0] times its weight.
        In[i] = at >= 0 && at < size ? samples[static_cast<size_t>(at)] * Hann[i] : 0.0;
    }
    fftw_execute(Plan);
    for (size_t k = 0; k < Result.size(); ++k) {
        Result[k] = Out[k][0] * Out[k][0] + Out[k][1] * Out[k][1];
    }
    return Result;
}

MelBands::MelBands(const FramePower& power, int bandCount, double lowHz, double highHz)
    : BandCount(bandCount), RisingBand(power.BinCount(), -1), RisingWeight(power.BinCount()) {
    // bandCount + 2 edges evenly spaced in mel; band b spans edges b to b + 2.
    std::vector<double> edges(bandCount + 2);
    const double low = HzToMel(lowHz), high = HzToMel(highHz);
    for (int e = 0; e < bandCount + 2; ++e) {
        // Dividing by bandCount + 1 puts the last edge on highHz: two bands have four edges, at 0,
        // 1/3, 2/3 and 3/3 of the mel range.
        edges[e] = MelToHz(low + (high - low) * e / (bandCount + 1));
    }
    for (size_t k = 0; k < power.BinCount(); ++k) {
        const double hz = power.BinHz(k);
        // Excluding the top edge is what stops the search below: some edges[j + 1] is above hz, so
        // j never passes bandCount.
        if (hz < edges.front() || hz >= edges.back()) continue;
        int j = 0;
        while (hz >= edges[j + 1]) ++j;
        RisingBand[k] = j;
        // Linear in Hz, not mel: between edges at 100 and 200 Hz, a bin at 125 Hz gives 0.25 to
        // band j and 0.75 to band j - 1.
        RisingWeight[k] = (hz - edges[j]) / (edges[j + 1] - edges[j]);
        // EndBin is at least 1 once a bin is accepted, so 0 means none yet. If none is, Apply's
        // loop is empty and the bands stay 0.
        if (EndBin == 0) FirstBin = k;
        EndBin = k + 1;
    }
}

void MelBands::Apply(const std::vector<double>& power, double* bands) const {
    std::fill(bands, bands + BandCount, 0.0);
    for (size_t k = FirstBin; k < EndBin; ++k) {
        const int j = RisingBand[k];
        if (j < 0) continue;
        // Below the second edge (j = 0) a bin only rises, and above the second to last (j =
        // BandCount) it only falls, so each end has one band to feed.
        if (j < BandCount) bands[j] += RisingWeight[k] * power[k];
        if (j > 0) bands[j - 1] += (1.0 - RisingWeight[k]) * power[k];
    }
}

PitchClasses::PitchClasses(const FramePower& power, double lowHz, double highHz)
    : ClassOfBin(power.BinCount(), -1) {
    for (size_t k = 0; k < power.BinCount(); ++k) {
        const double hz = power.BinHz(k);
        // Bin 0 is at 0 Hz, which has no logarithm; a lowHz above 0 keeps it away from the note
        // formula.
        if (hz < lowHz || hz >= highHz) continue;
        // MIDI note numbers: 69 is A 440 Hz, and note 60 (C) is class 0.
        const long note = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
        // In C++ the remainder of a negative note is negative; adding 12 brings it back into
        // range: note -1 gives 11 (B), and 69 gives 9 (A).
        ClassOfBin[k] = static_cast<int>(((note % 12) + 12) % 12);
        if (EndBin == 0) FirstBin = k;
        EndBin = k + 1;
    }
}

void PitchClasses::Apply(const std::vector<double>& power, double* classes) const {
    std::fill(classes, classes + 12, 0.0);
    for (size_t k = FirstBin; k < EndBin; ++k) {
        if (ClassOfBin[k] >= 0) classes[ClassOfBin[k]] += power[k];
    }
}

}  // namespace vyx::spectra
