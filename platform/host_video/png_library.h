// libpng, opened when a PNG snapshot is first written rather than when the program
// starts, so that runs which write none do not pay for loading it.
//
// The snapshot writer calls libpng through the table LoadPng returns; the types and
// constants still come from libpng's headers. The library is opened once per process
// and stays open until it ends.
#pragma once

#include <png.h>

#include <string>

namespace vyx {

struct PngLibrary {
    decltype(&png_create_write_struct) CreateWriteStruct = nullptr;
    decltype(&png_create_info_struct) CreateInfoStruct = nullptr;
    decltype(&png_destroy_write_struct) DestroyWriteStruct = nullptr;
    decltype(&png_set_longjmp_fn) SetLongjmpFn = nullptr;  // what png_jmpbuf calls
    decltype(&png_init_io) InitIo = nullptr;
    decltype(&png_set_IHDR) SetIhdr = nullptr;
    decltype(&png_write_info) WriteInfo = nullptr;
    decltype(&png_write_row) WriteRow = nullptr;
    decltype(&png_write_end) WriteEnd = nullptr;
};

// The functions of libpng, or null with a one-line reason in error when it cannot be
// opened. Safe to call from any thread; every call returns the same table.
const PngLibrary* LoadPng(std::string& error);

}  // namespace vyx
