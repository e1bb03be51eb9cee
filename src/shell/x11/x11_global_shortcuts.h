// Global shortcuts on X11: passive key grabs on the root window of the default display.
//
//   X11GlobalShortcuts shortcuts(app);             // opens its own X connection ($DISPLAY)
//   shortcuts.set_handler(on_shortcut);
//   if (auto s = shortcuts.parse("Alt+Space"))
//     if (auto r = shortcuts.register_shortcut(*s); !r) log(r.error());   // "XGrabKey failed: BadAccess ..."
//
// Delivery: each press is delivered once, also while the key is held and auto-repeats; the handler
// runs on the main thread (app.run_on_main_thread). After it returns, a short-lived thread with an
// X connection of its own checks the shortcut's main key with XQueryKeymap at once and then every
// 50 ms, and calls the handler with Released on that thread as soon as the key is up. The facility
// owns these watchers: the next press joins those that have ended, the destructor all the others.
// Releasing a modifier while the main key stays down is not a release. The server's own KeyRelease
// (with detectable auto-repeat, sent only when the key really goes up) also ends the press at once,
// so a press that follows a release is always a new press, however soon it comes after the release
// and whatever the poll has seen; should that press reach the main thread before the watcher has
// delivered the release, the release is delivered there first, so a press's release always comes
// before the next press.
//
// Thread-safety: every member may be called from any thread. Register and unregister are carried
// out on the main thread (directly when called there) and wait for the outcome. The handler is
// always called with the registry lock held, and never for a shortcut that is no longer registered;
// register and unregister take the same lock, so never call them while holding a lock the handler
// takes. Works with any AppHandle whose main thread runs its posted jobs.
//
// Failures: without an X display every registration fails with the reason; a combination that
// another client has grabbed fails with the X error's text; unregistering a shortcut that is not
// registered fails harmlessly.
#pragma once

#include <memory>

#include "shell/app_handle.h"

namespace velto::shell {

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(AppHandle& app);
  // Stops delivery, joins the release watchers, releases every grab and closes the connection.
  ~X11GlobalShortcuts() override;
  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  Result<Shortcut> parse(std::string_view accelerator) override;
  Result<void> register_shortcut(const Shortcut& s) override;
  Result<void> unregister_shortcut(const Shortcut& s) override;
  void set_handler(Handler h) override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace velto::shell
