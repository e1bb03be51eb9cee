// A shell without windows for tests: it records every emitted event, runs main-thread jobs in
// order on a loop thread of its own, and keeps fake windows that record the operations asked of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "shell/app_handle.h"

namespace velto::shell {

struct EmittedEvent {
  std::string target;  // a window label, or "*" for every window
  std::string event;
  std::string payload;
  std::chrono::steady_clock::time_point at;
};

class HeadlessWindow : public Window {
 public:
  explicit HeadlessWindow(std::string label, bool visible = false) : label_(std::move(label)), visible_(visible) {}
  std::string label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<void> toggle_maximize() override;
  Result<void> start_dragging() override;
  Result<void> set_size(LogicalSize size) override;
  Result<void> set_position(LogicalPosition pos) override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  NativeHandleKind native_handle_kind() override { return NativeHandleKind::None; }

  // What tests look at.
  bool visible() const;
  std::vector<std::string> operations() const;  // e.g. "show", "size 300x56", "position 810,934"
  void set_monitor(std::optional<Monitor> m);

 private:
  void record(std::string op);
  mutable std::mutex mutex_;
  std::string label_;
  bool visible_;
  std::vector<std::string> ops_;
  std::optional<Monitor> monitor_ = Monitor{1920, 1080, 1.0};
};

// Shortcuts that tests fire by hand with press() and release().
class HeadlessShortcuts : public GlobalShortcuts {
 public:
  explicit HeadlessShortcuts(AppHandle& app) : app_(app) {}
  Result<Shortcut> parse(std::string_view accelerator) override;
  Result<void> register_shortcut(const Shortcut& s) override;
  Result<void> unregister_shortcut(const Shortcut& s) override;
  void set_handler(Handler h) override;

  // Delivers an edge as the real facility would: under the registry lock, only when registered.
  void fire(const Shortcut& s, ShortcutEdge edge);
  std::vector<Shortcut> registered() const;

 private:
  AppHandle& app_;
  mutable std::recursive_mutex registry_;
  std::vector<Shortcut> registered_;
  Handler handler_;
};

// An in-memory clipboard; tests can make it refuse to be set. put and put_primary stand for
// another program's copy; a save keeps the text and any targets put beside it.
class HeadlessClipboard : public Clipboard {
 public:
  std::optional<std::string> read_text() override;
  Result<void> set_text(std::string text) override;
  std::optional<std::string> read_primary_text() override;
  Result<void> set_primary_text(std::string text) override;
  std::optional<SelectionContent> save(Selection which) override;
  uint64_t held_mark(Selection which) override;
  // Puts the content back as a set would (it shows in sets() with its text), when mark still holds.
  Result<void> restore(Selection which, SelectionContent content, uint64_t mark) override;

  // Test helpers.
  void put(std::optional<std::string> text);
  void put_primary(std::optional<std::string> text);
  // Another program's copy of targets besides the text (an image, say).
  void put_targets(Selection which, std::vector<SelectionTarget> targets);
  std::vector<SelectionTarget> targets(Selection which) const;
  std::vector<std::string> primary_sets() const;  // every PRIMARY text set, in order
  void refuse_sets(std::optional<std::string> error_text);
  std::vector<std::string> sets() const;  // every text set, in order

 private:
  struct Held {
    std::optional<std::string> text;
    std::vector<SelectionTarget> targets;
    uint64_t mark = 0;  // 0: another program's, or nobody's
    std::vector<std::string> sets;
  };
  Held& held(Selection which) { return which == Selection::Primary ? primary_ : clipboard_; }
  const Held& held(Selection which) const { return which == Selection::Primary ? primary_ : clipboard_; }
  Result<void> set(Selection which, std::string text);

  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
  Held clipboard_, primary_;
  uint64_t marks_ = 0;
};

// A tray that keeps what was built; tests choose menu items with choose().
class HeadlessTray : public Tray {
 public:
  explicit HeadlessTray(AppHandle& app) : app_(app) {}
  Result<void> build(TrayIconSpec spec) override;
  // True once an icon was built.
  bool shown() override;

  // Test helpers.
  void refuse_builds(std::optional<std::string> error_text);
  std::vector<TrayIconSpec> built() const;
  // Calls the menu handler of the icon at index with item_id, on the calling thread.
  void choose(size_t index, std::string_view item_id);

 private:
  AppHandle& app_;
  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
  std::vector<TrayIconSpec> built_;
};

class HeadlessShell : public AppHandle {
 public:
  // data_dir: the folder app_data_dir() answers.
  explicit HeadlessShell(std::filesystem::path data_dir = {});
  ~HeadlessShell() override;

  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  Result<void> emit_all(std::string_view event, std::string payload_json) override;
  Result<void> run_on_main_thread(std::function<void()> job) override;
  Result<void> run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::filesystem::path> app_data_dir() override;
  GlobalShortcuts& global_shortcut() override { return shortcuts_; }
  Clipboard& clipboard() override { return clipboard_; }
  Tray& tray() override { return tray_; }
  void exit(int code) override;
  void restart() override;
  Result<void> open_url(std::string_view url) override;
  // Nothing here draws: accepted and forgotten.
  Result<void> set_prefer_dark(bool) override { return ok(); }

  // Test helpers.
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view event) const;
  void clear_events();
  // Waits until pred(events()) holds or the time runs out; returns whether it held.
  bool wait_for(const std::function<bool(const std::vector<EmittedEvent>&)>& pred, std::chrono::milliseconds timeout);
  void add_window(std::shared_ptr<HeadlessWindow> w);
  void remove_window(std::string_view label);
  std::shared_ptr<HeadlessWindow> headless_window(std::string_view label);
  HeadlessShortcuts& shortcuts() { return shortcuts_; }
  HeadlessClipboard& headless_clipboard() { return clipboard_; }
  HeadlessTray& headless_tray() { return tray_; }
  // Runs every job posted so far, then returns.
  void drain_main_thread();
  bool on_main_thread() const override { return std::this_thread::get_id() == loop_.get_id(); }
  std::optional<int> exit_code() const;
  int restarts() const { return restarts_.load(); }
  std::vector<std::string> opened_urls() const;
  // Stops the loop; later run_on_main_thread calls fail.
  void stop_loop();

 private:
  void loop();
  void record(std::string target, std::string_view event, std::string payload);

  std::filesystem::path data_dir_;
  mutable std::mutex events_mutex_;
  std::condition_variable events_cv_;
  std::vector<EmittedEvent> events_;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_cv_;
  std::deque<std::function<void()>> jobs_;
  // Waiting for their time, in the order posted; moved to jobs_ when due.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timed_;
  bool stopping_ = false;
  bool loop_ended_ = false;
  std::thread loop_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  HeadlessShortcuts shortcuts_{*this};
  HeadlessClipboard clipboard_;
  HeadlessTray tray_{*this};
  std::optional<int> exit_code_;
  std::atomic<int> restarts_{0};
  std::vector<std::string> urls_;
};

}  // namespace velto::shell
