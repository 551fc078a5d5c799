// Libraries opened when first used (SDL2, libchafa, libpng): dlopen of the name the
// runtime package installs, and a table of just the functions the program calls, so
// that runs which never use a library do not pay for loading it at start.
#pragma once

#include <dlfcn.h>

#include <string>

namespace vyx {

// A library's table of functions, or why it could not be had.
template <typename Table>
struct LoadedLibrary {
    Table Functions;
    std::string Error;  // empty when every function was found

    const Table* Get(std::string& error) const {
        if (Error.empty()) return &Functions;
        error = Error;
        return nullptr;
    }
};

// The versioned name is the one the runtime package installs; the plain one only comes
// with the development files, so the reason given is the versioned name's. The handle
// stays open: the functions are used until the program ends.
inline void* OpenLibrary(const char* soname, const char* plain, const char* library,
                         std::string& error) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    const char* reason = dlerror();
    const std::string why = reason != nullptr ? reason : "not found";
    handle = dlopen(plain, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = std::string("cannot load ") + library + ": " + why;
    return handle;
}

// Fills one entry of a table; the first missing function is the one named in the error.
template <typename Function>
void FindFunction(void* handle, const char* library, const char* name, Function& function,
                  std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr && error.empty()) error = std::string(library) + " has no " + name;
}

}  // namespace vyx
