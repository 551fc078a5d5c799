// Short-time power spectra of a mono sound, and the maps from FFT bins to mel bands and
// pitch classes that the similarity figures are made of. Private to the comparison.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyx::spectra {

// Power spectra of Hann-windowed frames of `window` samples. One instance per thread.
class FramePower {
  public:
    FramePower(uint32_t rateHz, size_t window);
    ~FramePower();
    FramePower(const FramePower&) = delete;
    FramePower& operator=(const FramePower&) = delete;

    // The power of bins 0 to window/2 for the frame that starts at sample `start`;
    // samples before 0 or past the end read as silence.
    const std::vector<double>& Power(const std::vector<float>& samples, long long start);
    double BinHz(size_t bin) const { return double(bin) * RateHz / Window; }
    size_t BinCount() const { return Window / 2 + 1; }

  private:
    uint32_t RateHz;
    size_t Window;
    std::vector<double> Hann;
    std::vector<double> Result;
    double* In = nullptr;
    fftw_complex* Out = nullptr;
    fftw_plan Plan = nullptr;
};

// Triangular mel bands between lowHz and highHz over the bins of a FramePower.
class MelBands {
  public:
    MelBands(const FramePower& power, int bandCount, double lowHz, double highHz);
    // Writes the Count() band powers, each bin's power shared between its two bands.
    void Apply(const std::vector<double>& power, double* bands) const;
    int Count() const { return BandCount; }

  private:
    int BandCount;
    // Bin k rises into band RisingBand[k] with RisingWeight[k] and falls out of the band
    // below it with the rest; -1 for bins outside the bands.
    std::vector<int> RisingBand;
    std::vector<double> RisingWeight;
    size_t FirstBin = 0, EndBin = 0;  // the bins inside the bands
};

// Pitch classes (C = 0) of the bins between lowHz and highHz.
class PitchClasses {
  public:
    PitchClasses(const FramePower& power, double lowHz, double highHz);
    // Writes the 12 class powers, each the sum of its bins' powers.
    void Apply(const std::vector<double>& power, double* classes) const;

  private:
    std::vector<int> ClassOfBin;      // -1 outside the range
    size_t FirstBin = 0, EndBin = 0;  // the bins inside the range
};

}  // namespace vyx::spectra
