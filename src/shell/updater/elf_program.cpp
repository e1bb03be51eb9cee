/*
 * Checks the first bytes of a file against the ELF header this build would itself carry. The
 * processor, byte order and word size are fixed at compile time from the target macros.
 * not_a_program copies the header and compares it with them, returning the first reason the bytes
 * fail as a text.
 */
#include "shell/updater/elf_program.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velto::shell::updater {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
constexpr std::string_view kMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
constexpr std::string_view kMachineName = "ARM64";
#else
#error "no ELF machine is known for this processor"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
using Header = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
// This guarantees that reading kElfHeadSize bytes is always enough for this build's header.
static_assert(sizeof(Header) <= kElfHeadSize);

}  // namespace

std::string_view this_machine() { return kMachineName; }

std::optional<std::string> not_a_program(std::string_view head) {
  if (head.empty()) return "it is empty";
  // Too few bytes for the magic count as "not ELF". Text starting with "#!" is named as a script
  // instead.
  if (head.size() < SELFMAG || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
    return head.starts_with("#!") ? "it is a script" : "it is not an ELF executable";
  if (head.size() < sizeof(Header)) return "its ELF header is cut short";
  Header h;
  // The header is copied rather than cast, since the bytes of the text need not be aligned for the
  // header struct.
  std::memcpy(&h, head.data(), sizeof h);
  if (h.e_ident[EI_CLASS] != kClass || h.e_ident[EI_DATA] != kData || h.e_machine != kMachine)
    return "it is an ELF file for another processor";
  // Both fixed-address (ET_EXEC) and position-independent (ET_DYN) images pass; relocatable
  // objects and core files are refused.
  if (h.e_type != ET_EXEC && h.e_type != ET_DYN) return "it is an ELF file but not an executable";
  return std::nullopt;
}

}  // namespace velto::shell::updater
