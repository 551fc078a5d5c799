#include "importer/libxmp_padding.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vyx {
namespace {

// libxmp keeps four guard bytes before each sample's sound (the block it frees starts
// there) and four frames after it, and unrolls the way back of a ping-pong loop past
// the loop's end.
constexpr size_t GuardBytesBefore = 4;
constexpr size_t GuardFramesAfter = 4;
// The way back of a sustain loop reaches at most the loop's length past the sample's
// end; a little more for the interpolation's reach.
constexpr size_t ReachFramesBeyond = 16;

// An envelope's loop and sustain points are indexes into its table of points, read as
// the file gives them (up to 255): past the last instrument's tables, at most this far.
constexpr size_t EnvelopeReachBytes = 2 * sizeof(short) * 256 + sizeof(xmp_instrument);

// A synth instrument's extras in libxmp 4.5: its magic, the wave table's loop, then the
// table of waves and the table of volumes, 64 entries each, read at indexes up to 256.
constexpr uint32_t WaveTableMagic = 0x041bc81a;
constexpr size_t WaveTableExtrasBytes = 3 * 4 + 2 * 64;
constexpr size_t WaveTableReachBytes = 3 * 4 + 64 + 257;

// Moves a block libxmp allocated into a zeroed one of `bytes`, keeping its first `keep`
// bytes; nullptr when there is no memory, and the old block stays.
void* Moved(void* block, size_t keep, size_t bytes) {
    void* moved = std::calloc(1, bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(keep, malloc_usable_size(block)));
    std::free(block);
    return moved;
}

void PadSample(xmp_sample& s) {
    if (s.data == nullptr || s.len <= 0 || (s.flg & XMP_SAMPLE_SYNTH) != 0) return;
    const size_t frameBytes = (s.flg & XMP_SAMPLE_16BIT) != 0 ? 2 : 1;
    const auto len = static_cast<size_t>(s.len);
    size_t frames = len + GuardFramesAfter;
    if ((s.flg & XMP_SAMPLE_LOOP) != 0 && (s.flg & XMP_SAMPLE_LOOP_BIDIR) != 0 && s.lpe > s.lps) {
        frames += static_cast<size_t>(std::max(0, (s.lpe - s.lps) - (s.len - s.lpe)));
    }
    const size_t keep = GuardBytesBefore + frames * frameBytes;
    const size_t bytes = keep + (len + ReachFramesBeyond) * frameBytes;
    void* moved = Moved(s.data - GuardBytesBefore, keep, bytes);
    if (moved != nullptr) s.data = static_cast<unsigned char*>(moved) + GuardBytesBefore;
}

void PadInstruments(xmp_module& mod) {
    if (mod.xxi == nullptr || mod.ins <= 0) return;
    const size_t keep = sizeof(xmp_instrument) * static_cast<size_t>(mod.ins);
    if (void* moved = Moved(mod.xxi, keep, keep + EnvelopeReachBytes))
        mod.xxi = static_cast<xmp_instrument*>(moved);
}

void PadWaveTable(xmp_instrument& in) {
    if (in.extra == nullptr || malloc_usable_size(in.extra) < WaveTableExtrasBytes) return;
    uint32_t magic;
    std::memcpy(&magic, in.extra, sizeof magic);
    if (magic != WaveTableMagic) return;
    if (void* moved = Moved(in.extra, WaveTableExtrasBytes, WaveTableReachBytes)) in.extra = moved;
}

}  // namespace

void PadLibxmpBuffers(xmp_context context) {
    if ((xmp_vercode >> 8) != 0x0405) return;
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    if (info.mod == nullptr) return;
    xmp_module& mod = *info.mod;
    for (int i = 0; i < mod.smp; ++i) PadSample(mod.xxs[i]);
    PadInstruments(mod);
    for (int i = 0; i < mod.ins; ++i) PadWaveTable(mod.xxi[i]);
}

}  // namespace vyx
