// A thread with a stack of a chosen size, started, named and joined in one call.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace velto::shell {

// Runs body on a new thread with stack_bytes of stack and waits for it. Fails, without running
// body, when the thread cannot be created. The name is cut to the system's 15 bytes.
Result<void> run_on_sized_thread(const std::string& name, size_t stack_bytes, const std::function<void()>& body);

}  // namespace velto::shell
