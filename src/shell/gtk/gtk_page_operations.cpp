/*
 * Dispatches a page's shell operation by name through a static table of handlers, each given the
 * shell, the calling window and the invocation, and each answering through the invocation's reply.
 * Most handlers answer at once. The updater ones move the reply away to answer later.
 * "process.restart" never answers. Event handlers share a name check that rejects the call itself,
 * so a handler returns as soon as that check fails.
 */
#include "shell/gtk/gtk_page_operations.h"

#include <map>

#include "shell/bridge_protocol.h"
#include "shell/gtk/gtk_main_queue.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/gtk_window.h"
#include "shell/updater/updater_operations.h"

namespace velto::shell {

namespace {

using nlohmann::json;

// References only: a Context lives for one handler call and must not be kept.
struct Context {
  GtkShell& shell;
  GtkShellWindow& window;
  Invocation& call;
};

using Operation = void (*)(Context&);

// Turns a plain success into a null answer, or a failure into a rejection with its text.
void answer(Context& c, Result<void> r) {
  if (r)
    c.call.reply.resolve(nullptr);
  else
    c.call.reply.reject(r.error());
}

// An empty state when the window has no GdkWindow yet, so such a window reads as not minimized.
GdkWindowState window_state(GtkShellWindow& w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  return gw ? gdk_window_get_state(gw) : GdkWindowState{};
}

// Logical sizes are scaled to device pixels: 800x600 at scale 2 gives 1600x1200.
json physical_size(GtkShellWindow& w, int width, int height) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()));
  return json{{"width", width * scale}, {"height", height * scale}};
}

// Reads the event name of an event operation, answering the argument error when it has none.
bool event_name(Context& c, std::string& out) {
  // A missing or non-string "event" rejects with arg_as's own error.
  auto name = c.call.arg_as<std::string>("event");
  if (!name) {
    c.call.reply.reject(name.error());
    return false;
  }
  if (!valid_event_name(*name)) {
    c.call.reply.reject(c.call.argument_error("event", "event names hold only letters, digits, '-', '/', ':' and '_'"));
    return false;
  }
  out = std::move(*name);
  return true;
}

// A missing payload is sent as JSON null. Dumped compact, with invalid UTF-8 replaced rather than
// thrown.
std::string payload_of(Context& c) {
  auto it = c.call.args.find("payload");
  if (it == c.call.args.end()) return "null";
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

// Built once on first use. The transparent comparator lets run_page_operation look up a
// string_view without building a string.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"app.version", [](Context& c) { c.call.reply.resolve(c.shell.manifest().version); }},
      {"app.name", [](Context& c) { c.call.reply.resolve(c.shell.manifest().product_name); }},
      {"app.identifier", [](Context& c) { c.call.reply.resolve(c.shell.manifest().identifier); }},
      {"app.shell_version", [](Context& c) { c.call.reply.resolve(kShellVersion); }},

      {"event.listen",
       [](Context& c) {
         std::string name;
         if (!event_name(c, name)) return;
         c.call.reply.resolve(c.shell.next_listener_id());
         // A page listens once its start-up has run; the events kept until then follow this
         // answer, so they find the page's listeners (or their calls on the way) in place.
         if (c.window.ready()) return;
         // Weak pointer and document number, so a window closed, or loaded with another document
         // before the job runs, is not marked ready for the new page.
         std::weak_ptr<GtkShellWindow> weak = c.window.weak_from_this();
         (void)c.shell.queue().post([weak, document = c.window.document()] {
           if (auto w = weak.lock(); w && !w->closed() && w->document() == document) w->mark_ready();
         });
       }},
      {"event.unlisten",
       [](Context& c) {
         std::string name;
         // Only the name is checked. Nothing is unregistered here.
         if (event_name(c, name)) c.call.reply.resolve(nullptr);
       }},
      {"event.emit",
       [](Context& c) {
         std::string name;
         if (event_name(c, name)) answer(c, c.shell.emit_all(name, payload_of(c)));
       }},
      {"event.emit_to",
       [](Context& c) {
         auto label = c.call.arg_as<std::string>("label");
         // The label is checked first, so a call missing both reports the label.
         if (!label) return c.call.reply.reject(label.error());
         std::string name;
         if (event_name(c, name)) answer(c, c.shell.emit_to(*label, name, payload_of(c)));
       }},

      {"window.hide",
       [](Context& c) {
         // The title bar's close: with no tray on this desktop the window goes to the taskbar.
         answer(c, c.shell.close_window(c.window, GtkShell::WithoutTray::Minimize));
       }},
      {"window.minimize", [](Context& c) { answer(c, c.window.do_minimize()); }},
      {"window.toggle_maximize", [](Context& c) { answer(c, c.window.do_toggle_maximize()); }},
      {"window.internal_toggle_maximize",
       [](Context& c) {
         // The drag region's double press: only windows that may be maximized.
         if (!c.window.definition().resizable || !c.window.definition().maximizable)
           return c.call.reply.resolve(nullptr);
         // An allowed window toggles as "window.toggle_maximize" does. A refused one still answers
         // null, not an error.
         answer(c, c.window.do_toggle_maximize());
       }},
      {"window.start_dragging", [](Context& c) { answer(c, c.window.do_start_dragging()); }},
      {"window.is_maximized",
       [](Context& c) { c.call.reply.resolve(bool(gtk_window_is_maximized(c.window.gtk_window()))); }},
      {"window.is_minimized",
       [](Context& c) { c.call.reply.resolve((window_state(c.window) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
      {"window.is_visible",
       [](Context& c) { c.call.reply.resolve(bool(gtk_widget_get_visible(GTK_WIDGET(c.window.gtk_window())))); }},
      {"window.is_focused",
       [](Context& c) { c.call.reply.resolve(bool(gtk_window_is_active(c.window.gtk_window()))); }},
      {"window.is_decorated",
       [](Context& c) { c.call.reply.resolve(bool(gtk_window_get_decorated(c.window.gtk_window()))); }},
      {"window.is_resizable", [](Context& c) { c.call.reply.resolve(c.window.definition().resizable); }},
      {"window.is_always_on_top", [](Context& c) { c.call.reply.resolve(c.window.definition().always_on_top); }},
      {"window.title",
       [](Context& c) {
         const char* t = gtk_window_get_title(c.window.gtk_window());
         c.call.reply.resolve(t ? t : "");
       }},
      {"window.scale_factor",
       [](Context& c) { c.call.reply.resolve(gtk_widget_get_scale_factor(GTK_WIDGET(c.window.gtk_window()))); }},
      {"window.inner_size",
       [](Context& c) {
         // The view's allocation, not the window's, so the size excludes the frame.
         GtkAllocation a{};
         gtk_widget_get_allocation(GTK_WIDGET(c.window.view()), &a);
         c.call.reply.resolve(physical_size(c.window, a.width, a.height));
       }},
      {"window.outer_size",
       [](Context& c) {
         // Left at zero when the window has no GdkWindow, which answers 0x0 and, below, position
         // 0,0.
         GdkRectangle r{};
         if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(c.window.gtk_window())))
           gdk_window_get_frame_extents(gw, &r);
         c.call.reply.resolve(physical_size(c.window, r.width, r.height));
       }},
      {"window.outer_position",
       [](Context& c) {
         GdkRectangle r{};
         if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(c.window.gtk_window())))
           gdk_window_get_frame_extents(gw, &r);
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(c.window.gtk_window()));
         c.call.reply.resolve(json{{"x", r.x * scale}, {"y", r.y * scale}});
       }},

      {"process.exit",
       [](Context& c) {
         // Exit code 0 when "code" is absent. Present but not an int rejects and does not exit.
         int code = 0;
         if (c.call.args.contains("code")) {
           auto v = c.call.arg_as<int>("code");
           if (!v) return c.call.reply.reject(v.error());
           code = *v;
         }
         // Answered before exit. The reply's job and exit's quit both go through the main queue,
         // so the answer is posted ahead of the loop's end.
         c.call.reply.resolve(nullptr);
         c.shell.exit(code);
       }},
      // Never answered: the process ends and starts again.
      {"process.restart", [](Context& c) { c.shell.restart(); }},

      {"opener.open_url",
       [](Context& c) {
         auto url = c.call.arg_as<std::string>("url");
         if (!url) return c.call.reply.reject(url.error());
         // The manifest's opener permissions decide first. A refusal answers with their error and
         // nothing is launched.
         if (auto scope = check_opener_url(c.shell.manifest().permissions, *url); !scope) return answer(c, scope);
         answer(c, c.shell.open_url(*url));
       }},

      {"updater.check",
       [](Context& c) {
         auto config = updater::config_for(c.shell.manifest());
         if (!config) return c.call.reply.reject(config.error());
         // The reply is moved away: start_check answers it when the check ends.
         updater::start_check(std::move(*config), std::move(c.call.reply));
       }},
      {"updater.download_and_install",
       [](Context& c) {
         auto version = c.call.arg_as<std::string>("version");
         if (!version) return c.call.reply.reject(version.error());
         auto config = updater::config_for(c.shell.manifest());
         if (!config) return c.call.reply.reject(config.error());
         // Answered later by the updater, like "updater.check", after the version argument and
         // configuration are both read.
         updater::start_download_and_install(std::move(*config), c.shell, c.call.window, std::move(*version),
                                             std::move(c.call.reply));
       }},
  };
  return table;
}

}  // namespace

// False when op is unknown, without touching call.reply, so the caller answers "not supported".
bool run_page_operation(GtkShell& shell, GtkShellWindow& window, std::string_view op, Invocation& call) {
  const auto& table = operations();
  auto it = table.find(op);
  if (it == table.end()) return false;
  Context c{shell, window, call};
  it->second(c);
  return true;
}

}  // namespace velto::shell
