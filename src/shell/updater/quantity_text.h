// Sizes and spans as the updater's texts write them: "256 MiB", "1000 bytes", "10 minutes", "30 s".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velto::shell::updater {

std::string size_text(uint64_t bytes);
std::string span_text(std::chrono::milliseconds span);

}  // namespace velto::shell::updater
