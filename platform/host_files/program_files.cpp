// Program and data directories from the running program's own location.
#include "platform/host_files/program_files.h"

#include <string_view>
#include <system_error>

namespace vyx {

std::filesystem::path ProgramDirectory(const char* argv0) {
    std::error_code error;
    // The error_code overload reports a failed read here instead of throwing.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // A bare name without a slash may have been found through PATH, and making it absolute would
    // wrongly place the program in the current directory.
    if (error && argv0 != nullptr && std::string_view(argv0).find('/') != std::string_view::npos) {
        error.clear();
        // A relative argv0 is resolved against the current directory, so this must run before the
        // program changes directory.
        self = std::filesystem::absolute(argv0, error);
    }
    if (error || self.empty()) return {};
    return self.parent_path();
}

std::filesystem::path DataDirectory(const std::filesystem::path& programDirectory) {
    if (programDirectory.empty()) return {};
    const std::filesystem::path data = (programDirectory / VYX_DATA_FROM_PROGRAMS).lexically_normal();
    std::error_code error;
    // A missing or unreadable directory gives false here, not an exception.
    if (!std::filesystem::is_directory(data, error)) return {};
    return data;
}

std::filesystem::path DemoSongPath(const std::filesystem::path& programDirectory) {
    const std::filesystem::path data = DataDirectory(programDirectory);
    if (data.empty()) return {};
    const std::filesystem::path demo = data / "demo.vyx";
    std::error_code error;
    if (!std::filesystem::is_regular_file(demo, error)) return {};
    return demo;
}

}  // namespace vyx
