// Two runs of the card through one SDL audio device in one process, the second at
// another mixing rate, each playing the same tone of a fixed number of card samples per
// period: what is heard must follow the card's rate, so the second tone sounds at the
// second rate's pitch. Run by listening_test.sh with a private sound server.
//
// Usage: vyx_rate_change_tone play
//          plays both runs; prints the two tones' frequencies in Hz on one line
//        vyx_rate_change_tone check RECORDING.raw RATE_HZ FIRST_HZ SECOND_HZ
//          finds the first and the last tone in a 16-bit mono recording and checks
//          their pitch within 2 %; exit code 0 when both match, 1 when not, 2 on bad input
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_audio/audio_backend.h"
#include "player/blaster/blaster.h"

namespace {

using namespace std::chrono_literals;

constexpr int PeriodSamples = 32;
constexpr double RunSeconds = 0.8;

// One run of the driver on the card at `rate`: the tone for RunSeconds, then silence.
// Returns the tone's frequency at the card's actual rate, or a negative number.
double PlayRun(vyx::Machine& machine, vyx::BlasterCard& card, vyx::AudioBackend& audio, uint16_t rate) {
    const uint16_t half = rate >= 22050 ? 768 : 384;
    vyx::Blaster driver(machine, [] { return std::string("A220 I7 D1 T3"); }, [](uint16_t) {});
    if (driver.StartBlaster(half, rate) != vyx::BlasterStarted) return -1;
    audio.Start();
    const double card_rate = card.RateHz();
    const long halves = std::lround(RunSeconds * card_rate / half);
    long phase = 0;
    for (long block = 0; block <= halves + 1; ++block) {
        const auto wait = vyx::WaitForBlockReady(audio, machine, driver.BlockReady, 2000ms);
        if (wait.TimedOut) return -1;
        uint8_t* out = driver.NextFillHalf();
        for (int i = 0; i < half; ++i, ++phase) {
            const double value = block < halves ? 100 * std::sin(2 * M_PI * double(phase) / PeriodSamples) : 0;
            out[i] = static_cast<uint8_t>(128 + std::lround(value));
        }
        driver.BlockReady.store(0);
    }
    driver.StopBlaster();
    audio.Stop();
    return card_rate / PeriodSamples;
}

int Play() {
    vyx::Machine machine;
    vyx::BlasterCard card(machine);
    vyx::AudioChoice choice;
    choice.Kind = vyx::AudioKind::Sdl;
    vyx::AudioOpenResult opened = vyx::OpenAudio(choice, machine, card);
    if (!opened.Backend) {
        std::fprintf(stderr, "no audio device: %s\n", opened.Error.c_str());
        return 1;
    }
    const double first = PlayRun(machine, card, *opened.Backend, 11025);
    std::this_thread::sleep_for(300ms);
    const double second = PlayRun(machine, card, *opened.Backend, 22050);
    if (first < 0 || second < 0) {
        std::fprintf(stderr, "the card did not play\n");
        return 1;
    }
    std::printf("%.2f %.2f\n", first, second);
    return 0;
}

// The frequency of a tone from its rising zero crossings, over the middle of a stretch.
double Pitch(const std::vector<double>& s, size_t from, size_t to, double rate) {
    const size_t margin = (to - from) / 5;
    from += margin;
    to -= margin;
    long first = -1, last = -1, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * rate / double(last - first);
}

int Check(const char* path, double rate, double first_hz, double second_hz) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    // Loud stretches, by windows of 10 ms; a gap under 100 ms (a dropped moment) does
    // not end one.
    const size_t window = size_t(rate / 100);
    struct Stretch {
        size_t From, To;
    };
    std::vector<Stretch> stretches;
    for (size_t at = 0; at + window <= s.size(); at += window) {
        double energy = 0;
        for (size_t i = at; i < at + window; ++i) energy += s[i] * s[i];
        if (std::sqrt(energy / double(window)) < 2000) continue;
        if (!stretches.empty() && at - stretches.back().To < 10 * window) stretches.back().To = at + window;
        else stretches.push_back({at, at + window});
    }
    if (stretches.size() < 2) {
        std::printf("found %zu tones, wanted two\n", stretches.size());
        return 1;
    }
    const double heard_first = Pitch(s, stretches.front().From, stretches.front().To, rate);
    const double heard_second = Pitch(s, stretches.back().From, stretches.back().To, rate);
    std::printf("first tone %.1f Hz (played %.1f), second %.1f Hz (played %.1f)\n", heard_first, first_hz,
                heard_second, second_hz);
    const bool ok = std::fabs(heard_first / first_hz - 1) < 0.02 && std::fabs(heard_second / second_hz - 1) < 0.02;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "play") == 0) return Play();
    if (argc == 6 && std::strcmp(argv[1], "check") == 0)
        return Check(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
    std::fprintf(stderr, "usage: %s play | check RECORDING.raw RATE_HZ FIRST_HZ SECOND_HZ\n", argv[0]);
    return 2;
}

// The sound server's client library and SDL keep a few allocations for the life of the
// process; in sanitizer builds these are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libSDL2\nleak:libpulse.so\nleak:libasound.so\n";
}
