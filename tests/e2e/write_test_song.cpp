// Writes the short song the listening test plays: about five seconds of tones and
// noise on several channels, with an intro and a loop.
//
// Usage: vyx_write_test_song OUTPUT.vyx
#include <cstdio>
#include <exception>

#include "tests/e2e/e2e_songs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.vyx\n", argv[0]);
        return 2;
    }
    try {
        vyx::e2e::MusicSong(2).Save(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
