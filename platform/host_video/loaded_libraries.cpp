// Opening libchafa and libpng on demand (chafa_library.h, png_library.h).
#include <dlfcn.h>

#include "platform/host_video/chafa_library.h"
#include "platform/host_video/png_library.h"

namespace vyx {
namespace {

template <typename Function>
void Find(void* handle, const char* library, const char* name, Function& function,
          std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr && error.empty()) error = std::string(library) + " has no " + name;
}

// The versioned name is the one the runtime package installs; the plain one only comes
// with the development files.
void* Open(const char* soname, const char* plain, const char* library, std::string& error) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    // The reason given is the versioned name's: the plain one is only a fallback.
    const char* reason = dlerror();
    std::string why = reason != nullptr ? reason : "not found";
    handle = dlopen(plain, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = std::string("cannot load ") + library + ": " + why;
    return handle;
}

template <typename Table>
struct Loaded {
    Table Functions;
    std::string Error;  // empty when every function was found
};

Loaded<ChafaLibrary> OpenChafa() {
    Loaded<ChafaLibrary> loaded;
    std::string& e = loaded.Error;
    void* h = Open("libchafa.so.0", "libchafa.so", "libchafa", e);
    if (h == nullptr) return loaded;
    ChafaLibrary& f = loaded.Functions;
    const char* l = "libchafa";
    Find(h, l, "chafa_set_n_threads", f.SetNThreads, e);
    Find(h, l, "chafa_term_info_new", f.TermInfoNew, e);
    Find(h, l, "chafa_term_info_unref", f.TermInfoUnref, e);
    Find(h, l, "chafa_term_info_set_seq", f.TermInfoSetSeq, e);
    Find(h, l, "chafa_symbol_map_new", f.SymbolMapNew, e);
    Find(h, l, "chafa_symbol_map_add_by_tags", f.SymbolMapAddByTags, e);
    Find(h, l, "chafa_symbol_map_unref", f.SymbolMapUnref, e);
    Find(h, l, "chafa_canvas_config_new", f.CanvasConfigNew, e);
    Find(h, l, "chafa_canvas_config_unref", f.CanvasConfigUnref, e);
    Find(h, l, "chafa_canvas_config_set_geometry", f.CanvasConfigSetGeometry, e);
    Find(h, l, "chafa_canvas_config_set_cell_geometry", f.CanvasConfigSetCellGeometry, e);
    Find(h, l, "chafa_canvas_config_set_pixel_mode", f.CanvasConfigSetPixelMode, e);
    Find(h, l, "chafa_canvas_config_set_canvas_mode", f.CanvasConfigSetCanvasMode, e);
    Find(h, l, "chafa_canvas_config_set_color_extractor", f.CanvasConfigSetColorExtractor, e);
    Find(h, l, "chafa_canvas_config_set_dither_mode", f.CanvasConfigSetDitherMode, e);
    Find(h, l, "chafa_canvas_config_set_preprocessing_enabled",
         f.CanvasConfigSetPreprocessingEnabled, e);
    Find(h, l, "chafa_canvas_config_set_work_factor", f.CanvasConfigSetWorkFactor, e);
    Find(h, l, "chafa_canvas_config_set_symbol_map", f.CanvasConfigSetSymbolMap, e);
    Find(h, l, "chafa_canvas_new", f.CanvasNew, e);
    Find(h, l, "chafa_canvas_unref", f.CanvasUnref, e);
    Find(h, l, "chafa_canvas_draw_all_pixels", f.CanvasDrawAllPixels, e);
    Find(h, l, "chafa_canvas_get_char_at", f.CanvasGetCharAt, e);
    Find(h, l, "chafa_canvas_get_raw_colors_at", f.CanvasGetRawColorsAt, e);
    Find(h, l, "chafa_canvas_print", f.CanvasPrint, e);
    Find(h, l, "g_string_free", f.StringFree, e);
    if (e.empty()) {
        // A frame's canvases are small: handing them to a pool of threads costs more
        // than it saves, and the player should not occupy several cores for its screen.
        f.SetNThreads(1);
    }
    return loaded;  // the handle stays open: the functions are used until the end
}

Loaded<PngLibrary> OpenPng() {
    Loaded<PngLibrary> loaded;
    std::string& e = loaded.Error;
    void* h = Open("libpng16.so.16", "libpng16.so", "libpng", e);
    if (h == nullptr) return loaded;
    PngLibrary& f = loaded.Functions;
    const char* l = "libpng";
    Find(h, l, "png_create_write_struct", f.CreateWriteStruct, e);
    Find(h, l, "png_create_info_struct", f.CreateInfoStruct, e);
    Find(h, l, "png_destroy_write_struct", f.DestroyWriteStruct, e);
    Find(h, l, "png_set_longjmp_fn", f.SetLongjmpFn, e);
    Find(h, l, "png_init_io", f.InitIo, e);
    Find(h, l, "png_set_IHDR", f.SetIhdr, e);
    Find(h, l, "png_write_info", f.WriteInfo, e);
    Find(h, l, "png_write_row", f.WriteRow, e);
    Find(h, l, "png_write_end", f.WriteEnd, e);
    return loaded;
}

template <typename Table>
const Table* Result(const Loaded<Table>& loaded, std::string& error) {
    if (!loaded.Error.empty()) {
        error = loaded.Error;
        return nullptr;
    }
    return &loaded.Functions;
}

}  // namespace

const ChafaLibrary* LoadChafa(std::string& error) {
    static const Loaded<ChafaLibrary> loaded = OpenChafa();  // once, whichever thread asks first
    return Result(loaded, error);
}

const PngLibrary* LoadPng(std::string& error) {
    static const Loaded<PngLibrary> loaded = OpenPng();
    return Result(loaded, error);
}

}  // namespace vyx
