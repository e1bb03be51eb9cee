/*
 * Stands in for a global-shortcut facility. Accelerator texts still go through the shared parser,
 * so they can be checked, but registering or unregistering any shortcut returns the same error.
 */
#include "shell/refusing_shortcuts.h"

#include "shell/accelerator.h"

namespace velto::shell {

Result<Shortcut> RefusingShortcuts::parse(std::string_view accelerator) { return parse_accelerator(accelerator); }

Result<void> RefusingShortcuts::register_shortcut(const Shortcut&) {
  return err("global shortcuts are not available: the shell was given no global-shortcut facility");
}

Result<void> RefusingShortcuts::unregister_shortcut(const Shortcut&) {
  return err("global shortcuts are not available: the shell was given no global-shortcut facility");
}

}  // namespace velto::shell
