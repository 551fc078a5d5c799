// Preloaded into a player to make it run as on a machine without libchafa and libpng:
// opening either fails as a missing library does; everything else opens as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr && (std::strstr(file, "libchafa") || std::strstr(file, "libpng")))
        return nullptr;
    return real(file, mode);
}
