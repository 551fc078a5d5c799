// Fuzz target: a command line of any arguments (the input cut at zero bytes) through
// the host-option parser, and every argument as a --keys list. Whatever is not an
// option comes back as it was given, in its order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_video/host_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);

    for (const std::string& arg : args) {
        std::vector<vyx::ScriptedKey> keys;
        std::string error;
        if (!vyx::ParseKeyList(arg, keys, error) && error.empty()) std::abort();
    }

    const std::vector<std::string> given = args;
    const vyx::HostOptions options = vyx::ExtractHostOptions(args);
    // What is left is a subsequence of what was given.
    std::size_t next = 0;
    for (const std::string& rest : args) {
        while (next < given.size() && given[next] != rest) ++next;
        if (next == given.size()) std::abort();
        ++next;
    }
    if (args.size() + options.Unknown.size() > given.size()) std::abort();
    return 0;
}
