// One short connection to the sound server for a question: the server's default source, the
// list of sources, one source's details. Runs its own main loop on the calling thread.
#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::platform::audio {

struct SourceDetails {
  std::string name;
  std::optional<std::string> description;
  pa_sample_spec spec{};
  bool is_monitor = false;  // the monitor of an output, not an input
};

class PulseQuery {
 public:
  // Connects to the server that PULSE_SERVER or the user's setup names. Errors are the
  // server's own description, such as "Connection refused".
  static Result<std::unique_ptr<PulseQuery>> connect();
  ~PulseQuery();
  PulseQuery(const PulseQuery&) = delete;
  PulseQuery& operator=(const PulseQuery&) = delete;

  // The server's default source name; empty when it names none.
  Result<std::string> default_source_name();
  // Every source, in the server's order.
  Result<std::vector<SourceDetails>> sources();
  // One source by name; "No such entity" when it does not exist.
  Result<SourceDetails> source(const std::string& name);

 private:
  PulseQuery() = default;
  Result<void> wait(pa_operation* op);
  std::string last_error() const;

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace velto::platform::audio
