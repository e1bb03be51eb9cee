// A GET whose body is handed on piece by piece as it arrives, with a bound on its length: a file
// too large to hold in memory (a model, an update's package). Redirects are followed; a transfer
// that brings no byte for idle_timeout is abandoned.
//
//   http::StreamedGet get{.url = url, .idle_timeout = 60s, .max_bytes = limit,
//                         .texts = {"request: ", "status: ", "download chunk: ", "too large"}};
//   auto r = http::streamed_get(get,
//       [&](std::optional<uint64_t> length) { return open_file(); },       // once, after the head
//       [&](const std::string& piece, uint64_t before) { return write(piece); });
//
// Each failure reads as its text's prefix and the client's description ("request: error sending
// request for url (...)", "download chunk: the connection closed after 400 of 1000 bytes"), or as
// the too_large text for a body announced or found longer than max_bytes. A callback's failure
// is returned as it is. Returning, for any cause, drops the connection: nothing more is read.
// Blocks the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace velto::platform::http {

struct StreamedGetTexts {
  std::string request;    // before send()'s failure
  std::string status;     // before error_for_status()'s
  std::string chunk;      // before chunk()'s
  std::string too_large;  // the whole text for a body past max_bytes
};

struct StreamedGet {
  std::string url;
  std::chrono::milliseconds idle_timeout{0};  // zero: never
  uint64_t max_bytes = 0;
  StreamedGetTexts texts;
};

// The head has passed the status and length checks: length is the announced one, if any.
using StreamStart = std::function<Result<void>(std::optional<uint64_t> length)>;
// One piece within the bound; before counts the bytes of the pieces handed on earlier.
using StreamPiece = std::function<Result<void>(const std::string& piece, uint64_t before)>;

Result<void> streamed_get(const StreamedGet& get, const StreamStart& start, const StreamPiece& piece);

}  // namespace velto::platform::http
