// Fuzz target: any bytes a terminal might send, decoded as one read and as a run of
// reads cut where the input says. A read that may be continued keeps only an unfinished
// sequence at its end; a final read uses everything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host_video/terminal_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the length of each read.
    const std::size_t chunk = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const vyx::TerminalKeys whole = vyx::DecodeTerminalInput(bytes, vyx::InputEnd::Final);
    if (whole.Consumed != bytes.size()) std::abort();
    if (whole.Keys.size() > bytes.size()) std::abort();

    std::string pending;
    std::size_t keys = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        pending += bytes.substr(at, chunk);
        const bool last = at + chunk >= bytes.size();
        const vyx::TerminalKeys part = vyx::DecodeTerminalInput(
            pending, last ? vyx::InputEnd::Final : vyx::InputEnd::MoreMayFollow);
        if (part.Consumed > pending.size()) std::abort();
        if (last && part.Consumed != pending.size()) std::abort();
        keys += part.Keys.size();
        pending.erase(0, part.Consumed);
    }
    if (keys > bytes.size()) std::abort();
    return 0;
}
