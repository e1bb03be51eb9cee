// Shells and helpers shared by the hotkey tests.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/dictation_session.h"
#include "store/app_state.h"
#include "support/headless_shell.h"

#include "settle.h"

namespace velto::test {

using namespace std::chrono_literals;

// The headless shell with AppState and the dictation session managed. Dictation threads are detached and hold the
// handle, so the destructor lets them end first.
template <class Base = shell::HeadlessShell>
class DictationShell : public Base {
 public:
  template <class... Args>
  explicit DictationShell(Args&&... args) : Base(std::forward<Args>(args)...) {
    this->template manage<store::AppState>(store::new_app_state());
    this->template manage<engine::DictationSession>(engine::new_dictation_session());
  }
  ~DictationShell() override { settle(); }

  store::AppState& app_state() { return this->template state<store::AppState>(); }
  engine::DictationSession& session() { return this->template state<engine::DictationSession>(); }

  // Payloads of dictation:state sent to "main", in order.
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : this->events_named("dictation:state"))
      if (e.target == "main") out.push_back(e.payload);
    return out;
  }

  // Waits until "main" has seen exactly n state events (or the time is up), then answers them.
  std::vector<std::string> wait_states(size_t n, std::chrono::milliseconds timeout = 30s) {
    this->wait_for(
        [&](const std::vector<shell::EmittedEvent>& evs) {
          size_t count = 0;
          for (const auto& e : evs)
            if (e.event == "dictation:state" && e.target == "main") ++count;
          return count >= n;
        },
        timeout);
    return states();
  }

  void settle() { test::settle(*this); }
};

inline std::string quoted(const char* s) { return "\"" + std::string(s) + "\""; }

}  // namespace velto::test
