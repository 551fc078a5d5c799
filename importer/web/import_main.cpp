// The importer's module for the web page (web build with libxmp only): one module's
// bytes in, the song's bytes and one line out, as vyximport says it.
//
// A page has no child processes, so the page runs this module in a Worker instead: a
// module that crashes libxmp or loops costs that Worker, which the page ends and
// replaces, and never the player. The page loads it only when a module is dropped.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "importer/import.h"
#include "platform/console/safe_text.h"

namespace {

vyx::import::ImportResult last;
std::string line;

std::string Size(size_t bytes) {
    char text[32];
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    return text;
}

}  // namespace

extern "C" {

// Imports the module; returns 1 with a song, 0 with the reason in vyx_import_line.
EMSCRIPTEN_KEEPALIVE int vyx_import(const uint8_t* data, int size, const char* name,
                                    const char* song_name) {
    last = vyx::import::ImportModule(data, static_cast<size_t>(size));
    const std::string shown = vyx::SafeText(name);
    if (!last.Ok) {
        line = "vyximport: " + shown + ": " + vyx::SafeText(last.Error);
        return 0;
    }
    const long seconds = std::lround(last.Seconds);
    char length[32];
    std::snprintf(length, sizeof length, "%ld:%02ld", seconds / 60, seconds % 60);
    line = "vyximport: " + shown + " -> " + vyx::SafeText(song_name) + ": " +
           Size(static_cast<size_t>(size)) + " -> " + Size(last.Song.size());
    if (size > 0)
        line += " (" + std::to_string(last.Song.size() * 100 / static_cast<size_t>(size)) + "%)";
    line += ", " + std::to_string(last.Channels) + " channels, " + std::to_string(last.Samples) +
            " samples, " + std::to_string(last.Positions) + " positions, " + length + " [" +
            vyx::SafeText(last.Format) + "]";
    for (const std::string& warning : last.Warnings)
        line += "\nvyximport: " + shown + ": warning: " + vyx::SafeText(warning);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* vyx_import_line() {
    return line.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* vyx_import_song() {
    return last.Song.data();
}
EMSCRIPTEN_KEEPALIVE int vyx_import_song_size() {
    return static_cast<int>(last.Song.size());
}

}  // extern "C"
