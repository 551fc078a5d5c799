#include "player/frame/module_songs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "importer/import.h"

namespace vyx {
namespace {

// As vyximport reads them.
constexpr size_t MaxModuleBytes = size_t{256} << 20;
// A player waits for the import with the screen standing still: a module that keeps
// libxmp busy longer than this is given up sooner than in a batch.
constexpr double PlayerCpuSeconds = 30;
constexpr double PlayerWallSeconds = 60;

}  // namespace

ModuleSong ImportModuleFile(const std::string& path, int mixRateFactor) {
    ModuleSong result;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > MaxModuleBytes)
        return result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return result;

    import::ImportOptions options;
    options.Child.CpuSeconds = PlayerCpuSeconds;
    options.Child.WallSeconds = PlayerWallSeconds;
    options.Encode.Rate.Factor = mixRateFactor;
    const import::ImportResult r =
        import::ImportModuleApart({bytes.data(), bytes.size(), path}, options);
    result.IsModule = r.Ok || !r.UnknownFormat;
    result.Error = r.Error;
    result.Format = r.Format;
    result.Warnings = r.Warnings;
    if (r.Ok) result.Song = r.Song;
    return result;
}

}  // namespace vyx
