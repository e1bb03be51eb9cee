// The application handle: everything the rest of the program asks of the webview shell.
//
// Thread-safety: every member may be called from any thread unless it says otherwise.
// Window operations are carried out on the main thread; the calls post them there and return
// the outcome once known. Emission and run_on_main_thread never block on the page.
//
//   auto& state = app.state<AppState>();
//   app.emit_to("overlay", "dictation:state", "\"listening\"");   // outcome ignored by callers
//   app.run_on_main_thread([&] { ... });
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/diagnostic_line.h"
#include "base/result.h"
#include "shell/shortcut.h"
#include "shell/tray.h"

namespace velto::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct Monitor {
  uint32_t width = 0;   // physical pixels
  uint32_t height = 0;  // physical pixels
  double scale_factor = 1.0;
};

// Which kind of native window stands behind a window.
enum class NativeHandleKind { X11, Win32, None };

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> toggle_maximize() = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> set_size(LogicalSize size) = 0;
  virtual Result<void> set_position(LogicalPosition pos) = 0;
  // The monitor the window is on; none when the window system names none.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
  virtual NativeHandleKind native_handle_kind() = 0;
};

class AppHandle;

// The two selections the clipboard layer works on: CLIPBOARD, and PRIMARY (which some terminals
// paste).
enum class Selection { Clipboard, Primary };

// One target a selection offered, with its data as it came: to be offered again just so.
struct SelectionTarget {
  std::string name;  // e.g. "image/png", "UTF8_STRING"
  std::string type;  // the type the data came as, e.g. "UTF8_STRING" for "TEXT"
  int format = 8;    // bits per unit: 8, 16 or 32
  std::string bytes;
};

// What a selection held at one moment: its text, offered again as every text target, and each
// other target it offered (none where the whole was too large to keep).
struct SelectionContent {
  std::vector<SelectionTarget> targets;
  std::optional<std::string> text;
};

// Past this many bytes in all, a saved selection keeps its text alone.
inline constexpr size_t kSelectionKeepLimit = size_t{64} << 20;

// The clipboard access layer (the CLIPBOARD selection on X11, and PRIMARY, which some terminals
// paste). Carried out on the main thread; callable from any thread, waiting for the outcome.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; none when it holds no text or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  // Replaces the whole clipboard content with text.
  virtual Result<void> set_text(std::string text) = 0;
  // The same two for the PRIMARY selection.
  virtual std::optional<std::string> read_primary_text() = 0;
  virtual Result<void> set_primary_text(std::string text) = 0;

  // Everything the selection offers now, read within about a second in all (what arrived by
  // then is kept); none when nobody owns it or nothing could be read. Past kSelectionKeepLimit
  // only its text is kept, with a line on stderr.
  virtual std::optional<SelectionContent> save(Selection which) = 0;
  // Marks what we hold on the selection now: a new value with every set, 0 while we hold nothing.
  virtual uint64_t held_mark(Selection which) = 0;
  // Offers content on the selection again, only while what we hold there is still what mark
  // marked; otherwise (another program took it, or we set something newer) it is left alone.
  virtual Result<void> restore(Selection which, SelectionContent content, uint64_t mark) = 0;
};

// The global-shortcut facility. The handler is called with the facility's registry lock held:
// never call register_shortcut or unregister_shortcut while holding a lock the handler takes.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(AppHandle&, const Shortcut&, ShortcutEdge)>;
  virtual ~GlobalShortcuts() = default;
  // Parses an accelerator text such as "Alt+Space"; an error text when it does not parse.
  virtual Result<Shortcut> parse(std::string_view accelerator) = 0;
  // Carried out on the main thread, waiting for the outcome.
  virtual Result<void> register_shortcut(const Shortcut& s) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& s) = 0;
  virtual void set_handler(Handler h) = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Managed state, registered once by type and looked up from any thread.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard g(state_mutex_);
    states_[std::type_index(typeid(T))] = std::move(value);
  }
  // Asking for a type that was never registered is a programming error: the process stops.
  template <class T>
  T& state() {
    std::lock_guard g(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) {
      write_diagnostic(std::string("state not managed for type ") + typeid(T).name());
      std::abort();
    }
    return *static_cast<T*>(it->second.get());
  }

  // Events carry their payload as JSON text. The outcome is returned; callers usually ignore it.
  virtual Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
  virtual Result<void> emit_all(std::string_view event, std::string payload_json) = 0;

  // Runs job on the main thread, first in first out. Fails once the loop has ended.
  virtual Result<void> run_on_main_thread(std::function<void()> job) = 0;
  // Runs job on the main thread once delay has passed, queued then behind the jobs before it;
  // the loop runs meanwhile. Fails once the loop has ended; a job still waiting when it ends is
  // dropped without running.
  virtual Result<void> run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
  // Whether the calling thread is the one that runs the event loop.
  virtual bool on_main_thread() const = 0;

  // The window with this label, or null.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;

  // The per-user application-data folder ($XDG_DATA_HOME/app.karnu.velto here).
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  virtual GlobalShortcuts& global_shortcut() = 0;

  virtual Clipboard& clipboard() = 0;

  // The notification-area icons. Main thread.
  virtual Tray& tray() = 0;

  // Ends the event loop; the process exits with code.
  virtual void exit(int code) = 0;
  // Ends the loop as for an exit, then starts the same executable with the same arguments.
  virtual void restart() = 0;
  // Opens an http, https, mailto or tel address with the desktop's default handler.
  virtual Result<void> open_url(std::string_view url) = 0;

  // Whether what the toolkit draws itself (a list's popup menu) takes the dark variant of the
  // desktop theme, to match the pages' theme.
  virtual Result<void> set_prefer_dark(bool dark) = 0;

 private:
  std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace velto::shell
