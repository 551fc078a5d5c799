// vyxplay: plays one VYX song.
#include "player/frame/start_up.h"

int main(int argc, char** argv) { return vyx::RunPlayer(argc, argv); }

// The desktop and sound-server libraries SDL loads keep a few allocations for the life
// of the process; in sanitizer builds these are not this program's leaks. This list
// takes the place of the window back end's, adding the sound server's client library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libSDL2\nleak:libpulse.so\n"
           "leak:libasound.so\n";
}
