#include "shell/gtk/gtk_clipboard.h"

#include <chrono>
#include <memory>

#include <gtk/gtk.h>

#include "base/utf8.h"
#include "shell/gtk/gtk_main_queue.h"

namespace velto::shell {

namespace {

// An owner that does not answer within this time counts as a clipboard that cannot be read.
constexpr auto kReadLimit = std::chrono::seconds(2);

::GtkClipboard* selection(bool primary = false) {
  return gtk_clipboard_get(primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}

}  // namespace

// The text we serve, with a way back to the layer so losing the selection is noticed.
struct GtkShellClipboard::Owned {
  GtkShellClipboard* layer;
  bool primary;
  std::string text;
};

GtkShellClipboard::GtkShellClipboard(MainQueue& queue) : queue_(queue) {}

GtkShellClipboard::~GtkShellClipboard() {
  // GTK may still call back into what it serves; it must no longer reach this layer.
  if (owned_) owned_->layer = nullptr;
  if (owned_primary_) owned_primary_->layer = nullptr;
}

std::optional<std::string> GtkShellClipboard::read_text() { return read(false); }
Result<void> GtkShellClipboard::set_text(std::string text) { return set(false, std::move(text)); }
std::optional<std::string> GtkShellClipboard::read_primary_text() { return read(true); }
Result<void> GtkShellClipboard::set_primary_text(std::string text) { return set(true, std::move(text)); }

std::optional<std::string> GtkShellClipboard::read(bool primary) {
  auto r = queue_.call<std::optional<std::string>>(
      [this, primary] { return Result<std::optional<std::string>>(read_on_main(primary)); });
  if (!r) return std::nullopt;
  return std::move(*r);
}

Result<void> GtkShellClipboard::set(bool primary, std::string text) {
  if (!is_valid_utf8(text)) return err("clipboard: the text is not valid UTF-8");
  // Text on the clipboard ends at its first NUL for every program that reads it.
  if (text.find('\0') != std::string::npos) return err("clipboard: the text holds a NUL character");
  return queue_.call<void>(
      [this, primary, text = std::move(text)]() mutable { return set_on_main(primary, std::move(text)); });
}

std::optional<std::string> GtkShellClipboard::read_on_main(bool primary) {
  // GTK asks the server who owns the selection, and serves our own text without a trip out.
  // The answer may come after we stopped waiting; the callback then only frees this.
  struct Request {
    bool done = false;
    std::optional<std::string> text;
  };
  auto* request = new std::shared_ptr<Request>(std::make_shared<Request>());
  std::shared_ptr<Request> mine = *request;
  gtk_clipboard_request_text(
      selection(primary),
      [](::GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::shared_ptr<Request>> r(static_cast<std::shared_ptr<Request>*>(data));
        if (text) (*r)->text = text;
        (*r)->done = true;
      },
      request);
  // A nested turn of the loop: the owner may be a window of ours, served by this same loop.
  const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
  GMainContext* ctx = g_main_context_default();
  while (!mine->done && std::chrono::steady_clock::now() < deadline) {
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    g_main_context_iteration(ctx, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  if (!mine->done) return std::nullopt;
  return std::move(mine->text);
}

Result<void> GtkShellClipboard::set_on_main(bool primary, std::string text) {
  auto* owned = new Owned{this, primary, std::move(text)};
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  // GTK calls the clear function of the text we served before, when we take the selection anew.
  const gboolean taken = gtk_clipboard_set_with_data(
      selection(primary), targets, static_cast<guint>(n),
      [](::GtkClipboard*, GtkSelectionData* data, guint, gpointer p) {
        auto* o = static_cast<Owned*>(p);
        gtk_selection_data_set_text(data, o->text.data(), static_cast<gint>(o->text.size()));
      },
      [](::GtkClipboard*, gpointer p) {
        auto* o = static_cast<Owned*>(p);
        if (o->layer) {
          Owned*& mine = o->primary ? o->layer->owned_primary_ : o->layer->owned_;
          if (mine == o) mine = nullptr;
        }
        delete o;
      },
      owned);
  gtk_target_table_free(targets, n);
  if (!taken) {
    delete owned;
    return err(primary ? "clipboard: could not take ownership of the primary selection"
                       : "clipboard: could not take ownership of the clipboard");
  }
  if (primary) {
    owned_primary_ = owned;
    return ok();
  }
  owned_ = owned;
  // Every target we offer may be kept by a clipboard manager when we quit.
  gtk_clipboard_set_can_store(selection(), nullptr, 0);
  return ok();
}

void GtkShellClipboard::store_for_manager() {
  if (!owned_) return;
  if (!gdk_display_supports_clipboard_persistence(gdk_display_get_default())) return;
  gtk_clipboard_store(selection());
}

}  // namespace velto::shell
