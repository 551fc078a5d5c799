// The SDL2 back end: an audio device at the card's own rate, 8-bit unsigned mono (or
// 16-bit signed, converted here, when the device will not take 8-bit), with a device
// buffer a good deal shorter than one output half so the card's halves are not
// batched. The device's callback thread pulls the card and so runs its interrupt.
#pragma once

#include <memory>
#include <string>

#include "platform/host_audio/audio_backend.h"

namespace vyx {

// Opens a device that plays silence until Start feeds it the card; nothing, with a
// one-line error, if SDL has none to give.
std::unique_ptr<AudioBackend> OpenSdlAudio(Machine& machine, BlasterCard& card, std::string& error);

}  // namespace vyx
