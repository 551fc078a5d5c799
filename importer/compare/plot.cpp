// The comparison's picture: two spectrograms on a log-frequency axis (50 Hz at the
// bottom to the top frequency both sounds hold), each in decibels below its own loudest
// point, and a strip of bars, one per second, for the similarity: green from 0.97, yellow
// from 0.90, red below, with lines at those two marks. A tick every ten seconds on the
// strip's top edge gives the time.
#include "importer/compare/plot.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "importer/compare/spectra.h"
#include "platform/host_video/snapshot.h"

namespace vyx {
namespace {

constexpr int SpectrogramHeight = 192;
constexpr int StripHeight = 96;
constexpr int Gap = 4;
constexpr int MaxWidth = 1600;
constexpr int MinWidth = 400;
// Songs of 10 to 40 s get exactly this many columns a second. Shorter ones are stretched to
// MinWidth and longer ones squeezed into MaxWidth, so five minutes give 300 / 1600 = 0.19 s a
// column.
constexpr double ColumnsPerSecond = 40.0;  // for songs short enough
// Fixed in seconds, not samples, so that both spectrograms have the same time and frequency
// resolution whatever their rates.
constexpr double WindowSeconds = 2048.0 / 44100.0;
constexpr double LowHz = 50.0;
constexpr double HighestHz = 11000.0;
constexpr double DecibelRange = 80.0;
// The similarity strip shows this range of the figure, bottom to top.
constexpr double StripLow = 0.5;
constexpr uint32_t Background = 0x101010;
constexpr uint32_t Grid = 0x808080;

uint32_t Rgb(double r, double g, double b) {
    const auto c = [](double v) {
        return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// 0 (quiet) to 1 (loudest): black, blue, red, yellow, white.
uint32_t Heat(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v < 0.25) return Rgb(0, 0, v * 4 * 0.6);
    if (v < 0.5) return Rgb((v - 0.25) * 4 * 0.8, 0, 0.6 - (v - 0.25) * 4 * 0.3);
    // Neighbouring segments meet at their ends, so the scale has no jumps: 0.5 gives (0.8, 0, 0.3)
    // from either side and 0.75 gives (1, 0.8, 0). Keep that when changing a factor.
    if (v < 0.75)
        return Rgb(0.8 + (v - 0.5) * 4 * 0.2, (v - 0.5) * 4 * 0.8, 0.3 - (v - 0.5) * 4 * 0.3);
    return Rgb(1.0, 0.8 + (v - 0.75) * 4 * 0.2, (v - 0.75) * 4);
}

// Columns x SpectrogramHeight powers: column c covers `span` seconds from
// start(c); each row is one step of the log-frequency axis.
std::vector<double> Spectrogram(const MonoSound& sound, int columns, double span, double highHz,
                                const std::function<double(double)>& start) {
    const auto window =
        static_cast<size_t>(std::max(16.0, std::round(WindowSeconds * sound.RateHz)));
    spectra::FramePower power(sound.RateHz, window);
    // Bins of each row: rows from the top (highHz) down to LowHz.
    std::vector<size_t> rowFirst(SpectrogramHeight), rowEnd(SpectrogramHeight);
    for (int y = 0; y < SpectrogramHeight; ++y) {
        const double top = 1.0 - double(y) / SpectrogramHeight;
        const double bottom = 1.0 - double(y + 1) / SpectrogramHeight;
        // Share 0 is LowHz and share 1 is highHz, with equal steps being equal ratios. With 11000
        // Hz at the top, share 0.5 is about 742 Hz, bin 34 of a 2048-sample window at 44100 Hz.
        const auto bin = [&](double share) {
            const double hz = LowHz * std::pow(highHz / LowHz, share);
            return static_cast<size_t>(std::lround(hz * double(window) / sound.RateHz));
        };
        // Low rows are narrower than a bin (the bottom one spans 50 to 51.4 Hz, and both ends
        // round to bin 2), so each row is given at least one bin and neighbours may repeat it. The
        // limits keep the sums inside the spectrum.
        rowFirst[y] = std::min(bin(bottom), power.BinCount() - 1);
        rowEnd[y] = std::max(rowFirst[y] + 1, std::min(bin(top), power.BinCount()));
    }
    std::vector<double> result(static_cast<size_t>(columns) * SpectrogramHeight, 0.0);
    // Steps of at most half a window, so that no sound within a wide column is skipped: a span of
    // 0.1875 s takes 9 frames.
    const int frames = std::max(1, static_cast<int>(std::ceil(span / WindowSeconds * 2)));
    for (int c = 0; c < columns; ++c) {
        for (int f = 0; f < frames; ++f) {
            const double seconds = start(c) + span * f / frames;
            // The window is centred on the moment, so its start is negative in the first columns
            // and may lie past the end of a shorter candidate.
            const auto first = static_cast<long long>(std::llround(seconds * sound.RateHz)) -
                               static_cast<long long>(window / 2);
            const std::vector<double>& p = power.Power(sound.Samples, first);
            for (int y = 0; y < SpectrogramHeight; ++y) {
                double sum = 0.0;
                for (size_t k = rowFirst[y]; k < rowEnd[y]; ++k) sum += p[k];
                // The mean over the row's bins keeps the wide upper rows from looking brighter
                // just for holding more of them. The sum over frames needs no division: the count
                // is the same for every column, and Paint scales by the loudest point.
                result[static_cast<size_t>(y) * columns + c] +=
                    sum / double(rowEnd[y] - rowFirst[y]);
            }
        }
    }
    return result;
}

// Fills SpectrogramHeight rows from row `top`. The powers must be laid out for the picture's full
// width and must not be empty. A silent sound comes out black throughout.
void Paint(Picture& picture, int top, const std::vector<double>& powers) {
    const double loudest = *std::max_element(powers.begin(), powers.end());
    for (int y = 0; y < SpectrogramHeight; ++y) {
        for (int x = 0; x < picture.Width; ++x) {
            const double p = powers[static_cast<size_t>(y) * picture.Width + x];
            const double db =
                loudest > 0.0 && p > 0.0 ? 10.0 * std::log10(p / loudest) : -DecibelRange;
            picture.Pixels[static_cast<size_t>(top + y) * picture.Width + x] =
                Heat(1.0 + db / DecibelRange);
        }
    }
}

}  // namespace

Picture DrawComparison(const MonoSound& reference, const MonoSound& candidate,
                       const Similarity& similarity) {
    Picture picture;
    // An empty reference still needs a span above zero, since the time axis divides by it.
    const double seconds = std::max(reference.Seconds(), 1e-3);
    picture.Width =
        std::clamp(static_cast<int>(std::ceil(seconds * ColumnsPerSecond)), MinWidth, MaxWidth);
    picture.Height = 2 * SpectrogramHeight + StripHeight + 2 * Gap;
    picture.Pixels.assign(static_cast<size_t>(picture.Width) * picture.Height, Background);
    const double span = seconds / picture.Width;
    const double highHz = std::min(HighestHz, 0.45 * std::min(reference.RateHz, candidate.RateHz));
    // Without a usable frequency range the picture keeps its size but shows only the background.
    if (reference.RateHz == 0 || candidate.RateHz == 0 || highHz <= LowHz) return picture;

    const std::vector<double>& offsets = similarity.StretchOffsets;
    // The same lookup as the comparison's own: 9.5 s falls in stretch 2, and times past the last
    // stretch keep its offset.
    const auto offsetAt = [&offsets](double t) {
        if (offsets.empty()) return 0.0;
        const auto k = static_cast<size_t>(std::max(0.0, t) / AlignmentStretchSeconds);
        return offsets[std::min(k, offsets.size() - 1)];
    };
    Paint(picture, 0, Spectrogram(reference, picture.Width, span, highHz, [span](double c) {
              return c * span;
          }));
    // Each candidate column is read at the reference's time plus the offset there, so matching
    // notes stand directly above one another.
    Paint(picture, SpectrogramHeight + Gap,
          Spectrogram(candidate, picture.Width, span, highHz,
                      [&](double c) { return c * span + offsetAt(c * span); }));

    const int strip = 2 * SpectrogramHeight + 2 * Gap;
    // The row for a figure: 1 is the strip's top row, 0.75 lies 47 rows below it, and anything up
    // to StripLow lands on the bottom row, so even the worst second shows one pixel.
    const auto level = [&](double v) {
        const double share = std::clamp((v - StripLow) / (1.0 - StripLow), 0.0, 1.0);
        return strip + StripHeight - 1 - static_cast<int>(std::lround(share * (StripHeight - 1)));
    };
    for (int x = 0; x < picture.Width; ++x) {
        const auto second = static_cast<size_t>(x * span);
        // PerSecond ends early when the candidate does; the remaining columns stay background.
        if (second >= similarity.PerSecond.size()) continue;
        const double v = similarity.PerSecond[second];
        const uint32_t colour = v >= 0.97 ? 0x30C030 : v >= 0.90 ? 0xD0C020 : 0xD03020;
        for (int y = level(v); y < strip + StripHeight; ++y) {
            picture.Pixels[static_cast<size_t>(y) * picture.Width + x] = colour;
        }
    }
    // Drawn over the bars, on every second pixel so that their colour shows through. These marks
    // repeat the colour thresholds above and must change with them.
    for (double mark : {0.90, 0.97}) {
        const int y = level(mark);
        for (int x = 0; x < picture.Width; x += 2)
            picture.Pixels[static_cast<size_t>(y) * picture.Width + x] = Grid;
    }
    for (double t = 10.0; t < seconds; t += 10.0) {
        const int x = static_cast<int>(t / span);
        for (int y = strip; y < strip + 6; ++y)
            picture.Pixels[static_cast<size_t>(y) * picture.Width + x] = 0xFFFFFF;
    }
    return picture;
}

bool WriteComparisonPlot(const MonoSound& reference, const MonoSound& candidate,
                         const Similarity& similarity, const std::string& file,
                         std::string& error) {
    const Picture picture = DrawComparison(reference, candidate, similarity);
    return WritePng(file, picture.Pixels, picture.Width, picture.Height, error);
}

}  // namespace vyx
