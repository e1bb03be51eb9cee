/*
 * Serves one large body to every GET and POST, sent either with a Content-Length or chunked. Both
 * providers share send_piece, which writes the body in 64 KiB pieces and updates atomics that the
 * test reads from its own thread: bytes sent, whether the client hung up, and whether an answer
 * ended.
 */
#include "support/endless_reply.h"

#include <algorithm>
#include <thread>

namespace velto::testing {

namespace {
constexpr size_t kPiece = 64 * 1024;
}

EndlessReplyServer::EndlessReplyServer(std::string opening, Length length) : opening_(std::move(opening)) {
  auto send_piece = [this](size_t offset, httplib::DataSink& sink) {
    std::string piece;
    if (offset == 0) piece = opening_;
    const uint64_t left = kBodySize - offset;
    // offset counts the bytes already sent. The first piece is opening_ padded with 'a' to 64 KiB,
    // and the last piece is cut to what remains of kBodySize.
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, left)), 'a');
    if (!sink.write(piece.data(), piece.size())) {
      hung_up_ = true;
      ended_ = true;
      return false;
    }
    sent_ += piece.size();
    if (offset + piece.size() >= kBodySize) {
      ended_ = true;
      sink.done();
    }
    return true;
  };
  // success is false when the connection ended before the body did.
  auto on_release = [this](bool success) {
    if (!success) hung_up_ = true;
    ended_ = true;
  };
  auto answer = [length, send_piece, on_release](const httplib::Request&, httplib::Response& res) {
    if (length == Length::Announced)
      res.set_content_provider(
          kBodySize, "application/json",
          [send_piece](size_t offset, size_t, httplib::DataSink& sink) { return send_piece(offset, sink); },
          on_release);
    else
      res.set_chunked_content_provider("application/json", send_piece, on_release);
  };
  http_.server().Get(".*", answer);
  http_.server().Post(".*", answer);
  http_.start();
}

bool EndlessReplyServer::wait_until_answer_ended(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ended_) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velto::testing
