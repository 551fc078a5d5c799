#include "platform/host_sdl/sdl_library.h"

#include <dlfcn.h>


namespace vyx {
namespace {

struct Loaded {
    SdlLibrary Functions;
    std::string Error;  // empty when every function was found
};

template <typename Function>
bool Find(void* handle, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr && error.empty()) error = std::string("SDL2 has no ") + name;
    return function != nullptr;
}

Loaded Open() {
    Loaded loaded;
    // The versioned name is the one the runtime package installs; the plain one only
    // comes with the development files.
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen("libSDL2.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loaded.Error = std::string("cannot load SDL2: ") + (reason != nullptr ? reason : "not found");
        return loaded;
    }
    SdlLibrary& f = loaded.Functions;
    std::string& e = loaded.Error;
    Find(handle, "SDL_InitSubSystem", f.InitSubSystem, e);
    Find(handle, "SDL_QuitSubSystem", f.QuitSubSystem, e);
    Find(handle, "SDL_GetError", f.GetError, e);
    Find(handle, "SDL_SetHint", f.SetHint, e);
    Find(handle, "SDL_GetTicks", f.GetTicks, e);
    Find(handle, "SDL_OpenAudioDevice", f.OpenAudioDevice, e);
    Find(handle, "SDL_CloseAudioDevice", f.CloseAudioDevice, e);
    Find(handle, "SDL_PauseAudioDevice", f.PauseAudioDevice, e);
    Find(handle, "SDL_GetCurrentVideoDriver", f.GetCurrentVideoDriver, e);
    Find(handle, "SDL_CreateWindow", f.CreateWindow, e);
    Find(handle, "SDL_DestroyWindow", f.DestroyWindow, e);
    Find(handle, "SDL_ShowWindow", f.ShowWindow, e);
    Find(handle, "SDL_HideWindow", f.HideWindow, e);
    Find(handle, "SDL_SetWindowTitle", f.SetWindowTitle, e);
    Find(handle, "SDL_GetWindowSurface", f.GetWindowSurface, e);
    Find(handle, "SDL_UpdateWindowSurfaceRects", f.UpdateWindowSurfaceRects, e);
    Find(handle, "SDL_CreateRGBSurfaceWithFormat", f.CreateRGBSurfaceWithFormat, e);
    Find(handle, "SDL_FreeSurface", f.FreeSurface, e);
    Find(handle, "SDL_SetSurfaceBlendMode", f.SetSurfaceBlendMode, e);
    Find(handle, "SDL_FillRect", f.FillRect, e);
    Find(handle, "SDL_MapRGB", f.MapRGB, e);
    Find(handle, "SDL_UpperBlit", f.BlitSurface, e);
    Find(handle, "SDL_StartTextInput", f.StartTextInput, e);
    Find(handle, "SDL_PollEvent", f.PollEvent, e);
    Find(handle, "SDL_WaitEventTimeout", f.WaitEventTimeout, e);
    // The handle stays open: the functions are used until the program ends.
    return loaded;
}

}  // namespace

const SdlLibrary* LoadSdl(std::string& error) {
    static const Loaded loaded = Open();  // once, whichever thread asks first
    if (!loaded.Error.empty()) {
        error = loaded.Error;
        return nullptr;
    }
    return &loaded.Functions;
}

}  // namespace vyx
