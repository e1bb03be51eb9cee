// A loopback service whose every answer is a 200 reply of about 512 MB, the opening of a JSON
// document padded without end, for the bound on service replies. It counts what it managed to
// send and notices when the client hangs up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "support/loopback.h"

namespace velto::testing {

class EndlessReplyServer {
 public:
  enum class Length { Announced, Unannounced };
  // opening: the first bytes of the body, e.g. {"text":"
  EndlessReplyServer(std::string opening, Length length);

  std::string base() const { return http_.base(); }
  // Waits until an answer has ended (the client hung up, or everything went out); false on time out.
  bool wait_until_answer_ended(std::chrono::milliseconds limit) const;
  uint64_t bytes_sent() const { return sent_.load(); }
  bool client_hung_up() const { return hung_up_.load(); }

  static constexpr uint64_t kBodySize = uint64_t{512} << 20;

 private:
  std::string opening_;
  std::atomic<uint64_t> sent_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> hung_up_{false};
  HttpServer http_;  // last: stopped before what its handler uses goes away
};

}  // namespace velto::testing
