// One module in, one song out: capture with libxmp, encode, and check the result with
// the player's own loader before anyone writes it. Optionally measures how alike the
// song sounds to the module. Safe to run on several threads at once.
//
// libxmp reads untrusted files and has crashed on some: ImportModuleApart runs the whole
// import in a child process, so a crash, an endless loop or a blow-up costs that module
// one line and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "importer/child_process.h"
#include "importer/encoder.h"
#include "importer/module_capture.h"

namespace vyx::import {

struct ImportOptions {
    EncodeOptions Encode;
    CaptureLimits Limits;
    bool Compare = false;
    ChildLimits Child;                   // ImportModuleApart's limits
    std::function<void()> InChildFirst;  // tests: runs in the child before the import
    std::string PlotFile;                // with Compare: the comparison drawn into this PNG file
};

struct ImportResult {
    bool Ok = false;
    std::string Error;          // one line, when not Ok
    std::vector<uint8_t> Song;  // the song file's bytes
    std::vector<std::string> Warnings;
    std::vector<std::string> Details;  // what was lost or bought where, for -v
    std::string Format;                // the module's format, as libxmp names it
    std::string Title;                 // the song's title (code page 437)
    int Channels = 0;
    int Samples = 0;
    int Positions = 0;
    int TicksPerRow = 1;
    double Seconds = 0;
    std::optional<std::string> Similarity;  // one line, with Compare
    std::optional<double> SimilarityMean;
    bool OutOfMemory = false;    // the Error is for want of memory
    bool UnknownFormat = false;  // the Error is that libxmp knows no such format
};

ImportResult ImportModule(const uint8_t* data, size_t size, const ImportOptions& options = {});
ImportResult ImportModule(const ModuleInput& module, const ImportOptions& options = {});

// The same import in a child process of its own, within options.Child's limits. A child
// that crashes, runs out of time or memory gives an Error such as "libxmp crashed
// reading it (signal 11)".
ImportResult ImportModuleApart(const ModuleInput& module, const ImportOptions& options = {});

// The result as bytes and back (how the child hands it over). Parsing refuses anything
// but what SerialiseResult wrote.
std::vector<uint8_t> SerialiseResult(const ImportResult& result);
std::optional<ImportResult> ParseResult(const std::vector<uint8_t>& bytes);

// Whether --compare can measure in this build.
bool CanCompare();

}  // namespace vyx::import
