// The clipboard access layer on the GTK clipboard (the CLIPBOARD selection, and PRIMARY).
//
//   GtkShellClipboard clipboard(queue);
//   if (auto r = clipboard.set_text("ไทย"); !r) log(r.error());
//   auto previous = clipboard.read_text();   // none: no text there, or the owner did not answer
//   auto all = clipboard.save(Selection::Clipboard);   // every target, to put back later
//
// Text that is not UTF-8 or holds a NUL character (which would cut it short) is refused with an
// error, and the clipboard keeps what it held.
//
// Thread-safety: the Clipboard members may be called from any thread; they are carried out on
// the main thread (at once when called there) and wait for the outcome. set_keeper and
// keep_after_quit belong to the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  std::optional<SelectionContent> save(Selection which) override;
  uint64_t held_mark(Selection which) override;
  Result<void> restore(Selection which, SelectionContent content, uint64_t mark) override;

  // The command that starts the process which serves what we hold after we quit (argv, the
  // program first); empty: none, and what we hold goes with us unless a manager takes it.
  void set_keeper(std::vector<std::string> command) { keeper_ = std::move(command); }
  // What we hold stays available after this process: the clipboard goes to the desktop's
  // clipboard manager where one runs; otherwise, and PRIMARY always, to the keeper. Returns
  // once they have it (each bounded). Main thread, before the loop ends.
  void keep_after_quit();

 private:
  struct Owned;
  std::optional<std::string> read(bool primary);
  Result<void> set(bool primary, std::string text);
  std::optional<std::string> read_on_main(bool primary);
  std::optional<SelectionContent> save_on_main(bool primary);
  Result<void> set_on_main(bool primary, std::string text);
  Result<void> offer_on_main(bool primary, SelectionContent content);
  Result<void> take(Owned* owned);
  Owned*& held(bool primary) { return primary ? owned_primary_ : owned_; }

  MainQueue& queue_;
  Owned* owned_ = nullptr;          // what we serve while we own CLIPBOARD (main thread)
  Owned* owned_primary_ = nullptr;  // the same for PRIMARY
  uint64_t marks_ = 0;              // the last mark given (main thread)
  std::vector<std::string> keeper_;
};

}  // namespace velto::shell
