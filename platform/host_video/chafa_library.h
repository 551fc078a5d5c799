// libchafa (and glib beneath it), opened when a terminal picture is first drawn with
// symbols, sixels or kitty images rather than when the program starts: loading them
// costs about a millisecond that a WAV render, a run with no screen or one that only
// shows text would otherwise pay at every start.
//
// The picture code calls chafa through the table LoadChafa returns; the types and
// constants still come from chafa's headers. The library is opened once per process
// and stays open until it ends.
#pragma once

#include <chafa.h>

#include <string>

namespace vyx {

struct ChafaLibrary {
    decltype(&chafa_set_n_threads) SetNThreads = nullptr;
    decltype(&chafa_term_info_new) TermInfoNew = nullptr;
    decltype(&chafa_term_info_unref) TermInfoUnref = nullptr;
    decltype(&chafa_term_info_set_seq) TermInfoSetSeq = nullptr;
    decltype(&chafa_symbol_map_new) SymbolMapNew = nullptr;
    decltype(&chafa_symbol_map_add_by_tags) SymbolMapAddByTags = nullptr;
    decltype(&chafa_symbol_map_unref) SymbolMapUnref = nullptr;
    decltype(&chafa_canvas_config_new) CanvasConfigNew = nullptr;
    decltype(&chafa_canvas_config_unref) CanvasConfigUnref = nullptr;
    decltype(&chafa_canvas_config_set_geometry) CanvasConfigSetGeometry = nullptr;
    decltype(&chafa_canvas_config_set_cell_geometry) CanvasConfigSetCellGeometry = nullptr;
    decltype(&chafa_canvas_config_set_pixel_mode) CanvasConfigSetPixelMode = nullptr;
    decltype(&chafa_canvas_config_set_canvas_mode) CanvasConfigSetCanvasMode = nullptr;
    decltype(&chafa_canvas_config_set_color_extractor) CanvasConfigSetColorExtractor = nullptr;
    decltype(&chafa_canvas_config_set_dither_mode) CanvasConfigSetDitherMode = nullptr;
    decltype(&chafa_canvas_config_set_preprocessing_enabled) CanvasConfigSetPreprocessingEnabled =
        nullptr;
    decltype(&chafa_canvas_config_set_work_factor) CanvasConfigSetWorkFactor = nullptr;
    decltype(&chafa_canvas_config_set_symbol_map) CanvasConfigSetSymbolMap = nullptr;
    decltype(&chafa_canvas_new) CanvasNew = nullptr;
    decltype(&chafa_canvas_unref) CanvasUnref = nullptr;
    decltype(&chafa_canvas_draw_all_pixels) CanvasDrawAllPixels = nullptr;
    decltype(&chafa_canvas_get_char_at) CanvasGetCharAt = nullptr;
    decltype(&chafa_canvas_get_raw_colors_at) CanvasGetRawColorsAt = nullptr;
    decltype(&chafa_canvas_print) CanvasPrint = nullptr;
    // glib's, found through chafa, which brings it in. Spelled out: newer glib headers
    // make g_string_free a macro.
    gchar* (*StringFree)(GString* string, gboolean free_segment) = nullptr;
};

// The functions of libchafa, or null with a one-line reason in error when it cannot
// be opened. Safe to call from any thread; every call returns the same table.
const ChafaLibrary* LoadChafa(std::string& error);

}  // namespace vyx
