/*
 * Headless versions of the shell's window, shortcut, event-loop, clipboard and tray services,
 * recording what is asked of them for tests. HeadlessShell runs a thread as its main thread:
 * run_on_main_thread and run_on_main_thread_after queue jobs that loop() runs one at a time.
 * Emitted events land in a list that wait_for watches through events_cv_. HeadlessClipboard stamps
 * each selection with a mark, so restore() only puts saved content back when nothing changed the
 * selection since the save. Shortcut and tray handlers run only when a test calls fire() or
 * choose().
 */
#include "support/headless_shell.h"

#include <algorithm>
#include <cstdio>

#include "shell/accelerator.h"
#include "shell/main_thread_call.h"

namespace velto::shell {

// ---- HeadlessWindow ----

void HeadlessWindow::record(std::string op) {
  // Each call appends under the mutex; operations() returns a copy in call order.
  std::lock_guard g(mutex_);
  ops_.push_back(std::move(op));
}
Result<void> HeadlessWindow::show() {
  {
    std::lock_guard g(mutex_);
    visible_ = true;
  }
  // The lock above ended before this call, because record() takes the same non-recursive mutex and
  // holding it would deadlock.
  record("show");
  return ok();
}
Result<void> HeadlessWindow::hide() {
  {
    std::lock_guard g(mutex_);
    visible_ = false;
  }
  record("hide");
  return ok();
}
Result<void> HeadlessWindow::set_focus() {
  record("focus");
  return ok();
}
Result<void> HeadlessWindow::minimize() {
  record("minimize");
  return ok();
}
Result<void> HeadlessWindow::toggle_maximize() {
  record("toggle_maximize");
  return ok();
}
Result<void> HeadlessWindow::start_dragging() {
  record("start_dragging");
  return ok();
}
Result<void> HeadlessWindow::set_size(LogicalSize s) {
  char buf[64];
  // %g drops trailing zeros: 800 by 600 gives "size 800x600", and 1280.5 by 720 gives "size
  // 1280.5x720".
  std::snprintf(buf, sizeof buf, "size %gx%g", s.width, s.height);
  record(buf);
  return ok();
}
Result<void> HeadlessWindow::set_position(LogicalPosition p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "position %g,%g", p.x, p.y);
  record(buf);
  return ok();
}
Result<std::optional<Monitor>> HeadlessWindow::current_monitor() {
  std::lock_guard g(mutex_);
  return monitor_;
}
Result<void> HeadlessWindow::set_ignore_cursor_events(bool ignore) {
  record(ignore ? "ignore_cursor_events on" : "ignore_cursor_events off");
  return ok();
}
bool HeadlessWindow::visible() const {
  std::lock_guard g(mutex_);
  return visible_;
}
std::vector<std::string> HeadlessWindow::operations() const {
  std::lock_guard g(mutex_);
  return ops_;
}
void HeadlessWindow::set_monitor(std::optional<Monitor> m) {
  std::lock_guard g(mutex_);
  monitor_ = m;
}

// ---- HeadlessShortcuts ----

Result<Shortcut> HeadlessShortcuts::parse(std::string_view accelerator) { return parse_accelerator(accelerator); }

Result<void> HeadlessShortcuts::register_shortcut(const Shortcut& s) {
  std::lock_guard g(registry_);
  // Equality comes from Shortcut's ==, so registering an equal shortcut twice fails.
  if (std::find(registered_.begin(), registered_.end(), s) != registered_.end())
    return err("shortcut already registered");
  registered_.push_back(s);
  return ok();
}

Result<void> HeadlessShortcuts::unregister_shortcut(const Shortcut& s) {
  std::lock_guard g(registry_);
  auto it = std::find(registered_.begin(), registered_.end(), s);
  if (it == registered_.end()) return err("shortcut not registered");
  registered_.erase(it);
  return ok();
}

void HeadlessShortcuts::set_handler(Handler h) {
  std::lock_guard g(registry_);
  handler_ = std::move(h);
}

void HeadlessShortcuts::fire(const Shortcut& s, ShortcutEdge edge) {
  std::lock_guard g(registry_);
  // An unregistered shortcut, or a missing handler, fires nothing.
  if (!handler_ || std::find(registered_.begin(), registered_.end(), s) == registered_.end()) return;
  handler_(app_, s, edge);
}

std::vector<Shortcut> HeadlessShortcuts::registered() const {
  std::lock_guard g(registry_);
  return registered_;
}

// ---- HeadlessShell ----

HeadlessShell::HeadlessShell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {
  add_window(std::make_shared<HeadlessWindow>("main", true));
  add_window(std::make_shared<HeadlessWindow>("overlay", false));
  // Both windows exist before the loop thread starts.
  loop_ = std::thread([this] { loop(); });
}

HeadlessShell::~HeadlessShell() { stop_loop(); }

void HeadlessShell::stop_loop() {
  {
    std::lock_guard g(jobs_mutex_);
    stopping_ = true;
  }
  jobs_cv_.notify_all();
  // When called from a job on the loop thread, the join is skipped, because a thread cannot join
  // itself.
  if (loop_.joinable() && std::this_thread::get_id() != loop_.get_id()) loop_.join();
}

void HeadlessShell::loop() {
  std::unique_lock lk(jobs_mutex_);
  while (true) {
    // Moves every timed job whose time has come into jobs_, then reports whether there is work or
    // a stop.
    const auto due = [&] {
      const auto now = std::chrono::steady_clock::now();
      for (auto it = timed_.begin(); it != timed_.end();) {
        if (it->first <= now) {
          jobs_.push_back(std::move(it->second));
          it = timed_.erase(it);
        } else {
          ++it;
        }
      }
      return stopping_ || !jobs_.empty();
    };
    while (!due()) {
      // timed_ is unsorted, so the earliest due time is found by a scan: jobs due at +50 ms and
      // +20 ms wake the loop at +20 ms.
      if (timed_.empty()) {
        jobs_cv_.wait(lk);
      } else {
        auto next = timed_.front().first;
        for (const auto& t : timed_) next = std::min(next, t.first);
        jobs_cv_.wait_until(lk, next);
      }
    }
    // Jobs queued before the stop still run; the loop leaves only once jobs_ is empty.
    if (jobs_.empty() && stopping_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs unlocked so it can queue more jobs; the notify after it wakes any thread
    // waiting on jobs_cv_.
    lk.unlock();
    job();
    lk.lock();
    jobs_cv_.notify_all();
  }
  loop_ended_ = true;
  // Timed jobs that never came due are dropped, outside the lock (a destructor may post).
  auto dropped = std::move(timed_);
  // A moved-from container is only valid but unspecified, so it is emptied explicitly.
  timed_.clear();
  lk.unlock();
  dropped.clear();
  jobs_cv_.notify_all();
}

Result<void> HeadlessShell::run_on_main_thread(std::function<void()> job) {
  {
    std::lock_guard g(jobs_mutex_);
    // Refused once stopping, so no job waits in a queue that loop() will not run.
    if (stopping_ || loop_ended_) return err("event loop has ended");
    jobs_.push_back(std::move(job));
  }
  jobs_cv_.notify_all();
  return ok();
}

Result<void> HeadlessShell::run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> job) {
  {
    std::lock_guard g(jobs_mutex_);
    if (stopping_ || loop_ended_) return err("event loop has ended");
    // Due at enqueue time plus delay; a zero delay is due at the loop's next wake.
    timed_.emplace_back(std::chrono::steady_clock::now() + delay, std::move(job));
  }
  jobs_cv_.notify_all();
  return ok();
}

// Jobs run in queue order, so the no-op posted here comes after every job already queued; its
// result is discarded.
void HeadlessShell::drain_main_thread() {
  (void)call_on_main_thread<void>(*this, [] { return ok(); });
}

void HeadlessShell::record(std::string target, std::string_view event, std::string payload) {
  {
    std::lock_guard g(events_mutex_);
    events_.push_back({std::move(target), std::string(event), std::move(payload), std::chrono::steady_clock::now()});
  }
  events_cv_.notify_all();
}

Result<void> HeadlessShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  // An unknown label fails and records nothing; emit_all records with target "*".
  if (!get_window(label)) return err("window not found: " + std::string(label));
  record(std::string(label), event, std::move(payload_json));
  return ok();
}

Result<void> HeadlessShell::emit_all(std::string_view event, std::string payload_json) {
  record("*", event, std::move(payload_json));
  return ok();
}

std::shared_ptr<Window> HeadlessShell::get_window(std::string_view label) { return headless_window(label); }

std::shared_ptr<HeadlessWindow> HeadlessShell::headless_window(std::string_view label) {
  std::lock_guard g(windows_mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

void HeadlessShell::add_window(std::shared_ptr<HeadlessWindow> w) {
  std::lock_guard g(windows_mutex_);
  // A window with the same label is replaced, so labels stay unique.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& x) { return x->label() == w->label(); }),
                 windows_.end());
  windows_.push_back(std::move(w));
}

void HeadlessShell::remove_window(std::string_view label) {
  std::lock_guard g(windows_mutex_);
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& x) { return x->label() == label; }),
                 windows_.end());
}

Result<std::filesystem::path> HeadlessShell::app_data_dir() {
  // An empty data_dir_ means there is no data directory.
  if (data_dir_.empty()) return err("unknown path");
  return data_dir_;
}

void HeadlessShell::exit(int code) {
  std::lock_guard g(events_mutex_);
  // The code is only stored for exit_code(); the loop keeps running.
  exit_code_ = code;
}

void HeadlessShell::restart() { restarts_++; }

Result<void> HeadlessShell::open_url(std::string_view url) {
  std::lock_guard g(events_mutex_);
  urls_.emplace_back(url);
  return ok();
}

std::vector<EmittedEvent> HeadlessShell::events() const {
  std::lock_guard g(events_mutex_);
  return events_;
}

std::vector<EmittedEvent> HeadlessShell::events_named(std::string_view event) const {
  std::lock_guard g(events_mutex_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e);
  return out;
}

void HeadlessShell::clear_events() {
  std::lock_guard g(events_mutex_);
  events_.clear();
}

bool HeadlessShell::wait_for(const std::function<bool(const std::vector<EmittedEvent>&)>& pred,
                             std::chrono::milliseconds timeout) {
  // The predicate runs without the lock, so it may call back into the shell (events_named...).
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lk(events_mutex_);
  while (true) {
    auto snapshot = events_;
    const size_t seen = snapshot.size();
    lk.unlock();
    if (pred(snapshot)) return true;
    lk.lock();
    // Wakes when the event count changes, which clear_events() also causes. On time out, the
    // predicate gets one last look at the current events.
    if (!events_cv_.wait_until(lk, deadline, [&] { return events_.size() != seen; })) {
      lk.unlock();
      return pred(events());
    }
  }
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard g(events_mutex_);
  return exit_code_;
}

std::vector<std::string> HeadlessShell::opened_urls() const {
  std::lock_guard g(events_mutex_);
  return urls_;
}

std::optional<std::string> HeadlessClipboard::read_text() {
  std::lock_guard g(mutex_);
  return clipboard_.text;
}

std::optional<std::string> HeadlessClipboard::read_primary_text() {
  std::lock_guard g(mutex_);
  return primary_.text;
}

Result<void> HeadlessClipboard::set_text(std::string text) { return set(Selection::Clipboard, std::move(text)); }
Result<void> HeadlessClipboard::set_primary_text(std::string text) { return set(Selection::Primary, std::move(text)); }

Result<void> HeadlessClipboard::set(Selection which, std::string text) {
  std::lock_guard g(mutex_);
  // A refused set changes nothing and is not logged.
  if (refusal_) return err(*refusal_);
  Held& h = held(which);
  h.sets.push_back(text);
  h.text = std::move(text);
  // New text drops any targets held before.
  h.targets.clear();
  // marks_ is one counter for both selections: with marks_ at 4, this set gets mark 5, and a later
  // set on either selection gets 6.
  h.mark = ++marks_;
  return ok();
}

std::optional<SelectionContent> HeadlessClipboard::save(Selection which) {
  std::lock_guard g(mutex_);
  const Held& h = held(which);
  // Nothing is held, so there is no content to save.
  if (!h.text && h.targets.empty()) return std::nullopt;
  return SelectionContent{h.targets, h.text};
}

uint64_t HeadlessClipboard::held_mark(Selection which) {
  std::lock_guard g(mutex_);
  return held(which).mark;
}

Result<void> HeadlessClipboard::restore(Selection which, SelectionContent content, uint64_t mark) {
  {
    std::lock_guard g(mutex_);
    // Checks for a change since the save: content saved with mark 5, then overwritten by a set
    // that gave mark 6, makes restore(which, content, 5) return ok and leave the new content.
    if (held(which).mark != mark) return ok();
  }
  if (content.text) {
    // Text goes back through set(), so it shows up in sets(), and a refusal stops the restore
    // before the targets change.
    if (auto r = set(which, std::move(*content.text)); !r) return r;
  }
  std::lock_guard g(mutex_);
  Held& h = held(which);
  if (!content.text) h.text.reset();
  h.targets = std::move(content.targets);
  // A fresh mark, so a second restore with the old mark does nothing.
  h.mark = ++marks_;
  return ok();
}

// Seeds the clipboard without logging it in sets(), with mark 0 and no targets.
void HeadlessClipboard::put(std::optional<std::string> text) {
  std::lock_guard g(mutex_);
  clipboard_.text = std::move(text);
  clipboard_.targets.clear();
  clipboard_.mark = 0;
}

void HeadlessClipboard::put_primary(std::optional<std::string> text) {
  std::lock_guard g(mutex_);
  primary_.text = std::move(text);
  primary_.targets.clear();
  primary_.mark = 0;
}

void HeadlessClipboard::put_targets(Selection which, std::vector<SelectionTarget> targets) {
  std::lock_guard g(mutex_);
  Held& h = held(which);
  h.targets = std::move(targets);
  h.mark = 0;
}

std::vector<SelectionTarget> HeadlessClipboard::targets(Selection which) const {
  std::lock_guard g(mutex_);
  return held(which).targets;
}

std::vector<std::string> HeadlessClipboard::primary_sets() const {
  std::lock_guard g(mutex_);
  return primary_.sets;
}

void HeadlessClipboard::refuse_sets(std::optional<std::string> error_text) {
  std::lock_guard g(mutex_);
  refusal_ = std::move(error_text);
}

std::vector<std::string> HeadlessClipboard::sets() const {
  std::lock_guard g(mutex_);
  return clipboard_.sets;
}

}  // namespace velto::shell

namespace velto::shell {

Result<void> HeadlessTray::build(TrayIconSpec spec) {
  std::lock_guard g(mutex_);
  if (refusal_) return err(*refusal_);
  // Only accepted builds are kept, so a refused build leaves shown() as it was.
  built_.push_back(std::move(spec));
  return ok();
}

bool HeadlessTray::shown() {
  std::lock_guard g(mutex_);
  return !built_.empty();
}

void HeadlessTray::refuse_builds(std::optional<std::string> error_text) {
  std::lock_guard g(mutex_);
  refusal_ = std::move(error_text);
}

std::vector<TrayIconSpec> HeadlessTray::built() const {
  std::lock_guard g(mutex_);
  return built_;
}

void HeadlessTray::choose(size_t index, std::string_view item_id) {
  TrayIconSpec::MenuHandler handler;
  {
    std::lock_guard g(mutex_);
    // The handler is copied under the lock and run without it, so it may call build() or built();
    // an index past the builds made is ignored.
    if (index >= built_.size()) return;
    handler = built_[index].on_menu_event;
  }
  if (handler) handler(app_, item_id);
}

}  // namespace velto::shell
