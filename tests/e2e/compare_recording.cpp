// Compares a recording of the player's sound with the sound it was meant to be: both
// raw 16-bit signed little-endian mono files at the same rate. The recording may start
// early and end late; the reference is found in it by cross-correlation (through an
// FFT, since the signals are several seconds long).
//
// A sound server under load may drop a few milliseconds now and then, which shifts the
// rest of the recording. So after the whole reference has been placed, it is compared
// in segments of a quarter second, each aligned again within 33 ms of where the one
// before it was found; the result is the mean of the segments' Pearson correlations, weighted by the
// reference's energy in each (silent segments say nothing).
//
// Correlation is blind to level and to a constant offset, so over the same aligned
// segments the recording is also fitted as gain * reference + offset (least squares):
// the gain must be within MAX_GAIN_DB of unity (and positive: the same polarity), and
// the offset within MAX_OFFSET of zero, in 16-bit sample units.
//
// Music holds stretches that match themselves upside down a little way on, so the
// whole reference is placed where it matches best with either sign, and the segments
// then look only for that sign: a recording with its polarity inverted is found where
// it lies and fails on its gain, instead of being matched, worse, somewhere else.
//
// Usage: vyx_compare_recording REFERENCE.raw RECORDING.raw MIN_CORRELATION [RATE_HZ
//        [MAX_GAIN_DB [MAX_OFFSET]]]
// Prints the lags, the correlations, the gain and the offset; exit code 0 when all hold,
// 1 when one does not, 2 on bad input.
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

// The lag in [from, to] at which `part` best matches `recording` with the sign `sign`
// (+1 or -1), or with either sign when `sign` is 0.
size_t BestLag(const std::vector<double>& recording, const double* part, size_t length, size_t from,
               size_t to, double sign) {
    to = std::min(to, recording.size() - length);
    if (from > to) return to;
    const size_t span = to - from + length;
    size_t n = 1;
    while (n < span + length) n <<= 1;
    std::vector<Complex> a(n), b(n);
    for (size_t i = 0; i < span; ++i) a[i] = recording[from + i];
    for (size_t i = 0; i < length; ++i) b[i] = part[i];
    Fft(a, false);
    Fft(b, false);
    for (size_t i = 0; i < n; ++i) a[i] *= std::conj(b[i]);
    Fft(a, true);
    const auto match = [&](size_t lag) {
        return sign == 0 ? std::fabs(a[lag].real()) : sign * a[lag].real();
    };
    size_t best = 0;
    for (size_t lag = 1; lag <= to - from; ++lag)
        if (match(lag) > match(best)) best = lag;
    return from + best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 7) {
        std::fprintf(stderr,
                     "usage: %s REFERENCE.raw RECORDING.raw MIN_CORRELATION [RATE_HZ [MAX_GAIN_DB [MAX_OFFSET]]]\n",
                     argv[0]);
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

    const size_t rate = argc > 4 ? size_t(std::atol(argv[4])) : 44100;
    const double max_gain_db = argc > 5 ? std::atof(argv[5]) : 1.0;
    const double max_offset = argc > 6 ? std::atof(argv[6]) : 128.0;
    const size_t whole =
        BestLag(recording, reference.data(), reference.size(), 0, recording.size(), 0);
    const double whole_r = Pearson(reference.data(), recording.data() + whole, reference.size());
    const double sign = whole_r < 0 ? -1 : 1;
    std::printf("whole reference at lag %zu samples, correlation %.4f%s\n", whole, whole_r,
                sign < 0 ? " (polarity inverted)" : "");

    const size_t segment = rate / 4, slack = rate / 30;
    double weighted = 0, energy = 0;
    // Sums for the least-squares fit recording = gain * reference + offset.
    double n = 0, sum_ref = 0, sum_rec = 0, sum_ref_ref = 0, sum_ref_rec = 0;
    int64_t shift = 0;  // how far the recording has slipped since the whole placement
    for (size_t start = 0; start + segment <= reference.size(); start += segment) {
        const int64_t expected = int64_t(whole + start) + shift;
        const size_t from = size_t(std::max<int64_t>(0, expected - int64_t(slack)));
        // The music repeats itself, so a match found elsewhere is taken only when it
        // fits better than the place where the segment should be.
        const size_t found = BestLag(recording, reference.data() + start, segment, from,
                                     size_t(expected) + slack, sign);
        const size_t kept = std::min(size_t(expected), recording.size() - segment);
        const double rKept = Pearson(reference.data() + start, recording.data() + kept, segment);
        const double rFound = Pearson(reference.data() + start, recording.data() + found, segment);
        const size_t lag = sign * rFound > sign * rKept ? found : kept;
        shift = int64_t(lag) - int64_t(whole + start);
        const double r = lag == found ? rFound : rKept;
        double e = 0;
        for (size_t i = start; i < start + segment; ++i) e += reference[i] * reference[i];
        weighted += r * e;
        energy += e;
        for (size_t i = 0; i < segment; ++i) {
            const double a = reference[start + i], b = recording[lag + i];
            n += 1;
            sum_ref += a;
            sum_rec += b;
            sum_ref_ref += a * a;
            sum_ref_rec += a * b;
        }
        std::printf("  segment at %5.2f s: slipped %+5lld samples, correlation %.4f\n",
                    double(start) / double(rate), static_cast<long long>(shift), r);
    }
    const double r = energy > 0 ? weighted / energy : 0.0;
    std::printf("weighted correlation %.4f (wanted %.2f)\n", r, wanted);
    const double variance = n > 0 ? sum_ref_ref - sum_ref * sum_ref / n : 0.0;
    const double gain = variance > 0 ? (sum_ref_rec - sum_ref * sum_rec / n) / variance : 0.0;
    const double offset = n > 0 ? (sum_rec - gain * sum_ref) / n : 0.0;
    const double gain_db = gain > 0 ? 20 * std::log10(gain) : -INFINITY;
    std::printf("gain %.3f (%+.2f dB, wanted within %.2f dB), offset %+.1f (wanted within %.0f)\n", gain,
                gain_db, max_gain_db, offset, max_offset);
    const bool level_right = gain > 0 && std::fabs(gain_db) <= max_gain_db && std::fabs(offset) <= max_offset;
    return r >= wanted && level_right ? 0 : 1;
}
