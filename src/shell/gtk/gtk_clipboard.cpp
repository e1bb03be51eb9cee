#include "shell/gtk/gtk_clipboard.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include "base/diagnostic_line.h"
#include "base/utf8.h"
#include "shell/gtk/gtk_main_queue.h"
#include "shell/x11/x11_selection_keeper.h"

namespace velto::shell {

namespace {

using Clock = std::chrono::steady_clock;

// An owner that does not answer within this time counts as a clipboard that cannot be read.
constexpr auto kReadLimit = std::chrono::seconds(2);
// A whole save gets this long, however many targets and however slow their owner.
constexpr auto kSaveLimit = std::chrono::seconds(1);

GdkAtom atom_of(bool primary) { return primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD; }
::GtkClipboard* selection(bool primary = false) { return gtk_clipboard_get(atom_of(primary)); }
bool is_primary(Selection which) { return which == Selection::Primary; }

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string s = name ? name : "";
  g_free(name);
  return s;
}

// Marks the text targets among what we serve: their data comes from the text.
constexpr guint kTextInfo = 0xffff0000u;

// Targets about the selection itself, which its owner answers and no copy can.
bool is_data_target(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kProtocol = {
      "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_PROPERTY", "INSERT_SELECTION"};
  for (auto p : kProtocol)
    if (name == p) return false;
  return !name.empty();
}

// Nested turns of the loop until done() holds or the deadline passes: the owner may be a
// window of ours, served by this same loop.
bool turn_until(const std::function<bool()>& done, Clock::time_point deadline) {
  GMainContext* ctx = g_main_context_default();
  while (!done() && Clock::now() < deadline) {
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    g_main_context_iteration(ctx, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return done();
}

// The targets a text is served as by a process that is not GTK (the keeper).
std::vector<SelectionTarget> text_targets(const std::string& text) {
  std::vector<SelectionTarget> out = {
      {"UTF8_STRING", "UTF8_STRING", 8, text},
      {"TEXT", "UTF8_STRING", 8, text},
      {"text/plain;charset=utf-8", "text/plain;charset=utf-8", 8, text},
  };
  gsize written = 0;
  gchar* latin1 = g_convert(text.data(), static_cast<gssize>(text.size()), "ISO-8859-1", "UTF-8", nullptr, &written,
                            nullptr);
  if (latin1) {
    out.push_back({"STRING", "STRING", 8, std::string(latin1, written)});
    g_free(latin1);
  }
  return out;
}

}  // namespace

// What we serve on one selection: a text (as every text target), or the targets of a saved
// selection as they came; with a way back to the layer so losing the selection is noticed.
struct GtkShellClipboard::Owned {
  GtkShellClipboard* layer;
  bool primary;
  uint64_t mark;
  std::optional<std::string> text;
  std::vector<SelectionTarget> targets;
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

std::optional<SelectionContent> GtkShellClipboard::save(Selection which) {
  const bool primary = is_primary(which);
  auto r = queue_.call<std::optional<SelectionContent>>(
      [this, primary] { return Result<std::optional<SelectionContent>>(save_on_main(primary)); });
  if (!r) return std::nullopt;
  return std::move(*r);
}

uint64_t GtkShellClipboard::held_mark(Selection which) {
  const bool primary = is_primary(which);
  auto r = queue_.call<uint64_t>([this, primary]() -> Result<uint64_t> {
    Owned* o = held(primary);
    return o ? o->mark : uint64_t{0};
  });
  return r ? *r : 0;
}

Result<void> GtkShellClipboard::restore(Selection which, SelectionContent content, uint64_t mark) {
  const bool primary = is_primary(which);
  return queue_.call<void>([this, primary, mark, content = std::move(content)]() mutable -> Result<void> {
    Owned* o = held(primary);
    // The server has the last word on the owner: a newer copy may not have reached us yet.
    if (!o || o->mark != mark || !gdk_selection_owner_get_for_display(gdk_display_get_default(), atom_of(primary)))
      return ok();
    return offer_on_main(primary, std::move(content));
  });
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
  if (!turn_until([&] { return mine->done; }, Clock::now() + kReadLimit)) return std::nullopt;
  return std::move(mine->text);
}

std::optional<SelectionContent> GtkShellClipboard::save_on_main(bool primary) {
  // All targets are asked at once (GTK gives each request a requestor window of its own), and
  // what has come when the time is up is what is kept. Answers that come later only land here.
  struct Save {
    bool listed = false;
    bool text = false;               // a text target is offered: one request for the text stands for all
    std::vector<std::string> names;  // the other targets
    size_t pending = 0;
    std::vector<std::optional<SelectionTarget>> got;
    std::optional<std::string> text_got;
  };
  struct Ask {
    std::shared_ptr<Save> save;
    size_t index;
  };
  const auto deadline = Clock::now() + kSaveLimit;
  auto state = std::make_shared<Save>();
  // The text is asked for beside the list of targets, not after it: a clipboard of text alone
  // then costs about what reading its text does.
  ++state->pending;
  gtk_clipboard_request_text(
      selection(primary),
      [](::GtkClipboard*, const gchar* text, gpointer p) {
        std::unique_ptr<std::shared_ptr<Save>> s(static_cast<std::shared_ptr<Save>*>(p));
        --(*s)->pending;
        if (text) (*s)->text_got = text;
      },
      new std::shared_ptr<Save>(state));
  gtk_clipboard_request_targets(
      selection(primary),
      [](::GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
        std::unique_ptr<std::shared_ptr<Save>> s(static_cast<std::shared_ptr<Save>*>(data));
        for (gint i = 0; i < n; ++i) {
          if (gtk_targets_include_text(&atoms[i], 1)) {
            (*s)->text = true;
            continue;
          }
          std::string name = atom_name(atoms[i]);
          if (is_data_target(name)) (*s)->names.push_back(std::move(name));
        }
        (*s)->listed = true;
      },
      new std::shared_ptr<Save>(state));
  if (!turn_until([&] { return state->listed; }, deadline) || (state->names.empty() && !state->text))
    return std::nullopt;

  state->got.resize(state->names.size());
  state->pending += state->names.size();
  for (size_t i = 0; i < state->names.size(); ++i) {
    gtk_clipboard_request_contents(
        selection(primary), gdk_atom_intern(state->names[i].c_str(), FALSE),
        [](::GtkClipboard*, GtkSelectionData* data, gpointer p) {
          std::unique_ptr<Ask> ask(static_cast<Ask*>(p));
          Save& s = *ask->save;
          --s.pending;
          const gint length = gtk_selection_data_get_length(data);
          const GdkAtom type = gtk_selection_data_get_data_type(data);
          if (length < 0 || type == GDK_NONE) return;
          const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
          s.got[ask->index] = SelectionTarget{s.names[ask->index], atom_name(type), gtk_selection_data_get_format(data),
                                              std::string(bytes ? bytes : "", bytes ? static_cast<size_t>(length) : 0)};
        },
        new Ask{state, i});
  }
  turn_until([&] { return state->pending == 0; }, deadline);

  SelectionContent content;
  if (state->text) content.text = std::move(state->text_got);
  size_t total = content.text ? content.text->size() : 0;
  for (auto& t : state->got) {
    if (!t) continue;
    total += t->bytes.size();
    content.targets.push_back(std::move(*t));
  }
  if (content.targets.empty() && !content.text) return std::nullopt;
  if (total <= kSelectionKeepLimit) return content;

  write_diagnostic("[clipboard] " + std::string(primary ? "the primary selection" : "the clipboard") + " holds " +
                   std::to_string(total >> 20) + " MiB, more than the " + std::to_string(kSelectionKeepLimit >> 20) +
                   " MiB kept across a paste: only its text is put back");
  content.targets.clear();
  if (!content.text) return std::nullopt;
  return content;
}

Result<void> GtkShellClipboard::set_on_main(bool primary, std::string text) {
  return offer_on_main(primary, SelectionContent{{}, std::move(text)});
}

Result<void> GtkShellClipboard::offer_on_main(bool primary, SelectionContent content) {
  return take(new Owned{this, primary, ++marks_, std::move(content.text), std::move(content.targets)});
}

Result<void> GtkShellClipboard::take(Owned* owned) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  for (size_t i = 0; i < owned->targets.size(); ++i)
    gtk_target_list_add(list, gdk_atom_intern(owned->targets[i].name.c_str(), FALSE), 0, static_cast<guint>(i));
  if (owned->text) gtk_target_list_add_text_targets(list, kTextInfo);
  gint n = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  const bool primary = owned->primary;
  // GTK calls the clear function of what we served before, when we take the selection anew.
  const gboolean taken = gtk_clipboard_set_with_data(
      selection(primary), entries, static_cast<guint>(n),
      [](::GtkClipboard*, GtkSelectionData* data, guint info, gpointer p) {
        auto* o = static_cast<Owned*>(p);
        if (info == kTextInfo && o->text) {
          gtk_selection_data_set_text(data, o->text->data(), static_cast<gint>(o->text->size()));
        } else if (info < o->targets.size()) {
          const SelectionTarget& t = o->targets[info];
          gtk_selection_data_set(data, gdk_atom_intern(t.type.c_str(), FALSE), t.format,
                                 reinterpret_cast<const guchar*>(t.bytes.data()), static_cast<gint>(t.bytes.size()));
        }
      },
      [](::GtkClipboard*, gpointer p) {
        auto* o = static_cast<Owned*>(p);
        if (o->layer) {
          Owned*& mine = o->layer->held(o->primary);
          if (mine == o) mine = nullptr;
        }
        delete o;
      },
      owned);
  gtk_target_table_free(entries, n);
  if (!taken) {
    delete owned;
    return err(primary ? "clipboard: could not take ownership of the primary selection"
                       : "clipboard: could not take ownership of the clipboard");
  }
  held(primary) = owned;
  // Every target we offer may be kept by a clipboard manager when we quit.
  if (!primary) gtk_clipboard_set_can_store(selection(), nullptr, 0);
  return ok();
}

void GtkShellClipboard::keep_after_quit() {
  std::vector<KeptSelection> kept;
  auto keep = [&](const Owned& o) {
    KeptSelection k{o.primary, o.targets};
    if (o.text)
      for (auto& t : text_targets(*o.text)) k.targets.push_back(std::move(t));
    kept.push_back(std::move(k));
  };
  if (owned_) {
    if (gdk_display_supports_clipboard_persistence(gdk_display_get_default()))
      gtk_clipboard_store(selection());
    else
      keep(*owned_);
  }
  if (owned_primary_) keep(*owned_primary_);
  if (kept.empty() || keeper_.empty()) return;
  if (auto r = start_selection_keeper(keeper_, kept); !r)
    write_diagnostic("[clipboard] what Velto holds on the clipboard goes when it quits: " + r.error());
}

}  // namespace velto::shell
