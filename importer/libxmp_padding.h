// libxmp 4.5 reads past the end of some of its buffers when a module asks it to: the way
// back of a ping-pong sustain loop is played from beyond the sample's end, an envelope
// is read at whatever sustain or loop point the file gives, and a synth instrument's wave
// table at whatever index its loop bytes give. What it finds
// there is whatever the heap held before, so the same module sounded different from one
// run (or one batch) to the next, and so did every figure measured on it. Moving those
// buffers into ones with silence after them makes libxmp play the same every time.
#pragma once

#include <xmp.h>

namespace vyx {

// Call after the module is loaded and before its player starts. libxmp frees the new
// buffers itself with the module, as it would have freed its own. Does nothing with a
// libxmp whose buffers are laid out otherwise than 4.5's.
void PadLibxmpBuffers(xmp_context context);

}  // namespace vyx
