// A fresh directory under the system's temporary folder, removed with its contents
// when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vyx::testing {

class TempDirectory {
public:
    TempDirectory() {
        // mkdtemp writes the name it picked over the six X characters, so it needs a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "vyx-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
    }
    ~TempDirectory() {
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!Path.empty()) std::filesystem::remove_all(Path, error);
    }
    // A copy would delete the directory while the other object still used it.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadFile(const std::string& name) const {
        // Binary mode keeps line ends as they are; a file that cannot be opened reads as an empty
        // string.
        std::ifstream in(Path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path Path;
};

}  // namespace vyx::testing
