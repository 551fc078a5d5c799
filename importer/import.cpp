/*
 * Converts one module into the bytes of a song in a single pass: capture, encode, a trial load in
 * the player, then the sound comparison if asked for. Failures and exceptions end up as a result
 * with an Error instead of reaching the caller. The same pass can run in a child process, whose
 * result travels back as a flat string of bytes. Those bytes carry no field names, so
 * SerialiseResult and ParseResult agree by order alone and have to change together.
 */
#include "importer/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "player/song/song_store.h"

#ifndef VYX_HAVE_COMPARE
// With 0 the comparison headers and calls are compiled out: Measure then only leaves a line saying
// so, and CanCompare returns false.
#define VYX_HAVE_COMPARE 0
#endif
#if VYX_HAVE_COMPARE
#include "importer/compare/compare.h"
#include "importer/compare/plot.h"
#endif

namespace vyx::import {
namespace {

// The player's own loader decides: a song it refuses is never written.
std::string Refusal(const std::vector<uint8_t>& bytes) {
    auto store = std::make_unique<SongStore>();
    const LoadStatus status = LoadSongBytes(*store, bytes.data(), bytes.size());
    FreeSong(*store);
    if (status.Result == LoadResult::Loaded) return {};
    // An empty string means "accepted" to ImportModule, so a refusal without a message needs some
    // text, or the song would pass.
    return status.Message.empty() ? std::string("the player refuses the song") : status.Message;
}

// The song is heard at the mixing rate it was made for.
void Measure(const ModuleInput& module, const ImportOptions& options, ImportResult& result) {
#if VYX_HAVE_COMPARE
    const RenderResult source = module.Path.empty() ? RenderModuleBytes(module.Data, module.Size)
                                                    : RenderModuleFile(module.Path);
    const RenderResult song = RenderSongBytes(result.Song.data(), result.Song.size(),
                                              static_cast<uint8_t>(options.Encode.Rate.Factor));
    if (!source.Sound || !song.Sound) {
        // A failed rendering costs the comparison, not the import: the reason goes into
        // Similarity, SimilarityMean stays unset, and ImportModule still sets Ok. When both
        // renderings fail, the module's error is the one reported.
        result.Similarity =
            "similarity not measured: " + (source.Sound ? song.Error : source.Error);
        return;
    }
    const Similarity s = CompareSounds(*source.Sound, *song.Sound);
    result.Similarity = FormatSimilarity(s);
    result.SimilarityMean = s.Mean;
    std::string error;
    if (!options.PlotFile.empty() &&
        !WriteComparisonPlot(*source.Sound, *song.Sound, s, options.PlotFile, error)) {
        result.Warnings.push_back("no picture of the comparison: " + error);
    }
#else
    (void)module;
    (void)options;
    result.Similarity = "similarity not measured: this build has no comparison";
#endif
}

// A file for bytes that came from no file, so that libxmp can unpack them: created
// private, unlinked at once (nothing is left behind whatever happens to the process) and
// named through /proc.
std::string PrivateFileOf(const ModuleInput& module, int& fd) {
    // An empty TMPDIR counts as unset; otherwise the file would be created in the root directory.
    const char* dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vyximport-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so name holds the real path for the
    // unlink below.
    fd = mkstemp(name.data());
    if (fd < 0) return {};
    // The open descriptor keeps the nameless file alive, so the returned path works just as long
    // as the caller leaves fd open.
    unlink(name.c_str());
    size_t done = 0;
    while (done < module.Size) {
        const ssize_t n = write(fd, module.Data + done, module.Size - done);
        if (n <= 0) {
            // Resetting fd to -1 tells the caller that there is nothing left to close.
            close(fd);
            fd = -1;
            return {};
        }
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

class Writer {
  public:
    void Number(uint64_t v) {
        // Eight bytes, lowest first, whatever the machine's byte order: 258 becomes 2, 1 and six
        // zeros.
        for (int i = 0; i < 8; ++i) Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Real(double v) {
        uint64_t bits;
        // Copying the bits instead of printing digits brings the same double back from
        // Reader::Real.
        std::memcpy(&bits, &v, sizeof bits);
        Number(bits);
    }
    void Text(const std::string& s) {
        Number(s.size());
        Bytes.insert(Bytes.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> Bytes;
};

// Keeps a reference, so the vector must outlive the reader. Bad is not reset once set, which lets
// ParseResult read field after field and ask Whole a single time at the end.
class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    uint64_t Number() {
        // At does not pass Bytes.size(), so this subtraction cannot wrap.
        if (Bytes.size() - At < 8) {
            Bad = true;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t{Bytes[At++]} << (8 * i);
        return v;
    }
    double Real() {
        const uint64_t bits = Number();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string Text() {
        const uint64_t n = Number();
        // The length is compared with what is left, not added to At first: a damaged length near
        // the top of the range would wrap the sum and slip through.
        if (Bad || n > Bytes.size() - At) {
            Bad = true;
            return {};
        }
        std::string s(Bytes.begin() + static_cast<long>(At),
                      Bytes.begin() + static_cast<long>(At + n));
        At += n;
        return s;
    }
    // Bytes left over count as damage too, not just bytes missing.
    bool Whole() const { return !Bad && At == Bytes.size(); }

  private:
    const std::vector<uint8_t>& Bytes;
    size_t At = 0;
    bool Bad = false;
};

constexpr uint64_t ResultMagic = 0x31746c7573657276;  // "vresult1"

}  // namespace

std::vector<uint8_t> SerialiseResult(const ImportResult& r) {
    Writer w;
    w.Number(ResultMagic);
    w.Number(r.Ok);
    w.Text(r.Error);
    w.Text(std::string(r.Song.begin(), r.Song.end()));
    // Each list is its count followed by its lines; Warnings come first here and in ParseResult.
    for (const auto* lines : {&r.Warnings, &r.Details}) {
        w.Number(lines->size());
        for (const std::string& line : *lines) w.Text(line);
    }
    w.Text(r.Format);
    w.Text(r.Title);
    for (int n : {r.Channels, r.Samples, r.Positions, r.TicksPerRow})
        w.Number(static_cast<uint64_t>(n));
    w.Real(r.Seconds);
    // An optional is a flag and then a value, and the value is written even when unset, so the
    // layout stays the same either way.
    w.Number(r.Similarity.has_value());
    w.Text(r.Similarity.value_or(""));
    w.Number(r.SimilarityMean.has_value());
    w.Real(r.SimilarityMean.value_or(0));
    w.Number(r.OutOfMemory);
    w.Number(r.UnknownFormat);
    // Bytes is a member of w, not a local variable of its own, so without the move the return
    // would copy it.
    return std::move(w.Bytes);
}

std::optional<ImportResult> ParseResult(const std::vector<uint8_t>& bytes) {
    Reader in(bytes);
    if (in.Number() != ResultMagic) return std::nullopt;
    ImportResult r;
    r.Ok = in.Number() != 0;
    r.Error = in.Text();
    const std::string song = in.Text();
    r.Song.assign(song.begin(), song.end());
    for (auto* lines : {&r.Warnings, &r.Details}) {
        const uint64_t count = in.Number();
        // A damaged count cannot spin for long: a line takes at least the 8 bytes of its length,
        // so a true count is below bytes.size().
        for (uint64_t i = 0; i < count && i < bytes.size(); ++i) lines->push_back(in.Text());
    }
    r.Format = in.Text();
    r.Title = in.Text();
    for (int* n : {&r.Channels, &r.Samples, &r.Positions, &r.TicksPerRow})
        *n = static_cast<int>(in.Number());
    r.Seconds = in.Real();
    const bool similarity = in.Number() != 0;
    const std::string line = in.Text();
    if (similarity) r.Similarity = line;
    const bool mean = in.Number() != 0;
    const double value = in.Real();
    if (mean) r.SimilarityMean = value;
    r.OutOfMemory = in.Number() != 0;
    r.UnknownFormat = in.Number() != 0;
    if (!in.Whole()) return std::nullopt;
    return r;
}

ImportResult ImportModuleApart(const ModuleInput& module, const ImportOptions& options) {
    const ChildOutcome outcome = RunInChild(
        [&] {
            if (options.InChildFirst) options.InChildFirst();
            ModuleInput input = module;
            int fd = -1;
            // Created inside the child because /proc/self means whichever process opens the path.
            if (input.Path.empty()) input.Path = PrivateFileOf(module, fd);
            ImportResult r = ImportModule(input, options);
            if (fd >= 0) close(fd);
            if (r.OutOfMemory) {
                // Shifting by 20 turns bytes into megabytes: 536870912 gives 512. The text
                // replaces the plain "out of memory" from ImportModule, which does not know the
                // limit.
                const size_t megabytes = options.Child.MemoryBytes >> 20;
                r.Error = "libxmp ran out of memory reading it (more than " +
                          std::to_string(megabytes) + " MB)";
            }
            return SerialiseResult(r);
        },
        options.Child);
    ImportResult result;
    if (outcome.End == ChildEnd::Finished) {
        if (std::optional<ImportResult> parsed = ParseResult(outcome.Bytes))
            return std::move(*parsed);
        result.Error = "libxmp's reading of it came back damaged";
        return result;
    }
    result.Error = "libxmp " + DescribeChildEnd(outcome, options.Child);
    return result;
}

bool CanCompare() {
    return VYX_HAVE_COMPARE != 0;
}

ImportResult ImportModule(const uint8_t* data, size_t size, const ImportOptions& options) {
    return ImportModule(ModuleInput{data, size, {}}, options);
}

ImportResult ImportModule(const ModuleInput& module, const ImportOptions& options) {
    ImportResult result;
    try {
        CaptureResult captured = CaptureModule(module, options.Limits);
        if (!captured.Value) {
            result.Error = captured.Error;
            result.UnknownFormat = captured.UnknownFormat;
            return result;
        }
        result.Format = captured.Value->Format;
        EncodeOptions encode = options.Encode;
        if (encode.SizeBudget == 0) encode.SizeBudget = module.Size;  // never larger than it
        EncodedSong encoded = EncodeCapture(*captured.Value, encode);
        result.Song = encoded.Song.Bytes();
        const std::string refused = Refusal(result.Song);
        if (!refused.empty()) {
            // The refused bytes are cleared, so a result that is not Ok carries no song.
            result.Error = "the song made from it would not load: " + refused;
            result.Song.clear();
            return result;
        }
        result.Warnings = std::move(captured.Warnings);
        result.Warnings.insert(result.Warnings.end(), encoded.Warnings.begin(),
                               encoded.Warnings.end());
        result.Details = std::move(encoded.Details);
        result.Title = encoded.Song.Title;
        result.Channels = encoded.Channels;
        result.Samples = encoded.Samples;
        result.Positions = encoded.Positions;
        result.TicksPerRow = encoded.TicksPerRow;
        result.Seconds = encoded.Seconds;
        if (options.Compare) Measure(module, options, result);
        result.Ok = true;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so this handler has to stand before the general
        // one. Emptying the result drops half-filled fields, including a song already made when
        // the comparison is what threw.
        result = {};
        result.Error = "out of memory";
        result.OutOfMemory = true;
    } catch (const std::exception& e) {
        result = {};
        result.Error = std::string("cannot be converted: ") + e.what();
    }
    return result;
}

}  // namespace vyx::import
