// One window of the GTK shell: a GtkWindow holding one WebKit webview that shows a page of
// the asset table. The Window operations may be called from any thread (they are carried to
// the main thread and waited for); the members marked "main thread" may not.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib/glib_ptr.h"
#include "shell/app_definition.h"
#include "shell/app_handle.h"
#include "shell/gtk/gtk_frame_painter.h"

namespace velto::shell {

class GtkShell;

class GtkShellWindow : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Main thread. related: the view whose web process this one shares, or null.
  GtkShellWindow(GtkShell& shell, WindowDefinition def, WebKitWebContext* context, WebKitWebView* related);
  ~GtkShellWindow() override;

  std::string label() const override { return def_.label; }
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
  NativeHandleKind native_handle_kind() override;

  // Main thread. The page loads from construction on; this shows and focuses the window
  // when its definition says so, once every window's page has begun to listen and a painted
  // page has been painted once (or after kStartShowLimit): a window mapped before its page is
  // empty, and a press made at the sight of it would find the pages (the overlay's among them)
  // still loading, or the overlay's first picture still to be made.
  static constexpr guint kStartShowLimitMs = 4000;
  void show_at_start();
  // The start's show, if it still waits for the pages.
  void show_if_waiting();
  void destroy();
  bool closed() const { return window_ == nullptr; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_.get(); }
  const WindowDefinition& definition() const { return def_; }
  const std::string& token() const { return token_; }
  // Counts the documents the view has started loading; replies go only to the one that asked.
  uint64_t document() const { return document_; }
  // Delivers now when the page has begun to listen, else keeps the event until it does.
  void deliver_event(const std::string& event, const std::string& payload_json);
  void deliver_reply(uint64_t document, int64_t id, bool ok, const std::string& value_or_error);
  void mark_ready();
  bool ready() const { return ready_; }
  // The page listens and, behind a painter, has been painted once: a show finds it able to draw.
  bool ready_to_show() const { return ready_ && (!painter_ || painter_->prepared()); }
  // The painter of a window whose page is translucent, else null.
  GtkFramePainter* painter() const { return painter_.get(); }
  // Main-thread forms of the operations, also used by the page-side operations.
  Result<void> do_show();
  Result<void> do_hide();
  Result<void> do_set_focus();
  Result<void> do_minimize();
  Result<void> do_toggle_maximize();
  Result<void> do_start_dragging();
  Result<void> do_set_size(LogicalSize size);
  Result<void> do_set_position(LogicalPosition pos);
  Result<std::optional<Monitor>> do_current_monitor();
  Result<void> do_set_ignore_cursor_events(bool ignore);

 private:
  template <class T>
  Result<T> on_main(std::function<Result<T>(GtkShellWindow&)> op);
  Result<void> need_window() const;
  void apply_size_hints(int width, int height);
  void receive(const std::string& message);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_start_show_limit(gpointer);
  void show_now_at_start();

  GtkShell& shell_;
  WindowDefinition def_;
  std::string token_;
  GtkWindow* window_ = nullptr;
  platform::glib::ObjectPtr<WebKitWebView> view_;
  platform::glib::ObjectPtr<WebKitUserContentManager> content_;
  uint64_t document_ = 0;
  bool ready_ = false;
  // The start's show, waiting for the page; 0 when none waits.
  guint start_show_ = 0;
  std::deque<std::pair<std::string, std::string>> pending_events_;
  // The press a page's request to move the window answers: the window manager needs its
  // button, time and place. Cleared on its release and once a move has begun.
  GdkEvent* held_press_ = nullptr;
  // A translucent page reaches its window through whole frames (see gtk_frame_painter.h).
  std::shared_ptr<GtkFramePainter> painter_;
};

}  // namespace velto::shell
