// Opening libchafa and libpng on demand (chafa_library.h, png_library.h).
#include "platform/host_video/chafa_library.h"
#include "platform/host_video/png_library.h"
#include "platform/host_sdl/loaded_library.h"

namespace vyx {
namespace {

// Opens libchafa and fills its function table, returning table and error text together so that the
// caller can keep both. A null handle ends the work at once, with the error string as OpenLibrary
// left it.
LoadedLibrary<ChafaLibrary> OpenChafa() {
    LoadedLibrary<ChafaLibrary> loaded;
    // This is a reference into the returned object, so whatever the lookups below write to it
    // travels back with the table.
    std::string& e = loaded.Error;
    void* h = OpenLibrary("libchafa.so.0", "libchafa.so", "libchafa", e);
    if (h == nullptr) return loaded;
    ChafaLibrary& f = loaded.Functions;
    const char* l = "libchafa";
    // The symbol names are plain strings, so the compiler cannot tell whether a name belongs to
    // the slot beside it. A wrong pairing would still build and then call one function with
    // another's arguments, so name and slot must be changed together.
    FindFunction(h, l, "chafa_set_n_threads", f.SetNThreads, e);
    FindFunction(h, l, "chafa_term_info_new", f.TermInfoNew, e);
    FindFunction(h, l, "chafa_term_info_unref", f.TermInfoUnref, e);
    FindFunction(h, l, "chafa_term_info_set_seq", f.TermInfoSetSeq, e);
    FindFunction(h, l, "chafa_symbol_map_new", f.SymbolMapNew, e);
    FindFunction(h, l, "chafa_symbol_map_add_by_tags", f.SymbolMapAddByTags, e);
    FindFunction(h, l, "chafa_symbol_map_unref", f.SymbolMapUnref, e);
    FindFunction(h, l, "chafa_canvas_config_new", f.CanvasConfigNew, e);
    FindFunction(h, l, "chafa_canvas_config_unref", f.CanvasConfigUnref, e);
    FindFunction(h, l, "chafa_canvas_config_set_geometry", f.CanvasConfigSetGeometry, e);
    FindFunction(h, l, "chafa_canvas_config_set_cell_geometry", f.CanvasConfigSetCellGeometry, e);
    FindFunction(h, l, "chafa_canvas_config_set_pixel_mode", f.CanvasConfigSetPixelMode, e);
    FindFunction(h, l, "chafa_canvas_config_set_canvas_mode", f.CanvasConfigSetCanvasMode, e);
    FindFunction(h, l, "chafa_canvas_config_set_color_extractor", f.CanvasConfigSetColorExtractor, e);
    FindFunction(h, l, "chafa_canvas_config_set_dither_mode", f.CanvasConfigSetDitherMode, e);
    FindFunction(h, l, "chafa_canvas_config_set_preprocessing_enabled",
         f.CanvasConfigSetPreprocessingEnabled, e);
    FindFunction(h, l, "chafa_canvas_config_set_work_factor", f.CanvasConfigSetWorkFactor, e);
    FindFunction(h, l, "chafa_canvas_config_set_symbol_map", f.CanvasConfigSetSymbolMap, e);
    FindFunction(h, l, "chafa_canvas_new", f.CanvasNew, e);
    FindFunction(h, l, "chafa_canvas_unref", f.CanvasUnref, e);
    FindFunction(h, l, "chafa_canvas_draw_all_pixels", f.CanvasDrawAllPixels, e);
    FindFunction(h, l, "chafa_canvas_get_char_at", f.CanvasGetCharAt, e);
    FindFunction(h, l, "chafa_canvas_get_raw_colors_at", f.CanvasGetRawColorsAt, e);
    FindFunction(h, l, "chafa_canvas_print", f.CanvasPrint, e);
    // This one belongs to GLib, which libchafa is built on: chafa_canvas_print returns a GString,
    // and this is the function that frees it. It is looked up through the libchafa handle, so GLib
    // needs no opening of its own.
    FindFunction(h, l, "g_string_free", f.StringFree, e);
    // The thread count is set only if no error was recorded, because after a failed lookup the
    // pointer could be unusable. It happens here, before the table is handed out, so no caller can
    // draw with it earlier.
    if (e.empty()) {
        // A frame's canvases are small: handing them to a pool of threads costs more
        // than it saves, and the player should not occupy several cores for its screen.
        f.SetNThreads(1);
    }
    return loaded;  // the handle stays open: the functions are used until the end
}

// Works as OpenChafa does, but needs no set-up call after the lookups. The slots take their types
// from the declarations in png.h, so the library found at run time has to match those headers.
LoadedLibrary<PngLibrary> OpenPng() {
    LoadedLibrary<PngLibrary> loaded;
    std::string& e = loaded.Error;
    void* h = OpenLibrary("libpng16.so.16", "libpng16.so", "libpng", e);
    if (h == nullptr) return loaded;
    PngLibrary& f = loaded.Functions;
    const char* l = "libpng";
    FindFunction(h, l, "png_create_write_struct", f.CreateWriteStruct, e);
    FindFunction(h, l, "png_create_info_struct", f.CreateInfoStruct, e);
    FindFunction(h, l, "png_destroy_write_struct", f.DestroyWriteStruct, e);
    FindFunction(h, l, "png_set_longjmp_fn", f.SetLongjmpFn, e);
    FindFunction(h, l, "png_init_io", f.InitIo, e);
    FindFunction(h, l, "png_set_IHDR", f.SetIhdr, e);
    FindFunction(h, l, "png_write_info", f.WriteInfo, e);
    FindFunction(h, l, "png_write_row", f.WriteRow, e);
    FindFunction(h, l, "png_write_end", f.WriteEnd, e);
    return loaded;
}

}  // namespace

// The static holds the outcome of the one attempt, failure included: a library that could not be
// opened is not tried again in this process, and later calls get their answer from the same
// object.
const ChafaLibrary* LoadChafa(std::string& error) {
    static const LoadedLibrary<ChafaLibrary> loaded = OpenChafa();  // once, whichever thread asks first
    return loaded.Get(error);
}

// Has its own static, so asking for libpng does not open libchafa, nor the other way round.
const PngLibrary* LoadPng(std::string& error) {
    static const LoadedLibrary<PngLibrary> loaded = OpenPng();
    return loaded.Get(error);
}

}  // namespace vyx
