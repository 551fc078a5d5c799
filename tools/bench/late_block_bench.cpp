// The late-block count under load: whole player runs in real time (the paced silent
// device, no screen) while other processes keep every core busy. Each case starts
// `busy` spinning processes, plays the demo song for a fixed number of turns and
// reports the halves the card started and how many of them held no new block, as the
// player counts them and says at its end.
//
//   late_block_bench [--benchmark_filter=...]
//
// The spinners run at the player's own priority; the argument is how many per core.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int PlayedTurns = 120;  // about 4.2 s at 44100 Hz

struct Spinners {
    explicit Spinners(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~Spinners() {
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    }
    std::vector<pid_t> pids;
};

// Runs the player and returns what it wrote to standard error.
std::string PlayOnce() {
    char pattern[] = "/tmp/vyx_late_bench_XXXXXX";
    const int err = ::mkstemp(pattern);
    if (err < 0) return {};
    const std::string keys = "--keys=" + std::to_string(PlayedTurns) + ":Esc";
    std::vector<std::string> args = {VYXPLAY_PATH, DEMO_SONG_PATH, "/SMPDETAILS", "--video=none", "--audio=null",
                                     keys};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
    pid_t pid = 0;
    std::string text;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, nullptr, 0);
        std::FILE* in = std::fopen(pattern, "r");
        char buffer[4096];
        size_t n = 0;
        while (in != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
        if (in != nullptr) std::fclose(in);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(err);
    ::unlink(pattern);
    return text;
}

void LateBlocksWithBusyCores(benchmark::State& state) {
    const int per_core = static_cast<int>(state.range(0));
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    double late = 0, halves = 0;
    for (auto _ : state) {
        Spinners busy(per_core * cores);
        const std::string said = PlayOnce();
        std::smatch match;
        static const std::regex count(R"(vyxplay: (\d+) of (\d+) halves)");
        if (std::regex_search(said, match, count)) {
            late += std::stod(match[1]);
            halves += std::stod(match[2]);
        } else {
            halves += PlayedTurns + 1;  // none late: one half per turn and the first
        }
    }
    state.counters["busy_processes"] = per_core * cores;
    state.counters["late_blocks"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
    state.counters["halves"] = benchmark::Counter(halves, benchmark::Counter::kAvgIterations);
}

BENCHMARK(LateBlocksWithBusyCores)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
