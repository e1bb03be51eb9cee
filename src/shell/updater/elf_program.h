// Whether the first bytes of a file are those of a program this computer runs: an ELF
// executable of the running program's word size, byte order and processor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velto::shell::updater {

// How many first bytes the check reads (an ELF header of 64 bits).
inline constexpr size_t kElfHeadSize = 64;

// The processor the programs are for, as the texts name it: "x86-64".
std::string_view this_machine();

// None for a program of this computer; else why not, e.g. "it is a script" or
// "it is an ELF file for another processor".
std::optional<std::string> not_a_program(std::string_view head);

}  // namespace velto::shell::updater
