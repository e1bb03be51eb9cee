#include "platform/http/streamed_get.h"

#include "platform/http/http_client.h"

namespace velto::platform::http {

Result<void> streamed_get(const StreamedGet& get, const StreamStart& start, const StreamPiece& piece) {
  Request req;
  req.method = "GET";
  req.url = get.url;
  req.follow_redirects = true;
  req.idle_timeout = get.idle_timeout;
  auto res = send(std::move(req));
  if (!res) return err(get.texts.request + res.error());
  Response& response = **res;
  if (auto s = response.error_for_status(); !s) return err(get.texts.status + s.error());
  const std::optional<uint64_t> length = response.content_length();
  if (length && *length > get.max_bytes) return err(get.texts.too_large);

  VELTO_TRY_VOID(start(length));
  uint64_t received = 0;
  while (true) {
    auto chunk = response.chunk();
    if (!chunk) return err(get.texts.chunk + chunk.error());
    if (!*chunk) return ok();
    const std::string& bytes = **chunk;
    if (bytes.size() > get.max_bytes - received) return err(get.texts.too_large);
    VELTO_TRY_VOID(piece(bytes, received));
    received += bytes.size();
  }
}

}  // namespace velto::platform::http
