#include "shell/gtk/gtk_window.h"

#include <sys/random.h>

#include <cmath>

#include <gdk/gdkx.h>
// Xlib names that clash with ours.
#undef None

#include "base/diagnostic_line.h"
#include "platform/glib/glib_ptr.h"
#include "shell/bridge_protocol.h"
#include "shell/gtk/gtk_asset_scheme.h"
#include "shell/gtk/gtk_main_queue.h"
#include "shell/gtk/gtk_shell.h"

namespace velto::shell {

namespace glib = platform::glib;

namespace {

// Events kept for a page that does not listen yet; past this the oldest go.
constexpr size_t kMaxPendingEvents = 1024;

std::string random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The views load documents of our own scheme only; no page needs about:blank, srcdoc or
// data: documents, and a top frame sent there would be left without its bridge for good.
bool allowed_navigation(const char* uri) { return is_own_origin(uri); }

// The same for every view: a view created without them gets WebKit's defaults.
glib::ObjectPtr<WebKitSettings> new_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Painting without the GPU path keeps transparency, paints a newly shown window at once
  // (the accelerated path shows an empty grey frame for about a second under software GL)
  // and saves some 70 MB in the web process.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return glib::ObjectPtr<WebKitSettings>(settings);
}

// The length of a page's text in UTF-16 units, read without converting the text.
double text_length(JSCValue* value) {
  const glib::ObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  return length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkShell& shell, WindowDefinition def, WebKitWebContext* context, WebKitWebView* related)
    : shell_(shell), def_(std::move(def)), token_(random_token()) {
  content_.reset(webkit_user_content_manager_new());
  // The bridge only for our own documents, and only in the top frame.
  const gchar* allow[] = {"app://localhost/*", nullptr};
  const std::string source = bridge_script(def_.label, token_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(content_.get(), "script-message-received::velto", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), "velto");

  const glib::ObjectPtr<WebKitSettings> settings = new_view_settings();
  // The offscreen view of a translucent page never gets the signs of being on screen that WebKit
  // waits for; its animations and timers must run as a shown page's do.
  if (def_.transparent && def_.translucent_content) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      const std::string id = webkit_feature_get_identifier(f);
      if (id == "HiddenPageCSSAnimationSuspension" || id == "HiddenPageDOMTimerThrottling")
        webkit_settings_set_feature_enabled(settings.get(), f, FALSE);
    }
    webkit_feature_list_unref(features);
  }
  gpointer view;
  if (related) {
    view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content_.get(),
                        "settings", settings.get(), nullptr);
  } else {
    view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_.get(),
                        "settings", settings.get(), nullptr);
  }
  // The floating reference a new widget comes with becomes the window's own.
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // Before the view's own handlers, which may keep the events from the window.
  g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_.get(), "button-release-event", G_CALLBACK(on_button_release), this);
  // The page starts loading (and the web process starting) while the window is still being built.
  const std::string uri = std::string(kAssetOrigin) + "/" + def_.page;
  webkit_web_view_load_uri(view_.get(), uri.c_str());

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, def_.title.c_str());
  gtk_window_set_decorated(window_, def_.decorations);
  gtk_window_set_deletable(window_, def_.closable);
  gtk_window_set_keep_above(window_, def_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, def_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, def_.skip_taskbar);
  gtk_window_set_focus_on_map(window_, def_.focused);
  if (def_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  const int w = static_cast<int>(std::lround(def_.size.width));
  const int h = static_cast<int>(std::lround(def_.size.height));
  // A window the user may not resize gets a minimum and maximum of its own size, which the
  // window manager honours and which later programmatic resizes move along.
  gtk_window_set_default_size(window_, w, h);
  apply_size_hints(w, h);
  if (def_.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
  }
  // WebKit's software path lays each update over the last instead of replacing it, which a
  // transparent page only gets away with where it paints opaque pixels: translucent areas
  // darken frame by frame and moved content leaves ghosts. Such a page is shown through whole
  // frames instead.
  const bool translucent = def_.transparent && def_.translucent_content;
  if (def_.transparent && !translucent) g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_widget_show(GTK_WIDGET(view_.get()));
  if (!translucent) gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_.get()));
  gtk_widget_realize(GTK_WIDGET(window_));
  if (translucent) painter_ = GtkFramePainter::create(window_, view_.get(), w, h);
}

GtkShellWindow::~GtkShellWindow() {
  destroy();
  if (painter_) painter_->detach();
  // Nothing of WebKit's may call back into a window that is gone.
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), "velto");
  if (held_press_) gdk_event_free(held_press_);
}

void GtkShellWindow::apply_size_hints(int width, int height) {
  GdkGeometry hints{};
  int flags = 0;
  if (!def_.resizable) {
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    flags = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (def_.min_size) {
    hints.min_width = static_cast<int>(std::lround(def_.min_size->width));
    hints.min_height = static_cast<int>(std::lround(def_.min_size->height));
    flags = GDK_HINT_MIN_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(flags));
}

void GtkShellWindow::show_at_start() {
  if (!def_.visible || !window_) return;
  if (shell_.pages_ready()) return show_now_at_start();
  if (!start_show_) start_show_ = g_timeout_add(kStartShowLimitMs, on_start_show_limit, this);
}

void GtkShellWindow::show_if_waiting() {
  if (start_show_) show_now_at_start();
}

void GtkShellWindow::show_now_at_start() {
  if (start_show_) g_source_remove(start_show_);
  start_show_ = 0;
  if (!window_) return;
  shell_.start_focus().show(window_, def_.focused);
}

gboolean GtkShellWindow::on_start_show_limit(gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->start_show_ = 0;
  w->show_now_at_start();
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::destroy() {
  if (start_show_) g_source_remove(start_show_);
  start_show_ = 0;
  if (!window_) return;
  GtkWindow* w = window_;
  gtk_widget_destroy(GTK_WIDGET(w));  // on_destroy clears window_
  window_ = nullptr;
}

// The window manager's close (Alt+F4, a taskbar's close). Left to GTK it would destroy the
// window, and the tray could never bring it back.
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (w->def_.closable) (void)w->shell_.close_window(*w, GtkShell::WithoutTray::Exit);
  return TRUE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (!w->window_) return;
  if (w->painter_) w->painter_->detach();
  w->window_ = nullptr;
  w->ready_ = false;
  w->pending_events_.clear();
  w->shell_.on_window_destroyed(*w);
}

gboolean GtkShellWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  // Clear to transparent; the webview draws the page on top.
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // A double press toggles maximize in the page; only a single press may begin a move.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (w->held_press_) gdk_event_free(w->held_press_);
  w->held_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

gboolean GtkShellWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (w->held_press_ && w->held_press_->button.button == event->button) {
    gdk_event_free(w->held_press_);
    w->held_press_ = nullptr;
  }
  return FALSE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowed_navigation(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  write_diagnostic(std::string("[shell] ") +
                   (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window" : "navigation") +
                   " of window " + w->def_.label.c_str() + " refused: " + (uri ? uri : "(no address)"));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  write_diagnostic(std::string("[shell] new window from ") + w->def_.label.c_str() + " refused");
  return nullptr;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // A new document: it is ready once it listens, and answers to the old one go nowhere.
    w->ready_ = false;
    ++w->document_;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w->shell_.on_page_loaded(*w);
  }
}

void GtkShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                               gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->ready_ = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    write_diagnostic(std::string("[shell] the web process of window ") + w->def_.label.c_str() + " was ended");
    return;
  }
  write_diagnostic(std::string("[shell] the web process of window ") + w->def_.label.c_str() + " ended (" +
                   (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed") +
                   "); reloading its page");
  webkit_web_view_reload(view);
}

void GtkShellWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    write_diagnostic(std::string("[shell] dropped a message from window ") + w->def_.label.c_str() + ": not a text");
    return;
  }
  // Refused before it is copied out of the engine; the bridge refuses such calls itself.
  if (text_length(value) > static_cast<double>(kMaxPageMessageLength)) {
    write_diagnostic(std::string("[shell] dropped a message from window ") + w->def_.label.c_str() + ": longer than " +
                     std::to_string(kMaxPageMessageLength) + " characters");
    return;
  }
  const glib::CharPtr text(jsc_value_to_string(value));
  std::string message = text ? text.get() : "";
  w->shell_.on_page_message(*w, message);
}

// The message goes over as the function's argument, a value: WebKit compiles only the short
// body, however long the message (a history of hundreds of entries).
void GtkShellWindow::receive(const std::string& message) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "m", g_variant_new_string(message.c_str()));
  webkit_web_view_call_async_javascript_function(view_.get(), kReceiveBody, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void GtkShellWindow::mark_ready() {
  ready_ = true;
  if (painter_ && !painter_->prepared()) {
    std::weak_ptr<GtkShellWindow> weak = weak_from_this();
    painter_->prepare([weak] {
      if (auto w = weak.lock(); w && !w->closed()) w->shell_.on_page_ready();
    });
  }
  shell_.on_page_ready();
  auto pending = std::move(pending_events_);
  pending_events_.clear();
  for (const auto& [event, payload] : pending) receive(event_message(event, payload));
}

void GtkShellWindow::deliver_event(const std::string& event, const std::string& payload_json) {
  if (closed()) return;
  if (!ready_) {
    if (pending_events_.size() >= kMaxPendingEvents) pending_events_.pop_front();
    pending_events_.emplace_back(event, payload_json);
    return;
  }
  receive(event_message(event, payload_json));
}

void GtkShellWindow::deliver_reply(uint64_t document, int64_t id, bool ok, const std::string& value_or_error) {
  if (closed() || document != document_) return;
  receive(reply_message(id, ok, value_or_error));
}

// ---- operations ----

template <class T>
Result<T> GtkShellWindow::on_main(std::function<Result<T>(GtkShellWindow&)> op) {
  auto self = shared_from_this();
  return shell_.queue().call<T>([self, op = std::move(op)]() -> Result<T> {
    if (self->closed()) return err("window " + self->def_.label + " is closed");
    return op(*self);
  });
}

Result<void> GtkShellWindow::need_window() const {
  if (closed()) return err("window " + def_.label + " is closed");
  return ok();
}

Result<void> GtkShellWindow::show() {
  return on_main<void>([](GtkShellWindow& w) { return w.do_show(); });
}
Result<void> GtkShellWindow::hide() {
  return on_main<void>([](GtkShellWindow& w) { return w.do_hide(); });
}
Result<void> GtkShellWindow::set_focus() {
  return on_main<void>([](GtkShellWindow& w) { return w.do_set_focus(); });
}
Result<void> GtkShellWindow::minimize() {
  return on_main<void>([](GtkShellWindow& w) { return w.do_minimize(); });
}
Result<void> GtkShellWindow::toggle_maximize() {
  return on_main<void>([](GtkShellWindow& w) { return w.do_toggle_maximize(); });
}
Result<void> GtkShellWindow::start_dragging() {
  return on_main<void>([](GtkShellWindow& w) { return w.do_start_dragging(); });
}
Result<void> GtkShellWindow::set_size(LogicalSize size) {
  return on_main<void>([size](GtkShellWindow& w) { return w.do_set_size(size); });
}
Result<void> GtkShellWindow::set_position(LogicalPosition pos) {
  return on_main<void>([pos](GtkShellWindow& w) { return w.do_set_position(pos); });
}
Result<std::optional<Monitor>> GtkShellWindow::current_monitor() {
  return on_main<std::optional<Monitor>>([](GtkShellWindow& w) { return w.do_current_monitor(); });
}
Result<void> GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return on_main<void>([ignore](GtkShellWindow& w) { return w.do_set_ignore_cursor_events(ignore); });
}

NativeHandleKind GtkShellWindow::native_handle_kind() {
  // The display kind never changes once GTK is up, so this needs no trip to the main thread.
  return GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? NativeHandleKind::X11 : NativeHandleKind::None;
}

Result<void> GtkShellWindow::do_show() {
  VELTO_TRY_VOID(need_window());
  if (start_show_) return show_now_at_start(), ok();
  if (painter_)
    painter_->show();
  else
    gtk_widget_show(GTK_WIDGET(window_));
  return ok();
}

Result<void> GtkShellWindow::do_hide() {
  VELTO_TRY_VOID(need_window());
  // Hidden before its page was ready: the start's show is no longer wanted.
  if (start_show_) g_source_remove(start_show_);
  start_show_ = 0;
  if (painter_)
    painter_->hide();
  else
    gtk_widget_hide(GTK_WIDGET(window_));
  return ok();
}

Result<void> GtkShellWindow::do_set_focus() {
  VELTO_TRY_VOID(need_window());
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  // A fresh server time, so that the window manager does not take this for a stale request.
  const guint32 time = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, time);
  return ok();
}

Result<void> GtkShellWindow::do_minimize() {
  VELTO_TRY_VOID(need_window());
  gtk_window_iconify(window_);
  return ok();
}

Result<void> GtkShellWindow::do_toggle_maximize() {
  VELTO_TRY_VOID(need_window());
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
  return ok();
}

Result<void> GtkShellWindow::do_start_dragging() {
  VELTO_TRY_VOID(need_window());
  // The page asks after its press has come and gone through the web process; by then the
  // button may be up, and a move begun without a held button would follow the pointer until
  // the next click. So the move starts from that press, and only while its button is down.
  GdkEvent* press = held_press_;
  held_press_ = nullptr;
  if (!press) return ok();
  const GdkEventButton& b = press->button;
  GdkModifierType held{};
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_event_get_device(press);
  // Asks the server, which knows of a release still on its way here.
  if (gw && pointer) gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &held);
  const guint mask = b.button >= 1 && b.button <= 5 ? GDK_BUTTON1_MASK << (b.button - 1) : 0;
  if (held & mask)
    gtk_window_begin_move_drag(window_, static_cast<gint>(b.button), static_cast<gint>(std::lround(b.x_root)),
                               static_cast<gint>(std::lround(b.y_root)), b.time);
  gdk_event_free(press);
  return ok();
}

Result<void> GtkShellWindow::do_set_size(LogicalSize size) {
  VELTO_TRY_VOID(need_window());
  if (!(size.width >= 1 && size.height >= 1) || !std::isfinite(size.width) || !std::isfinite(size.height))
    return err("window size must be at least 1x1");
  const int w = static_cast<int>(std::lround(size.width));
  const int h = static_cast<int>(std::lround(size.height));
  apply_size_hints(w, h);
  gtk_window_resize(window_, w, h);
  if (painter_) painter_->resize(w, h);
  return ok();
}

Result<void> GtkShellWindow::do_set_position(LogicalPosition pos) {
  VELTO_TRY_VOID(need_window());
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return err("window position must be finite");
  // GTK counts in logical pixels already; it applies the scale factor itself.
  gtk_window_move(window_, static_cast<int>(std::lround(pos.x)), static_cast<int>(std::lround(pos.y)));
  return ok();
}

Result<std::optional<Monitor>> GtkShellWindow::do_current_monitor() {
  VELTO_TRY_VOID(need_window());
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gw) return std::optional<Monitor>{};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gw);
  if (!monitor) return std::optional<Monitor>{};
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return std::optional<Monitor>{Monitor{static_cast<uint32_t>(geometry.width * scale),
                                        static_cast<uint32_t>(geometry.height * scale), static_cast<double>(scale)}};
}

Result<void> GtkShellWindow::do_set_ignore_cursor_events(bool ignore) {
  VELTO_TRY_VOID(need_window());
  // A window manager's frame around the window keeps an input shape of its own and would take
  // the clicks and motion the window lets through: a window the pointer passes through is one
  // the window manager leaves alone, as it does a tooltip. Such a window never takes the focus
  // nor shows in a taskbar, and each show raises it above the others. X takes this at the
  // window's next map (the overlay is hidden when it is asked for).
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_set_override_redirect(gw, ignore);
  if (ignore) {
    // An empty input shape: every click and motion goes to what lies below.
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), none);
    cairo_region_destroy(none);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
  return ok();
}

}  // namespace velto::shell
