#include "platform/host_video/terminal_input.h"
namespace vyx {
TerminalKeys DecodeTerminalInput(std::string_view bytes, InputEnd) { TerminalKeys k; k.Consumed = bytes.size(); return k; }
}  // namespace vyx
