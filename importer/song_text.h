// Texts between modules, song headers and the terminal. Module texts are bytes of
// unknown code page; song texts are code page 437; what vyximport prints must never carry
// a control code to the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "authoring/song_builder.h"

namespace vyx::import {

// Module bytes as code page 437: control codes become spaces, trailing spaces go.
std::string ModuleTextTo437(const std::string& bytes);
// UTF-8 (a command line) as code page 437; characters it lacks become '?'.
std::string Utf8To437(const std::string& text);
// At most `bytes` bytes, cut without leaving a half character (437 has none).
std::string Cut(const std::string& text, size_t bytes);

// The message block: the module's comment (lines wrapped at the screen's 41 columns),
// then the instrument names, at most 255 lines. Empty when there is nothing to say.
MessageSpec BuildMessage(const std::string& comment, const std::vector<std::string>& names);

// Bytes from a module made safe and readable for a UTF-8 terminal: printable ASCII stays,
// code page 437 letters become their Unicode characters, control codes become '?'.
std::string PrintableText(const std::string& bytes);

}  // namespace vyx::import
