#include "shell/gtk/gtk_shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/diagnostic_line.h"
#include "base/log_text.h"
#include "platform/glib/glib_ptr.h"
#include "platform/x11/x11_error_trap.h"
#include "shell/app_data_dir.h"
#include "shell/bridge_protocol.h"
#include "shell/gtk/gtk_asset_scheme.h"
#include "shell/gtk/gtk_caret_setting.h"
#include "shell/gtk/gtk_clipboard.h"
#include "shell/gtk/gtk_main_queue.h"
#include "shell/gtk/gtk_opener.h"
#include "shell/gtk/gtk_page_operations.h"
#include "shell/gtk/gtk_tray.h"
#include "shell/gtk/gtk_window.h"

namespace velto::shell {

namespace glib = platform::glib;

namespace {

constexpr std::string_view kShellPrefix = "shell:";
// How long the pages get to finish before the program quits.
constexpr auto kPageFinishLimit = std::chrono::seconds(2);

std::string executable_path(const char* argv0) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0 ? argv0 : "";
}

glib::ObjectPtr<GdkPixbuf> icon_pixbuf(const IconRgba& rgba) {
  const glib::BytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  return glib::ObjectPtr<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSide, kIconSide, kIconSide * 4));
}

// The web process's sandbox shows it folders of the user's data folder (its fonts); where that
// path is not a folder the web process cannot start, and WebKit does not survive that.
Result<void> check_user_data_folder() {
  const char* dir = g_get_user_data_dir();
  struct stat st {};
  const bool folder = ::stat(dir, &st) == 0 ? S_ISDIR(st.st_mode) : errno != ENOTDIR;
  if (!folder) return err(std::string("the user's data folder ") + dir + " (XDG_DATA_HOME) is not a folder");
  return ok();
}

}  // namespace

GtkShell::GtkShell(AppManifest manifest, const AssetTable& assets, int argc, char** argv)
    : manifest_(std::move(manifest)), assets_(assets) {
  for (int i = 0; i < argc; ++i) argv_.emplace_back(argv[i] ? argv[i] : "");
  executable_ = executable_path(argc > 0 ? argv[0] : nullptr);
  // Without a display the shell still comes up, so that run() can report it the way it reports
  // every failure to start.
  if (!gtk_init_check(&argc, &argv)) {
    const char* name = gdk_get_display_arg_name();
    if (!name) name = g_getenv("DISPLAY");
    init_error_ = std::string("cannot open display: ") + (name ? name : "");
  } else {
    // Here, on the toolkit's thread and before any view exists, it finds the toolkit's handler.
    platform::x11::install_x11_error_handler();
    keep_unblinking_carets_cheap();
  }
  queue_ = std::make_unique<MainQueue>(g_main_context_default(), std::this_thread::get_id());
  clipboard_ = std::make_unique<GtkShellClipboard>(*queue_);
  loop_.reset(g_main_loop_new(g_main_context_default(), FALSE));
  g_set_prgname(manifest_.identifier.c_str());
  g_set_application_name(manifest_.product_name.c_str());
  tray_ = std::make_unique<GtkTray>(*this, manifest_.identifier);
}

GtkShell::~GtkShell() {
  shutdown();
  ended_windows_.clear();
}

void GtkShell::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
void GtkShell::set_setup(Setup setup) { setup_ = std::move(setup); }
void GtkShell::set_global_shortcuts(std::unique_ptr<GlobalShortcuts> facility) { shortcuts_ = std::move(facility); }
void GtkShell::set_selection_keeper(std::vector<std::string> command) { clipboard_->set_keeper(std::move(command)); }
void GtkShell::set_page_load_listener(std::function<void(const std::string&)> listener) {
  load_listener_ = std::move(listener);
}

GlobalShortcuts& GtkShell::global_shortcut() {
  if (shortcuts_) return *shortcuts_;
  return refusing_shortcuts_;
}

Clipboard& GtkShell::clipboard() { return *clipboard_; }

namespace {
// Answers once the shell has shut down and its icons are gone.
class EndedTray : public Tray {
 public:
  Result<void> build(TrayIconSpec) override { return err("tray: the application has ended"); }
  bool shown() override { return false; }
};
}  // namespace

Tray& GtkShell::tray() {
  static EndedTray ended;
  if (tray_ && !shut_down_) return *tray_;
  return ended;
}

Result<void> GtkShell::start() {
  if (started_) return ok();
  started_ = true;
  if (!init_error_.empty()) return err(init_error_);
  VELTO_TRY_VOID(check_user_data_folder());
  context_.reset(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  // One local application: no page or resource caches worth their memory.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(context_.get(), &assets_);

  const glib::ObjectPtr<GdkPixbuf> icon = icon_pixbuf(manifest_.default_icon);
  WebKitWebView* first = nullptr;
  for (const auto& def : manifest_.windows) {
    if (!find_asset(assets_, "/" + def.page))
      return err("window " + def.label + ": its page " + def.page + " is not among the assets");
    // Every later view shares the first one's web process.
    auto window = std::make_shared<GtkShellWindow>(*this, def, context_.get(), first);
    gtk_window_set_icon(window->gtk_window(), icon.get());
    if (!first) {
      first = window->view();
      start_focus_.note_start(GTK_WIDGET(window->gtk_window()));
    }
    {
      std::lock_guard g(windows_mutex_);
      windows_.push_back(window);
    }
    window->show_at_start();
  }
  if (setup_) {
    if (auto r = setup_(*this); !r) return err("setup: " + r.error());
  }
  return ok();
}

int GtkShell::run() {
  // A logout, a service manager's stop or Ctrl+C ends the program as the tray's quit does, with
  // the same clean-up. Read on the loop, so the work is done outside the signal handler; one
  // that comes while the windows are built waits for the loop. A signal ignored at start stays
  // ignored: nohup, or a shell's background job, asked for that.
  struct EndingSignal {
    GtkShell* shell;
    const char* name;
  };
  std::vector<guint> signal_sources;
  for (auto [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}) {
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    signal_sources.push_back(g_unix_signal_add_full(
        G_PRIORITY_HIGH, number,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<EndingSignal*>(data);
          write_diagnostic(std::string("[shell] ") + s->name + ": quitting");
          s->shell->exit(0);
          return G_SOURCE_CONTINUE;
        },
        new EndingSignal{this, name}, [](gpointer data) { delete static_cast<EndingSignal*>(data); }));
  }
  const int code = run_loop();
  for (guint id : signal_sources) g_source_remove(id);
  return code;
}

int GtkShell::run_loop() {
  if (auto r = start(); !r) {
    write_diagnostic(std::string("error while running the application: ") + r.error().c_str());
    shutdown();
    return 101;
  }
  if (!quit_requested_) g_main_loop_run(loop_.get());
  let_pages_finish();
  shutdown();
  if (restart_requested_) {
    exec_self();
    return 101;
  }
  return exit_code_;
}

bool GtkShell::iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake at least every 10 ms so the deadline is kept when nothing happens.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, g_main_context_default());
    g_main_context_iteration(g_main_context_default(), TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

// Every way of quitting comes through here while the windows still stand: a page saves what
// its user typed and has not yet left, through its own commands, served meanwhile by this loop.
// A page that does not answer in time is not waited for any longer.
void GtkShell::let_pages_finish() {
  auto pending = std::make_shared<int>(0);
  for (auto& w : windows()) {
    if (w->closed()) continue;
    ++*pending;
    run_script(w->label(), "return window.__VELTO_QUITTING__ ? await window.__VELTO_QUITTING__() : null;",
               [pending](Result<std::string>) { --*pending; });
  }
  if (*pending > 0) iterate_until([&] { return *pending == 0; }, kPageFinishLimit);
}

void GtkShell::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  queue_->close();
  tray_.reset();
  // What we hold on the clipboard stays there after we are gone.
  clipboard_->keep_after_quit();
  {
    std::lock_guard g(windows_mutex_);
    ended_windows_.swap(windows_);
  }
  // Kept until the shell is destroyed: a thread that still holds one from before must not be
  // the one that lets its webview go, away from the main thread.
  for (auto& w : ended_windows_) w->destroy();
  context_.reset();
  // Let GTK finish the destruction it queued.
  while (g_main_context_pending(g_main_context_default())) g_main_context_iteration(g_main_context_default(), FALSE);
}

void GtkShell::exec_self() {
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execv(executable_.c_str(), args.data());
  const int e = errno;
  write_diagnostic(std::string("restart: exec: ") + std::strerror(e));
}

void GtkShell::exit(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  (void)queue_->post([this] { g_main_loop_quit(loop_.get()); });
}

void GtkShell::restart() {
  restart_requested_ = true;
  exit(0);
}

Result<void> GtkShell::open_url(std::string_view url) {
  if (!openable_url(url)) return err("open: only http, https, mailto and tel addresses are opened");
  std::string u(url);
  return queue_->call<void>([u] { return launch_default_handler(u); });
}

// The process-wide settings object: the web views' popup menus are GTK widgets of this process.
Result<void> GtkShell::set_prefer_dark(bool dark) {
  return queue_->call<void>([dark]() -> Result<void> {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return err("no display for the toolkit's settings");
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return ok();
  });
}

Result<void> GtkShell::run_on_main_thread(std::function<void()> job) { return queue_->post(std::move(job)); }

Result<void> GtkShell::run_on_main_thread_after(std::chrono::milliseconds delay, std::function<void()> job) {
  return queue_->post_after(delay, std::move(job));
}

bool GtkShell::on_main_thread() const { return queue_->on_main_thread(); }

Result<std::filesystem::path> GtkShell::app_data_dir() { return resolve_app_data_dir(); }

std::shared_ptr<GtkShellWindow> GtkShell::find_window(std::string_view label) {
  std::lock_guard g(windows_mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<std::shared_ptr<GtkShellWindow>> GtkShell::windows() {
  std::lock_guard g(windows_mutex_);
  return windows_;
}

std::shared_ptr<Window> GtkShell::get_window(std::string_view label) { return find_window(label); }

Result<void> GtkShell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return err("invalid event name: " + std::string(event));
  if (!nlohmann::json::accept(payload_json)) return err("event " + std::string(event) + ": payload is not JSON");
  auto window = find_window(label);
  if (!window) return err("window not found: " + std::string(label));
  std::weak_ptr<GtkShellWindow> weak = window;
  return queue_->post([weak, event = std::string(event), payload = std::move(payload_json)] {
    if (auto w = weak.lock()) w->deliver_event(event, payload);
  });
}

Result<void> GtkShell::emit_all(std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return err("invalid event name: " + std::string(event));
  if (!nlohmann::json::accept(payload_json)) return err("event " + std::string(event) + ": payload is not JSON");
  // One job, so the windows get it in their order and no other job comes between.
  std::vector<std::weak_ptr<GtkShellWindow>> targets;
  for (auto& w : windows()) targets.push_back(w);
  return queue_->post([targets = std::move(targets), event = std::string(event), payload = std::move(payload_json)] {
    for (auto& weak : targets)
      if (auto w = weak.lock()) w->deliver_event(event, payload);
  });
}

void GtkShell::run_script(std::string_view label, std::string body, std::function<void(Result<std::string>)> done) {
  auto window = find_window(label);
  if (!window || window->closed()) return done(err("window not found: " + std::string(label)));
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  // Return the value as JSON text, so that any value survives the trip.
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      window->view(), wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> cb(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        glib::ErrorPtr error;
        const glib::ObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, glib::out_ptr(error)));
        if (!value) {
          std::string message = error ? error->message : "script failed";
          return (*cb)(err(message));
        }
        std::string text = "undefined";
        if (jsc_value_is_string(value.get())) {
          const glib::CharPtr s(jsc_value_to_string(value.get()));
          text = s.get();
        }
        (*cb)(std::move(text));
      },
      callback);
}

bool GtkShell::pages_ready() {
  for (auto& w : windows())
    if (!w->closed() && !w->ready_to_show()) return false;
  return true;
}

void GtkShell::on_page_ready() {
  if (!pages_ready()) return;
  for (auto& w : windows()) w->show_if_waiting();
}

void GtkShell::on_page_loaded(GtkShellWindow& window) {
  if (load_listener_) load_listener_(window.label());
}

void GtkShell::on_window_destroyed(GtkShellWindow& window) {
  if (shut_down_) return;
  // Kept alive until the signal that brought us here has finished with the window.
  (void)queue_->post([keep = window.shared_from_this()] {});
  bool none_left;
  {
    std::lock_guard g(windows_mutex_);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.get() == &window; }),
                   windows_.end());
    none_left = windows_.empty();
  }
  if (none_left) exit(0);
}

Result<void> GtkShell::close_window(GtkShellWindow& window, WithoutTray without_tray) {
  if (tray().shown()) return window.do_hide();
  if (without_tray == WithoutTray::Minimize) return window.do_minimize();
  exit(0);
  return ok();
}

void GtkShell::on_page_message(GtkShellWindow& window, const std::string& text) {
  const std::string& label = window.definition().label;
  // Only a document of our own origin in this view may talk to the shell.
  const char* uri = webkit_web_view_get_uri(window.view());
  if (!is_own_origin(uri)) {
    write_diagnostic(std::string("[shell] dropped a message from window ") + label.c_str() + ": document " +
                     (uri ? uri : "(none)") + " is not ours");
    return;
  }
  auto parsed = parse_bridge_message(text);
  if (!parsed) {
    write_diagnostic(std::string("[shell] dropped a malformed message from window ") + label.c_str() + ": " +
                     log_text(parsed.error().c_str()));
    return;
  }
  BridgeMessage& m = *parsed;
  // The token tells the bridge's own messages from raw posts to the handler. It is no wall
  // between scripts of our document: any of them may call the bridge, and so could a frame of
  // our origin through its parent, which is why the views refuse subframes and the pages'
  // policy allows none.
  if (m.token != window.token()) {
    write_diagnostic(std::string("[shell] dropped a message from window ") + label.c_str() + ": wrong token");
    return;
  }
  switch (m.kind) {
    case BridgeMessage::Kind::Ready:
      // Too early for events: the page takes them once it listens (see "event.listen").
      break;
    case BridgeMessage::Kind::Diag:
      write_diagnostic(std::string("[page:") + label.c_str() + "] " + m.level.c_str() + ": " +
                       log_text(m.text.c_str()));
      break;
    case BridgeMessage::Kind::Call:
      if (!m.refusal.empty()) {
        write_diagnostic(std::string("[shell] refused ") + m.command.c_str() + " from window " + label.c_str() + ": " +
                         m.refusal.c_str());
        window.deliver_reply(window.document(), m.id, false, m.refusal);
        break;
      }
      handle_call(window, m.id, std::move(m.command), std::move(m.args), std::move(m.args_text));
      break;
  }
}

void GtkShell::handle_call(GtkShellWindow& window, int64_t id, std::string command, nlohmann::json args,
                           std::optional<std::string> args_text) {
  std::weak_ptr<GtkShellWindow> weak = window.weak_from_this();
  const uint64_t document = window.document();
  MainQueue* queue = queue_.get();
  Invocation call;
  call.window = window.label();
  call.command = std::move(command);
  call.args = std::move(args);
  call.args_text = std::move(args_text);
  // Answers may come from any thread; they reach the page through the main thread.
  call.reply = Reply([weak, document, id, queue](bool ok, std::string json) {
    (void)queue->post([weak, document, id, ok, json = std::move(json)] {
      if (auto w = weak.lock()) w->deliver_reply(document, id, ok, json);
    });
  });

  if (call.command.starts_with(kShellPrefix)) {
    const std::string op = call.command.substr(kShellPrefix.size());
    // The permission layer: nothing runs for an operation the window's pages were not granted.
    if (auto allowed = check_operation(manifest_.permissions, window.label(), op); !allowed)
      return call.reply.reject(allowed.error());
    if (!run_page_operation(*this, window, op, call)) call.reply.reject("shell operation " + op + " not supported");
    return;
  }

  bool handled = false;
  if (command_handler_) {
    try {
      handled = command_handler_(*this, call);
    } catch (const std::exception& e) {
      write_diagnostic(std::string("[shell] command ") + call.command.c_str() + " failed: " + e.what());
      call.reply.reject("command " + call.command + " failed: " + e.what());
      return;
    }
  }
  if (!handled) call.reply.reject(command_not_found_text(call.command));
}

}  // namespace velto::shell
