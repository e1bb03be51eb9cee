// The global-shortcut facility the shell answers with until a real one is given to it:
// texts still parse, but every registration is refused.
#pragma once

#include "shell/app_handle.h"

namespace velto::shell {

class RefusingShortcuts : public GlobalShortcuts {
 public:
  Result<Shortcut> parse(std::string_view accelerator) override;
  Result<void> register_shortcut(const Shortcut& s) override;
  Result<void> unregister_shortcut(const Shortcut& s) override;
  void set_handler(Handler) override {}
};

}  // namespace velto::shell
