// The real shell: GTK 3 windows, each holding a WebKitGTK webview, created from the manifest
// and served from the asset table.
//
//   GtkShell shell(build_app_manifest(), embedded_assets(), argc, argv);
//   shell.manage(std::make_shared<AppState>(...));
//   shell.set_command_handler(invoke_handler);
//   shell.set_global_shortcuts(std::make_unique<X11GlobalShortcuts>(shell));
//   shell.set_setup(setup_app);
//   return shell.run();   // the exit code; a restart starts the program again instead
//
// Thread-safety: the AppHandle members may be called from any thread. The constructor,
// the set_* members, run, start, iterate_until and run_script belong to the main thread
// (the one that constructed the shell), and the set_* members to the time before start.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib/glib_ptr.h"
#include "shell/app_definition.h"
#include "shell/app_handle.h"
#include "shell/asset_table.h"
#include "shell/gtk/gtk_start_focus.h"
#include "shell/page_call.h"
#include "shell/refusing_shortcuts.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace velto::shell {

class GtkShellClipboard;
class GtkShellWindow;
class GtkTray;
class MainQueue;

// The version of this shell layer, answered to the pages' shell-version query.
inline constexpr const char* kShellVersion = "1.0.0";

class GtkShell : public AppHandle {
 public:
  using Setup = std::function<Result<void>(AppHandle&)>;

  // Initialises GTK; argv is kept as given for restart(). The asset table must outlive the shell.
  GtkShell(AppManifest manifest, const AssetTable& assets, int argc, char** argv);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The handler of the program's own commands (an unhandled name gets the not-found error).
  void set_command_handler(CommandHandler handler);
  // Runs once, on the main thread, after every window exists; an error is fatal.
  void set_setup(Setup setup);
  // Replaces the facility that refuses every registration.
  void set_global_shortcuts(std::unique_ptr<GlobalShortcuts> facility);
  // The command (argv) of the process that serves what we hold on the clipboard after we quit;
  // without one it goes with us unless the desktop's clipboard manager takes it.
  void set_selection_keeper(std::vector<std::string> command);

  // Creates the windows, runs the setup step and the loop until exit or restart. Before the
  // windows go, each page's quit handlers run (a bounded wait). Returns the
  // exit code: 101 after a message on stderr when there is no display, the web views cannot run
  // (the user's data folder is not a folder), or a window or the setup step fails. A restart
  // replaces the process with the same executable and arguments (101 when that fails).
  // Meanwhile SIGTERM, SIGHUP and SIGINT end it as exit(0) does, after a "[shell]" line on stderr.
  int run();

  // For tests and tools: the first half of run() (windows and setup), then the loop by hand.
  Result<void> start();
  // Runs the loop until done() holds or the time is up; returns done().
  bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs body as an async function in the page of label; done gets its value as JSON text.
  void run_script(std::string_view label, std::string body, std::function<void(Result<std::string>)> done);
  // Called on the main thread each time a window's page has finished loading.
  void set_page_load_listener(std::function<void(const std::string& label)> listener);
  bool exit_requested() const { return quit_requested_.load(); }

  // AppHandle
  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  Result<void> emit_all(std::string_view event, std::string payload_json) override;
  Result<void> run_on_main_thread(std::function<void()> job) override;
  Result<void> run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  bool on_main_thread() const override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::filesystem::path> app_data_dir() override;
  GlobalShortcuts& global_shortcut() override;
  Clipboard& clipboard() override;
  Tray& tray() override;
  void exit(int code) override;
  void restart() override;
  Result<void> open_url(std::string_view url) override;
  Result<void> set_prefer_dark(bool dark) override;

  // Used by the windows (main thread).
  const AppManifest& manifest() const { return manifest_; }
  MainQueue& queue() { return *queue_; }
  void on_page_message(GtkShellWindow& window, const std::string& text);
  void on_page_loaded(GtkShellWindow& window);
  void on_window_destroyed(GtkShellWindow& window);
  // Closing a window, by the page's own button or the window manager. While a tray is shown the
  // window is hidden, for the tray to bring back; without one a hidden window would be lost for
  // good, so it is minimized, or the application exits with code 0 as the tray's quit does.
  enum class WithoutTray { Minimize, Exit };
  Result<void> close_window(GtkShellWindow& window, WithoutTray without_tray);
  std::shared_ptr<GtkShellWindow> find_window(std::string_view label);
  std::vector<std::shared_ptr<GtkShellWindow>> windows();
  int64_t next_listener_id() { return ++listener_ids_; }
  // Whether every window's page listens; a page that starts to brings up the start's windows
  // once all do.
  bool pages_ready();
  void on_page_ready();
  // What the start's windows go by when they appear: may they take the focus.
  const StartFocus& start_focus() const { return start_focus_; }

 private:
  void handle_call(GtkShellWindow& window, int64_t id, std::string command, nlohmann::json args,
                   std::optional<std::string> args_text);
  int run_loop();
  void let_pages_finish();
  void shutdown();
  void exec_self();

  AppManifest manifest_;
  const AssetTable& assets_;
  std::vector<std::string> argv_;
  std::string executable_;
  std::unique_ptr<MainQueue> queue_;
  std::unique_ptr<GtkShellClipboard> clipboard_;
  platform::glib::MainLoopPtr loop_;
  platform::glib::ObjectPtr<WebKitWebContext> context_;

  CommandHandler command_handler_;
  Setup setup_;
  RefusingShortcuts refusing_shortcuts_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<GtkTray> tray_;
  std::function<void(const std::string&)> load_listener_;
  StartFocus start_focus_;

  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  std::vector<std::shared_ptr<GtkShellWindow>> ended_windows_;  // main thread, after shutdown

  std::string init_error_;  // why the toolkit could not start; start() fails with it
  bool started_ = false;
  bool shut_down_ = false;
  std::atomic<bool> quit_requested_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<int64_t> listener_ids_{0};
};

}  // namespace velto::shell
