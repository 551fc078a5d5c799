/*
 * Opens SDL2 at the first request and hands out a table of its functions. LoadSdl owns one static
 * result; building it runs Open, which gets a library handle and looks up each entry by its
 * exported name. Table and error text travel together, and the caller gets the table when that
 * text is empty, otherwise null and a copy of the text.
 */
#include "platform/host_sdl/sdl_library.h"

#include "platform/host_sdl/loaded_library.h"

namespace vyx {
namespace {

LoadedLibrary<SdlLibrary> Open() {
    LoadedLibrary<SdlLibrary> loaded;
    void* handle = OpenLibrary("libSDL2-2.0.so.0", "libSDL2.so", "SDL2", loaded.Error);
    // OpenLibrary has already put its reason in loaded.Error, which is what makes Get return null
    // later.
    if (handle == nullptr) return loaded;
    SdlLibrary& f = loaded.Functions;
    std::string& e = loaded.Error;
    // A missing function does not stop the lookups, but one is enough to have the whole table
    // refused, so callers need not test single entries.
    FindFunction(handle, "SDL2", "SDL_InitSubSystem", f.InitSubSystem, e);
    FindFunction(handle, "SDL2", "SDL_QuitSubSystem", f.QuitSubSystem, e);
    FindFunction(handle, "SDL2", "SDL_GetError", f.GetError, e);
    FindFunction(handle, "SDL2", "SDL_SetHint", f.SetHint, e);
    FindFunction(handle, "SDL2", "SDL_GetTicks", f.GetTicks, e);
    FindFunction(handle, "SDL2", "SDL_OpenAudioDevice", f.OpenAudioDevice, e);
    FindFunction(handle, "SDL2", "SDL_CloseAudioDevice", f.CloseAudioDevice, e);
    FindFunction(handle, "SDL2", "SDL_PauseAudioDevice", f.PauseAudioDevice, e);
    FindFunction(handle, "SDL2", "SDL_GetCurrentVideoDriver", f.GetCurrentVideoDriver, e);
    FindFunction(handle, "SDL2", "SDL_CreateWindow", f.CreateWindow, e);
    FindFunction(handle, "SDL2", "SDL_DestroyWindow", f.DestroyWindow, e);
    FindFunction(handle, "SDL2", "SDL_ShowWindow", f.ShowWindow, e);
    FindFunction(handle, "SDL2", "SDL_HideWindow", f.HideWindow, e);
    FindFunction(handle, "SDL2", "SDL_SetWindowTitle", f.SetWindowTitle, e);
    FindFunction(handle, "SDL2", "SDL_GetWindowSurface", f.GetWindowSurface, e);
    FindFunction(handle, "SDL2", "SDL_UpdateWindowSurfaceRects", f.UpdateWindowSurfaceRects, e);
    FindFunction(handle, "SDL2", "SDL_CreateRGBSurfaceWithFormat", f.CreateRGBSurfaceWithFormat, e);
    FindFunction(handle, "SDL2", "SDL_FreeSurface", f.FreeSurface, e);
    FindFunction(handle, "SDL2", "SDL_SetSurfaceBlendMode", f.SetSurfaceBlendMode, e);
    FindFunction(handle, "SDL2", "SDL_FillRect", f.FillRect, e);
    FindFunction(handle, "SDL2", "SDL_MapRGB", f.MapRGB, e);
    // SDL_BlitSurface is a macro in SDL's headers, so dlsym has to be given the function behind
    // it.
    FindFunction(handle, "SDL2", "SDL_UpperBlit", f.BlitSurface, e);
    FindFunction(handle, "SDL2", "SDL_StartTextInput", f.StartTextInput, e);
    FindFunction(handle, "SDL2", "SDL_PollEvent", f.PollEvent, e);
    FindFunction(handle, "SDL2", "SDL_WaitEventTimeout", f.WaitEventTimeout, e);
    // The handle stays open: the functions are used until the program ends.
    return loaded;
}

}  // namespace

const SdlLibrary* LoadSdl(std::string& error) {
    // A failure is kept too: later calls report the same reason without trying again.
    static const LoadedLibrary<SdlLibrary> loaded = Open();  // once, whichever thread asks first
    return loaded.Get(error);
}

}  // namespace vyx
