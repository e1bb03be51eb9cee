/*
 * Runs xclip as a child process, with stderr discarded, to put bytes on an X selection or read
 * them back, and gives each call a one-minute limit. xclip_put writes the bytes to xclip's stdin
 * and then closes it so xclip sees the end of the data. xclip_get closes stdin at once and reads
 * the output. It then waits for xclip to exit, but only for whatever time the read left of the one
 * minute.
 */
#include "support/xclip.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/child_process.h"

namespace velto::test {
namespace {

constexpr auto kLimit = std::chrono::seconds(60);

ChildProcess start_xclip(const std::string& selection, const std::string& type, const char* direction) {
  ChildOptions options;
  options.discard_stderr = true;
  return ChildProcess({"xclip", "-selection", selection, "-t", type, direction}, options);
}

}  // namespace

bool xclip_put(const std::string& selection, const std::string& type, const std::string& bytes) {
  ChildProcess xclip = start_xclip(selection, type, "-i");
  // xclip reads all of it, then serves it from a child of its own and returns.
  const bool written = xclip.write_bytes(bytes);
  xclip.close_stdin();
  // A failed write still waits for the exit, so no xclip is left running, and the call then
  // reports false.
  return xclip.wait_exit(kLimit) == 0 && written;
}

std::optional<std::string> xclip_get(const std::string& selection, const std::string& type) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  ChildProcess xclip = start_xclip(selection, type, "-o");
  xclip.close_stdin();
  std::optional<std::string> bytes = xclip.read_to_end(kLimit);
  const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               deadline - std::chrono::steady_clock::now()));
  // A nonzero exit counts as no data, even if xclip printed something before exiting.
  if (!bytes || xclip.wait_exit(left) != 0) return std::nullopt;
  return bytes;
}

}  // namespace velto::test
