// vyximport: tracker modules in, VYX songs out. Reads each module, imports it
// (import.h), and writes NAME.vyx beside it or into -o DIR, atomically and never over an
// existing file unless --force. One summary line per file; exit status 0 only when every
// input was written.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "importer/import.h"
#include "importer/job_memory.h"
#include "importer/song_text.h"
#include "platform/host_files/replacement_file.h"
#include "vyx_version.h"

namespace {

using vyx::import::ImportOptions;
using vyx::import::ImportResult;

constexpr int ExitWritten = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// 268435456 bytes. It bounds what ReadModule accepts and also the size that main reserves memory
// for.
constexpr size_t MaxModuleBytes = 256u << 20;

constexpr const char* Usage =
    "Usage: vyximport [options] MODULE...\n"
    "Turns tracker modules (MOD, S3M, XM, IT and the other formats libxmp reads) into\n"
    "VYX songs: NAME.vyx beside each module, or in -o DIR.\n"
    "\n"
    "  -o, --output=PATH    a directory for the songs, or FILE.vyx for a single module\n"
    "  -f, --force          replace songs that exist already\n"
    "      --title=TEXT     the song's title (at most 30 characters kept)\n"
    "      --composer=TEXT  the composer's name (at most 20 characters kept)\n"
    "      --date=DATE      the song's date: YEAR, YEAR-MM or YEAR-MM-DD\n"
    "      --loop           loop as the module does, from its restart point (default)\n"
    "      --no-loop        play the music once, then silence\n"
    "      --rate=HZ        tune for the player's mixing rate 44100 (default), 22050 or 11025\n"
    "  -j, --jobs=N         import N modules at once (default 1)\n"
    "      --compare        measure how alike song and module sound, as the player\n"
    "                       plays the song: similarity, pitch offset, tempo ratio\n"
    "      --plot=FILE.png  with one module: --compare, and draw both spectrograms\n"
    "                       and the similarity of each second into FILE.png\n"
    "  -q, --quiet          print errors only (no summaries, warnings or progress)\n"
    "  -v, --verbose        add the format, the title and the row length to summaries,\n"
    "                       and say what was left out and where the bytes went\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 when every module was written, 1 when any was not, 2 for a bad\n"
    "command line.\n";

enum class Verbosity { Quiet, Normal, Verbose };

// Filled in by main before the threads start and only read afterwards, which is why the jobs share
// it without a lock.
struct Settings {
    ImportOptions Import;
    // Empty means that each song goes beside its module.
    std::string Output;
    // Set by main only when there is a single input, since OutputPath then returns the same name
    // whatever the input.
    bool OutputIsFile = false;
    bool Force = false;
    int Jobs = 1;
    Verbosity Level = Verbosity::Normal;
    std::vector<std::string> Inputs;
};

// Everything printed goes through here, so lines from several jobs never mix and the
// progress bar is cleared before a line and drawn again after it.
class Printer {
  public:
    Printer(size_t total, bool bar) : Total(total), Bar(bar) {}

    // One mutex covers both stdout and stderr, as both may end on the same terminal. The text is
    // flushed before the bar is drawn again, so the bar stays below it.
    void Line(FILE* to, const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Bar && Drawn) std::fputs("\r\033[K", stderr);
        std::fputs(text.c_str(), to);
        std::fputc('\n', to);
        std::fflush(to);
        DrawLocked();
    }
    // Called once for each input, written or refused, so the count reaches Total.
    void Done() {
        std::lock_guard<std::mutex> lock(Mutex);
        ++Finished;
        DrawLocked();
    }
    // For use after the threads are joined: a later Line or Done would draw the bar again.
    void End() {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Bar && Drawn) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        Drawn = false;
    }

  private:
    // The caller must hold Mutex already; locking it again here would hang, since std::mutex is
    // not recursive.
    void DrawLocked() {
        if (!Bar) return;
        constexpr size_t Width = 30;
        // Multiplies before dividing to keep the fraction: 5 of 12 gives 5 * 30 / 12 = 12 marks
        // and 18 dots. A total of zero counts as full and avoids the division.
        const size_t filled = Total ? Finished * Width / Total : Width;
        std::string bar = "\r\033[K[" + std::string(filled, '#') +
                          std::string(Width - filled, '.') + "] " + std::to_string(Finished) + "/" +
                          std::to_string(Total);
        std::fputs(bar.c_str(), stderr);
        std::fflush(stderr);
        Drawn = true;
    }

    std::mutex Mutex;
    size_t Total;
    size_t Finished = 0;
    bool Bar;
    bool Drawn = false;
};

// Temporary songs being written, so that Ctrl+C or a request to end leaves none behind.
// The one piece of state a signal handler has to reach: a slot per job, each holding the
// name (or null), read with atomic loads, which are safe in the handler.
class TemporaryFiles {
  public:
    // Has to be at least the limit checked for -j in main; with fewer, the modulo in Exchange
    // would put two jobs on one slot and one would drop the other's name.
    static constexpr size_t Slots = 256;  // the most jobs -j allows

    explicit TemporaryFiles(bool bar) : Bar(bar) {}
    void Set(size_t slot, const std::string& name) {
        // A copy of its own, so the name in the slot does not depend on how long the caller's
        // string lives.
        char* copy = strdup(name.c_str());
        // The slot gets the new pointer before the old one is freed, so a load after the exchange
        // cannot find the freed name.
        std::free(Exchange(slot, copy));
    }
    void Clear(size_t slot) { std::free(Exchange(slot, nullptr)); }
    // From the handler: only unlink() and write(), both async-signal-safe.
    void RemoveAll() const {
        for (const auto& slot : Names) {
            if (const char* name = slot.load()) unlink(name);
        }
        // The negation uses the result, because GCC still warns about an ignored write() behind a
        // plain cast to void.
        if (Bar) (void)!write(STDERR_FILENO, "\r\033[K", 4);
    }

  private:
    char* Exchange(size_t slot, char* name) { return Names[slot % Slots].exchange(name); }
    std::array<std::atomic<char*>, Slots> Names{};
    bool Bar;
};

// Global because a signal handler is given nothing but the signal's number. main sets it before
// installing the handlers and clears it after removing them.
TemporaryFiles* Temporaries = nullptr;

// After the clean-up the signal is raised again under its default action, so the process ends by
// that signal and a shell sees an interruption instead of an ordinary exit status.
void EndOnSignal(int sig) {
    if (Temporaries != nullptr) Temporaries->RemoveAll();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Case does not matter, so "SONG.VYX" passes. The length check keeps size() - 4 from wrapping on
// short paths, and the lambda takes unsigned char because tolower is undefined for negative
// values.
bool EndsWithVyx(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".vyx";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Does not return an empty string for a path without a directory: "song.xm" gives ".", "/song.xm"
// gives "/", "a/song.xm" gives "a". OutputPath relies on that when it looks at the last character.
std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "song.xm" -> "song"; the Amiga habit "mod.song" -> "song"; a packer's ending goes
// first: "song.xm.gz" -> "song".
std::string SongStem(const std::string& path) {
    std::string base = BaseName(path);
    // Endings are compared in lower case while base keeps the spelling for the result; both are
    // cut by the same amount, so their positions stay in step.
    std::string lower = base;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* packer : {".gz", ".bz2", ".xz", ".zip", ".lha", ".lzh", ".z"}) {
        const size_t n = std::strlen(packer);
        // Wants at least two characters before the ending. "x.gz" is therefore left alone here and
        // loses its ".gz" at the last dot below, which gives "x" as well.
        if (lower.size() > n + 1 && lower.compare(lower.size() - n, n, packer) == 0) {
            base.resize(base.size() - n);
            lower.resize(lower.size() - n);
            // One packer's ending is removed at most: "a.xm.gz.gz" becomes "a.xm.gz" here and
            // "a.xm" below.
            break;
        }
    }
    const size_t dot = base.find_last_of('.');
    // The prefix is dropped only when its dot is the last one: "mod.song" gives "song", while
    // "mod.song.xm" gives "mod.song". A bare "mod." is too short and falls through to give "mod".
    if (lower.rfind("mod.", 0) == 0 && dot == 3 && base.size() > 4) return base.substr(4);
    // A leading dot is part of the name, so ".tune" stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// The checks before the batch and the job itself each work the path out here, so they have to get
// the same answer. "/music/a.xm" gives "/music/a.vyx", and with -o out it gives "out/a.vyx".
std::string OutputPath(const Settings& s, const std::string& input) {
    if (s.OutputIsFile) return s.Output;
    const std::string dir = s.Output.empty() ? DirName(input) : s.Output;
    return (dir.back() == '/' ? dir : dir + "/") + SongStem(input) + ".vyx";
}

std::string Shown(const std::string& path) {
    return vyx::import::PrintableText(path);
}

// Only a regular file, at most MaxModuleBytes, read without a wait: a FIFO, a device or
// a file of gigabytes is refused from its description alone, before anything is read.
bool ReadModule(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Closes the descriptor on each way out below. The error text is built from errno before the
    // close can change it.
    struct Closer {
        int Fd;
        ~Closer() { close(Fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor, not the path, so the file that is checked is the one that is read
    // even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file (a pipe or a device is not read)";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > MaxModuleBytes) {
        error = "too big for a module (more than 256 MB)";
        return false;
    }
    // One byte more than the size, to see a file that grew meanwhile.
    data.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    // For a file of 1000 bytes the buffer has 1001: a first read may bring 1000, and the next
    // returns 0 and ends the loop. A short read just goes round again.
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        // Tested again because the size from fstat may be out of date: a file of exactly the limit
        // that gained a byte is caught here.
        if (done > MaxModuleBytes) {
            error = "too big for a module (more than 256 MB)";
            return false;
        }
    }
    // Cuts the buffer to what was read, which drops the spare byte and also fits a file that
    // shrank.
    data.resize(done);
    return true;
}

// Written under a short temporary name beside the song (so any name the file system takes
// can be written), flushed to disk, then renamed over the song (with --force) or put
// beside nothing (without). A replaced song keeps its mode and, where the process may,
// its owner.
bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
                     std::string& error, TemporaryFiles& temporaries, size_t slot) {
    vyx::ReplacementFile file;
    if (!file.Create(path)) {
        error = std::string("cannot write in ") + DirName(path) + ": " + std::strerror(errno);
        return false;
    }
    // Registered once the file exists under this name, so from here on the signal handler can
    // remove it.
    temporaries.Set(slot, file.TemporaryPath());
    // Empties the slot on each return below, failed or not. Being declared after file, it is
    // destroyed first, so the slot is empty before file's own destructor runs.
    struct Forget {
        TemporaryFiles& Files;
        size_t Slot;
        ~Forget() { Files.Clear(Slot); }
    } forget{temporaries, slot};
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(file.Fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot write the song: ") + std::strerror(errno);
            return false;
        }
        // write() may take fewer bytes than it was offered; the loop carries on from where it
        // stopped.
        done += static_cast<size_t>(n);
    }
    if (!file.Commit(vyx::SyncToDisk::Yes,
                     force ? vyx::ReplaceExisting::Yes : vyx::ReplaceExisting::No)) {
        // main has looked for an existing song already, but another process may have created one
        // during the import, so the case is reported here as well.
        error = errno == EEXIST ? std::string("exists already (--force replaces it)")
                                : std::string("cannot create the song: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Exact below 10 KB, rounded from there on: 10239 gives "10239 bytes" and 10240 gives "10.0 KB".
std::string Size(size_t bytes) {
    char text[32];
    if (bytes < 10 * 1024) {
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    }
    return text;
}

std::string Summary(const std::string& input, const std::string& output, size_t moduleBytes,
                    const ImportResult& r, bool verbose) {
    // Rounded before it is split into minutes and seconds, so 59.7 gives "1:00" and not "0:60";
    // 125.6 gives "2:06".
    const long seconds = std::lround(r.Seconds);
    char length[32];
    std::snprintf(length, sizeof length, "%ld:%02ld", seconds / 60, seconds % 60);
    std::string line = Shown(input) + " -> " + Shown(output) + ": " + Size(moduleBytes) + " -> " +
                       Size(r.Song.size());
    // An empty module has no percentage, as that would divide by zero. The division drops the
    // fraction: 30000 from 120000 bytes gives 25%, and 30000 from 70000 gives 42%.
    if (moduleBytes > 0) line += " (" + std::to_string(r.Song.size() * 100 / moduleBytes) + "%)";
    line += ", " + std::to_string(r.Channels) + " channels, " + std::to_string(r.Samples) +
            " samples, " + std::to_string(r.Positions) + " positions, " + length;
    // Holds either the measurement or the reason why there is none, so the summary shows both
    // cases the same way.
    if (r.Similarity) line += ", " + *r.Similarity;
    if (verbose) {
        line += " [" + Shown(r.Format) + ", \"" + Shown(r.Title) + "\", " +
                std::to_string(r.TicksPerRow) + (r.TicksPerRow == 1 ? " tick" : " ticks") +
                " a row]";
    }
    return line;
}

// Inputs whose songs would land on one file, each with another input that claims it: none
// of them is imported, so no song is overwritten by its neighbour in the same batch.
std::vector<std::string> SharedOutputs(const Settings& s) {
    // Maps each output path to the indexes of the inputs that lead to it; two or more on one path
    // is a clash.
    std::map<std::string, std::vector<size_t>> claims;
    for (size_t i = 0; i < s.Inputs.size(); ++i) {
        std::error_code ignored;
        const std::filesystem::path out = OutputPath(s, s.Inputs[i]);
        // Resolves links and dots in the part of the path that exists, so "./a.vyx" and "a.vyx"
        // become one key although the song may not exist yet.
        std::filesystem::path key = std::filesystem::weakly_canonical(out, ignored);
        // When resolving fails, the path is tidied by its text alone; an empty key would lump
        // unrelated outputs together.
        if (key.empty()) key = out.lexically_normal();
        claims[key.string()].push_back(i);
    }
    // One entry for each input, at the same index; an empty string means no objection, and that is
    // what the jobs test.
    std::vector<std::string> reasons(s.Inputs.size());
    for (const auto& [output, inputs] : claims) {
        if (inputs.size() < 2) continue;
        for (size_t k = 0; k < inputs.size(); ++k) {
            // The first claimant names the second, and the others name the first. With inputs 2, 5
            // and 7 on one path, 2 points to 5, while 5 and 7 point to 2.
            const size_t other = inputs[k == 0 ? 1 : 0];
            reasons[inputs[k]] = Shown(OutputPath(s, s.Inputs[inputs[k]])) +
                                 " would also be the song of " + Shown(s.Inputs[other]) +
                                 "; neither is imported (rename one, or use -o)";
        }
    }
    return reasons;
}

// Inputs whose song would be written over a module of the batch (the same file, by
// device and inode: "-f X.vyx" where X.vyx is really a module): refused before anything
// is written, so no module is lost.
std::vector<std::string> OutputsThatAreInputs(const Settings& s) {
    std::vector<std::pair<dev_t, ino_t>> inputs;
    for (const std::string& input : s.Inputs) {
        struct stat st {};
        // An input that cannot be examined is left out here; its job reports the error when it
        // tries to read it.
        if (stat(input.c_str(), &st) == 0) inputs.emplace_back(st.st_dev, st.st_ino);
    }
    std::vector<std::string> reasons(s.Inputs.size());
    for (size_t i = 0; i < s.Inputs.size(); ++i) {
        const std::string output = OutputPath(s, s.Inputs[i]);
        struct stat st {};
        // An output that does not exist yet cannot be one of the inputs.
        if (stat(output.c_str(), &st) != 0) continue;
        // Compared with the whole batch, not just the input's own module: the song of a.xm may
        // land on an a.vyx that is listed as another input. As stat() follows links, a link to a
        // module is recognised too.
        if (std::find(inputs.begin(), inputs.end(), std::make_pair(st.st_dev, st.st_ino)) !=
            inputs.end())
            reasons[i] = Shown(output) + " is a module being imported, not written over (use -o)";
    }
    return reasons;
}

// Decides whether the child gets the path itself; without one, ImportModuleApart writes the bytes
// to a private file first.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ParseDate(const std::string& text, Settings& s) {
    unsigned year = 0, month = 0, day = 0;
    char tail = 0;
    // The number of fields read tells how much of the date was given: "2024" gives 1, "2024-05"
    // gives 2, "2024-05-17" gives 3. The %c catches a character after a full date, so
    // "2024-05-17x" gives 4 and is refused.
    const int n = std::sscanf(text.c_str(), "%u-%u-%u%c", &year, &month, &day, &tail);
    if (n < 1 || n > 3 || year > 65535 || month > 12 || day > 31) return false;
    // A zero is refused only where the text gave one; parts left out stay 0 in the options.
    if (n >= 2 && month == 0) return false;
    if (n == 3 && day == 0) return false;
    // sscanf alone is too lenient: it stops quietly after the year in "2024x", and %u takes blanks
    // and signs.
    const std::string digits = "0123456789-";
    if (text.find_first_not_of(digits) != std::string::npos) return false;
    s.Import.Encode.Year = static_cast<uint16_t>(year);
    s.Import.Encode.Month = static_cast<uint8_t>(month);
    s.Import.Encode.Day = static_cast<uint8_t>(day);
    return true;
}

// Returns the exit status, so that main can report a bad command line and leave in one statement.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "vyximport: %s\nTry 'vyximport --help' for more information.\n",
                 message.c_str());
    return ExitUsage;
}

}  // namespace

// Runs in three stages: options are read and checked, clashes between inputs and outputs are found
// for the whole batch, then the threads share out the inputs. A bad command line returns before
// anything is read or written; after that, a failure costs its own module alone and shows in the
// exit status.
int main(int argc, char** argv) {
    Settings s;
    // Starts at 256, above the value of any single character, so options with only a long name
    // cannot collide with the short letters.
    enum { OptTitle = 256, OptComposer, OptDate, OptLoop, OptNoLoop, OptCompare, OptRate, OptPlot };
    static const option longOptions[] = {{"output", required_argument, nullptr, 'o'},
                                         {"force", no_argument, nullptr, 'f'},
                                         {"title", required_argument, nullptr, OptTitle},
                                         {"composer", required_argument, nullptr, OptComposer},
                                         {"date", required_argument, nullptr, OptDate},
                                         {"loop", no_argument, nullptr, OptLoop},
                                         {"no-loop", no_argument, nullptr, OptNoLoop},
                                         {"jobs", required_argument, nullptr, 'j'},
                                         {"compare", no_argument, nullptr, OptCompare},
                                         {"quiet", no_argument, nullptr, 'q'},
                                         {"plot", required_argument, nullptr, OptPlot},
                                         {"verbose", no_argument, nullptr, 'v'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {"version", no_argument, nullptr, 'V'},
                                         {"rate", required_argument, nullptr, OptRate},
                                         {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages. The colon that opens the option string makes it return ':'
    // for a missing value and '?' for an unknown option, so the two get different texts below.
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, ":o:fj:qvhV", longOptions, nullptr)) != -1) {
        switch (opt) {
            case 'o':
                s.Output = optarg;
                break;
            case 'f':
                s.Force = true;
                break;
            case OptTitle:
                s.Import.Encode.Title = vyx::import::Utf8To437(optarg);
                break;
            case OptComposer:
                s.Import.Encode.Composer = vyx::import::Utf8To437(optarg);
                break;
            case OptDate:
                if (!ParseDate(optarg, s))
                    return UsageError(std::string("--date: not a date: ") + Shown(optarg));
                break;
            case OptLoop:
                s.Import.Encode.Loop = vyx::import::SongLoop::FromRestart;
                break;
            case OptNoLoop:
                s.Import.Encode.Loop = vyx::import::SongLoop::Silence;
                break;
            case OptRate: {
                const std::string rate = optarg;
                // The factor is the rate divided by 11025: 44100 gives 4, 22050 gives 2, 11025
                // gives 1. Zero marks text that matches none of them.
                const int factor = rate == "44100" || rate == "44"   ? 4
                                   : rate == "22050" || rate == "22" ? 2
                                   : rate == "11025" || rate == "11" ? 1
                                                                     : 0;
                if (factor == 0)
                    return UsageError("--rate: not 44100, 22050 or 11025: " + Shown(optarg));
                s.Import.Encode.Rate.Factor = factor;
                break;
            }
            case 'j': {
                char* end = nullptr;
                const long n = std::strtol(optarg, &end, 10);
                // Refuses text without digits (end has not moved), text after the number such as
                // "4x", and numbers out of range; one too big for a long comes back as LONG_MAX
                // and fails the upper limit.
                if (end == optarg || *end != '\0' || n < 1 || n > 256) {
                    return UsageError(std::string("-j: not a number of jobs from 1 to 256: ") +
                                      Shown(optarg));
                }
                s.Jobs = static_cast<int>(n);
                break;
            }
            case OptCompare:
                s.Import.Compare = true;
                break;
            case OptPlot:
                // A plot needs the comparison's sounds, so asking for one turns the comparison on.
                s.Import.Compare = true;
                s.Import.PlotFile = optarg;
                break;
            case 'q':
                s.Level = Verbosity::Quiet;
                break;
            case 'v':
                s.Level = Verbosity::Verbose;
                break;
            case 'h':
                std::fputs(Usage, stdout);
                return ExitWritten;
            case 'V':
                std::printf("vyximport %s\n", VyxVersion);
                return ExitWritten;
            case ':':
                return UsageError(std::string("option needs a value: ") + Shown(argv[optind - 1]));
            default:
                return UsageError(std::string("unknown option: ") + Shown(argv[optind - 1]));
        }
    }
    // GNU getopt_long moves the words that are not options to the end, so modules may stand
    // before, between or after the options.
    for (int i = optind; i < argc; ++i) s.Inputs.emplace_back(argv[i]);
    if (s.Inputs.empty()) return UsageError("no module given");
    if (!s.Import.PlotFile.empty() && s.Inputs.size() > 1)
        return UsageError("--plot takes a single module");
    if (!s.Output.empty()) {
        struct stat st {};
        // Tested before the ending, so a directory that happens to be called "x.vyx" is used as a
        // directory.
        const bool isDir = stat(s.Output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!isDir && EndsWithVyx(s.Output)) {
            if (s.Inputs.size() > 1)
                return UsageError("-o FILE.vyx takes a single module; give -o a directory");
            s.OutputIsFile = true;
        } else if (!isDir) {
            // A missing directory is refused, not created.
            return UsageError("-o: not a directory: " + Shown(s.Output));
        }
    }

    // The bar is drawn only on a terminal and for more than one module, so a log file gets no
    // control codes.
    const bool bar = s.Level != Verbosity::Quiet && s.Inputs.size() > 1 && isatty(STDERR_FILENO);
    Printer printer(s.Inputs.size(), bar);
    TemporaryFiles temporaries(bar);
    Temporaries = &temporaries;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, EndOnSignal);
    // Both checks look at the whole batch before the first thread starts, so a clash is known
    // before a song has been written.
    const std::vector<std::string> shared = SharedOutputs(s);
    const std::vector<std::string> itself = OutputsThatAreInputs(s);
    // Measured once for the batch; from then on the budget counts only what its own jobs take and
    // give back.
    vyx::import::MemoryBudget memory(vyx::import::AvailableMemory());
    std::atomic<size_t> next{0};
    std::atomic<size_t> jobNumbers{0};
    std::atomic<bool> allWritten{true};
    auto work = [&] {
        // One number for each thread, kept for its whole run. With at most 256 jobs the numbers
        // stay below TemporaryFiles::Slots.
        const size_t slot = jobNumbers++;
        // The atomic counter hands each index to exactly one thread, so a thread with small
        // modules simply takes more of them. Songs may therefore finish out of order.
        for (size_t i = next++; i < s.Inputs.size(); i = next++) {
            const std::string& input = s.Inputs[i];
            const std::string output = OutputPath(s, input);
            auto failed = [&](const std::string& reason) {
                printer.Line(stderr, "vyximport: " + Shown(input) + ": " + reason);
                // Jobs change it in one direction only, so one failure is enough for ExitFailed,
                // whatever the other threads do.
                allWritten = false;
            };
            struct stat st {};
            // Only an estimate for the reservation; ReadModule examines the file itself. Whatever
            // is not a regular file counts as 0 and reserves the fixed 64 MB of JobBytes.
            const uint64_t size =
                stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
            // Gives the memory back however the round ends. The size is capped at the limit, so a
            // file that ReadModule will refuse asks for no more than 64 + 4 * 256 = 1088 MB.
            struct Reservation {
                vyx::import::MemoryBudget& Budget;
                uint64_t Bytes;
                ~Reservation() { Budget.Give(Bytes); }
            } reservation{
                memory,
                memory.Take(vyx::import::JobBytes(std::min<uint64_t>(size, MaxModuleBytes)))};
            // Declared after the reservation, so the bytes are freed before their share of the
            // budget is given back.
            std::vector<uint8_t> module;
            std::string error;
            if (!shared[i].empty()) {
                failed(shared[i]);
            } else if (!itself[i].empty()) {
                failed(itself[i]);
            } else if (!ReadModule(input, module, error)) {
                failed(error);
            } else if (!s.Force && access(output.c_str(), F_OK) == 0) {
                // Saves a whole import when the song is there already; without --force,
                // WriteAtomically still refuses to replace one that appears later.
                failed(Shown(output) + " exists already (--force replaces it)");
            } else {
                // In a child process: libxmp has crashed on some files, and that costs this
                // module its line, not the batch.
                const vyx::import::ModuleInput in{module.data(), module.size(),
                                                  IsRegularFile(input) ? input : ""};
                const ImportResult r = vyx::import::ImportModuleApart(in, s.Import);
                if (!r.Ok) {
                    failed(r.Error);
                } else {
                    if (s.Level != Verbosity::Quiet) {
                        // Printed before the song is written, so warnings show even when the
                        // writing then fails.
                        for (const std::string& w : r.Warnings) {
                            printer.Line(stderr, "vyximport: " + Shown(input) + ": warning: " + w);
                        }
                    }
                    if (!WriteAtomically(output, r.Song, s.Force, error, temporaries, slot)) {
                        failed(Shown(output) + ": " + error);
                    } else if (s.Level != Verbosity::Quiet) {
                        printer.Line(stdout, Summary(input, output, module.size(), r,
                                                     s.Level == Verbosity::Verbose));
                        if (s.Level == Verbosity::Verbose) {
                            for (const std::string& d : r.Details) {
                                printer.Line(stdout, "  " + Shown(input) + ": " + d);
                            }
                        }
                    }
                }
            }
            printer.Done();
        }
    };
    // No more jobs than inputs, as a further thread would find nothing to take.
    const int jobs = std::min<int>(s.Jobs, static_cast<int>(s.Inputs.size()));
    std::vector<std::thread> threads;
    // Starts at 1 because the main thread works as well: with -j 4 there are three new threads and
    // this one.
    for (int j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    // The lambda refers to main's local variables, so the threads must have ended before these go
    // out of scope and before allWritten is read.
    for (std::thread& t : threads) t.join();
    // The handlers go first and the pointer after them, while temporaries still exists; a signal
    // from here on ends the process in the default way.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
    Temporaries = nullptr;
    printer.End();
    return allWritten ? ExitWritten : ExitFailed;
}
