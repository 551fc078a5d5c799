// SDL2, opened when a window or the SDL audio device is first wanted rather than when
// the program starts. SDL2 pulls in the desktop's and the sound server's client
// libraries, and loading them costs a few milliseconds that a WAV render, a run with
// no screen or a run in a terminal would otherwise pay at every start.
//
// The back ends call SDL through the table of functions LoadSdl returns; the types and
// constants still come from SDL's headers. The library is opened once per process and
// stays open until it ends (SDL keeps threads and allocations of its own).
#pragma once

#include <SDL.h>

#include <string>

namespace vyx {

struct SdlLibrary {
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_GetTicks) GetTicks = nullptr;
    // Audio.
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    // Window and events.
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_ShowWindow) ShowWindow = nullptr;
    decltype(&SDL_HideWindow) HideWindow = nullptr;
    decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
    decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects = nullptr;
    decltype(&SDL_CreateRGBSurfaceWithFormat) CreateRGBSurfaceWithFormat = nullptr;
    decltype(&SDL_FreeSurface) FreeSurface = nullptr;
    decltype(&SDL_SetSurfaceBlendMode) SetSurfaceBlendMode = nullptr;
    decltype(&SDL_FillRect) FillRect = nullptr;
    decltype(&SDL_MapRGB) MapRGB = nullptr;
    decltype(&SDL_UpperBlit) BlitSurface = nullptr;  // what SDL_BlitSurface names
    decltype(&SDL_StartTextInput) StartTextInput = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
};

// The functions of the SDL2 library, or null with a one-line reason in error when it
// cannot be opened. Safe to call from any thread; every call returns the same table.
const SdlLibrary* LoadSdl(std::string& error);

}  // namespace vyx
