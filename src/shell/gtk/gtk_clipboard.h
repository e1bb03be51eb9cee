// The clipboard access layer on the GTK clipboard (the CLIPBOARD selection, and PRIMARY).
//
//   GtkShellClipboard clipboard(queue);
//   if (auto r = clipboard.set_text("ไทย"); !r) log(r.error());
//   auto previous = clipboard.read_text();   // none: no text there, or the owner did not answer
//
// Text that is not UTF-8 or holds a NUL character (which would cut it short) is refused with an
// error, and the clipboard keeps what it held.
//
// Thread-safety: read_text and set_text may be called from any thread; they are carried out on
// the main thread (at once when called there) and wait for the outcome. store_for_manager
// belongs to the main thread.
#pragma once

#include <optional>
#include <string>

#include "shell/app_handle.h"

namespace velto::shell {

class MainQueue;

class GtkShellClipboard : public Clipboard {
 public:
  explicit GtkShellClipboard(MainQueue& queue);
  ~GtkShellClipboard() override;
  GtkShellClipboard(const GtkShellClipboard&) = delete;
  GtkShellClipboard& operator=(const GtkShellClipboard&) = delete;

  std::optional<std::string> read_text() override;
  Result<void> set_text(std::string text) override;
  std::optional<std::string> read_primary_text() override;
  Result<void> set_primary_text(std::string text) override;

  // Hands the text we own to the desktop's clipboard manager, so it outlives this process.
  // Returns at once when no manager runs or we own nothing. Main thread, before the loop ends.
  void store_for_manager();

 private:
  std::optional<std::string> read(bool primary);
  Result<void> set(bool primary, std::string text);
  std::optional<std::string> read_on_main(bool primary);
  Result<void> set_on_main(bool primary, std::string text);

  MainQueue& queue_;
  struct Owned;
  Owned* owned_ = nullptr;          // what we serve while we own CLIPBOARD (main thread)
  Owned* owned_primary_ = nullptr;  // the same for PRIMARY
};

}  // namespace velto::shell
