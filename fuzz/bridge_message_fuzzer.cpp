// The page bridge's message reader on any bytes: no crash, no sanitizer report, no read deeper
// than the nesting limit, and the arguments of every accepted call write out and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/bridge_message.h"

using namespace velto::shell;

namespace {

int depth_of(const nlohmann::json& j) {
  // Bounded by the reader's limit, so recursion is safe here.
  int deepest = 0;
  if (j.is_structured())
    for (const auto& v : j) deepest = std::max(deepest, depth_of(v));
  return j.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = parse_bridge_message(text);
  if (!m || m->kind != BridgeMessage::Kind::Call) return 0;
  if (!m->args.is_object() || m->id <= 0 || m->command.empty()) std::abort();
  if (!m->refusal.empty() && !m->args.empty()) std::abort();
  // The message is one level, so its arguments hold at most one fewer.
  if (depth_of(m->args) > kMaxPageMessageDepth - 1) {
    std::fprintf(stderr, "arguments %d deep were accepted\n", depth_of(m->args));
    std::abort();
  }
  const std::string written = m->args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string again = "{\"t\":\"t\",\"k\":\"call\",\"id\":1,\"cmd\":\"c\",\"args\":" + written + "}";
  auto back = parse_bridge_message(again);
  if (!back || !back->refusal.empty()) {
    std::fprintf(stderr, "written arguments do not read back: %s\n", written.c_str());
    std::abort();
  }
  return 0;
}
