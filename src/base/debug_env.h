#pragma once

#include <cstdlib>

namespace velto {

// The verbose diagnostics are on when TOBREL_DEBUG exists, whatever its value.
// Callers read it at the moments their design says (once per capture, at every delivery).
inline bool debug_enabled() { return std::getenv("TOBREL_DEBUG") != nullptr; }

}  // namespace velto
