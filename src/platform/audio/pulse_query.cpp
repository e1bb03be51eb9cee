/*
 * Answers one-off questions to the sound server over a blocking connection that lives as long as
 * its PulseQuery. connect drives a private main loop until the context is ready. Each query then
 * starts an operation whose callback fills a local value, and wait iterates the same loop until
 * that operation ends. Errors are read from the context's last error code, so a failed step
 * reports the server's own reason.
 */
#include "platform/audio/pulse_query.h"

#include <pulse/error.h>
#include <pulse/introspect.h>

namespace velto::platform::audio {
namespace {

SourceDetails details_of(const pa_source_info& info) {
  SourceDetails d;
  d.name = info.name ? info.name : "";
  if (info.description) d.description = std::string(info.description);
  d.spec = info.sample_spec;
  // A source that monitors a sink carries that sink's index; real inputs carry PA_INVALID_INDEX.
  d.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return d;
}

struct SourceList {
  std::vector<SourceDetails> items;
  bool failed = false;
};

// Called once per source with eol 0, then once more with a positive eol to end the list, or with a
// negative eol when the request failed. The end call adds nothing.
void collect_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* list = static_cast<SourceList*>(userdata);
  if (eol < 0) {
    list->failed = true;
    return;
  }
  if (eol == 0 && info) list->items.push_back(details_of(*info));
}

}  // namespace

Result<std::unique_ptr<PulseQuery>> PulseQuery::connect() {
  std::unique_ptr<PulseQuery> q(new PulseQuery());
  q->loop_ = pa_mainloop_new();
  if (!q->loop_) return err("cannot create a main loop");
  q->context_ = pa_context_new(pa_mainloop_get_api(q->loop_), "Velto");
  if (!q->context_) return err("cannot create a sound server context");
  if (pa_context_connect(q->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return err(q->last_error());
  while (true) {
    const pa_context_state_t state = pa_context_get_state(q->context_);
    if (state == PA_CONTEXT_READY) return q;
    if (!PA_CONTEXT_IS_GOOD(state)) return err(q->last_error());
    // Each iteration blocks until events arrive, and the state is checked again after every wake.
    // An early return frees the partly built connection through q's destructor.
    if (pa_mainloop_iterate(q->loop_, 1, nullptr) < 0) return err(q->last_error());
  }
}

PulseQuery::~PulseQuery() {
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
}

std::string PulseQuery::last_error() const { return pa_strerror(pa_context_errno(context_)); }

Result<void> PulseQuery::wait(pa_operation* op) {
  if (!op) return err(last_error());
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  // A loop failure breaks out while the operation is still running, and that case also ends here
  // as an error.
  if (!done) return err(last_error());
  return ok();
}

Result<std::string> PulseQuery::default_source_name() {
  std::string name;
  auto on_info = [](pa_context*, const pa_server_info* info, void* userdata) {
    if (info && info->default_source_name) *static_cast<std::string*>(userdata) = info->default_source_name;
  };
  VELTO_TRY_VOID(wait(pa_context_get_server_info(context_, on_info, &name)));
  return name;
}

Result<std::vector<SourceDetails>> PulseQuery::sources() {
  SourceList list;
  VELTO_TRY_VOID(wait(pa_context_get_source_info_list(context_, collect_source, &list)));
  if (list.failed) return err(last_error());
  return std::move(list.items);
}

Result<SourceDetails> PulseQuery::source(const std::string& name) {
  SourceList list;
  VELTO_TRY_VOID(wait(pa_context_get_source_info_by_name(context_, name.c_str(), collect_source, &list)));
  // A missing name arrives either as a failed lookup or as a list with no entry; both cases return
  // the context's error.
  if (list.failed || list.items.empty()) return err(last_error());
  return std::move(list.items.front());
}

}  // namespace velto::platform::audio
