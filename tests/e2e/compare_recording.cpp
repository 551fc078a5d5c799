// Compares a recording of the player's sound with the sound it was meant to be: both
// raw 16-bit signed little-endian mono files at the same rate. The recording may start
// early and end late; the reference is found in it by cross-correlation (through an
// FFT, since the signals are several seconds long), and the Pearson correlation of the
// reference with the aligned part of the recording decides.
//
// Usage: vyx_compare_recording REFERENCE.raw RECORDING.raw MIN_CORRELATION
// Prints the lag and the correlation; exit code 0 when the correlation is at least
// MIN_CORRELATION, 1 when it is lower, 2 on bad input.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Complex = std::complex<double>;

std::vector<double> ReadSamples(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]), hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    }
    return samples;
}

// In-place iterative radix-2 FFT; the size must be a power of two.
void Fft(std::vector<Complex>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * M_PI / double(length) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            Complex w(1);
            for (size_t k = 0; k < length / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse)
        for (Complex& x : a) x /= double(n);
}

double Pearson(const double* a, const double* b, size_t n) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s REFERENCE.raw RECORDING.raw MIN_CORRELATION\n", argv[0]);
        return 2;
    }
    const std::vector<double> reference = ReadSamples(argv[1]);
    const std::vector<double> recording = ReadSamples(argv[2]);
    const double wanted = std::atof(argv[3]);
    if (reference.empty() || recording.size() < reference.size()) {
        std::fprintf(stderr, "reference %zu samples, recording %zu: nothing to compare\n",
                     reference.size(), recording.size());
        return 2;
    }

    // Correlation at every lag of the reference inside the recording.
    size_t n = 1;
    while (n < recording.size() + reference.size()) n <<= 1;
    std::vector<Complex> a(n), b(n);
    for (size_t i = 0; i < recording.size(); ++i) a[i] = recording[i];
    for (size_t i = 0; i < reference.size(); ++i) b[i] = reference[i];
    Fft(a, false);
    Fft(b, false);
    for (size_t i = 0; i < n; ++i) a[i] *= std::conj(b[i]);
    Fft(a, true);
    const size_t lags = recording.size() - reference.size() + 1;
    size_t best = 0;
    for (size_t lag = 1; lag < lags; ++lag)
        if (a[lag].real() > a[best].real()) best = lag;

    const double r = Pearson(reference.data(), recording.data() + best, reference.size());
    std::printf("lag %zu samples, correlation %.4f (wanted %.2f)\n", best, r, wanted);
    return r >= wanted ? 0 : 1;
}
