/*
 * Maps each command name the pages may send to one table row and dispatches a call to it. A row's
 * handler is a template instance that runs the argument reader, rejects the call with the reader's
 * error if reading fails, and otherwise passes the read arguments and the reply to the row's body.
 * invoke_handler scans the rows in order and either runs the handler at once or moves the whole
 * invocation onto the blocking pool. Bodies answer through the reply, and some answer later from
 * another thread.
 */
#include "app/command_table.h"

#include <array>

#include "app/command_arguments.h"
#include "app/config_commands.h"
#include "audio/input_devices.h"
#include "audio/microphone_probe.h"
#include "base/control_chars.h"
#include "platform/tasks/task_pool.h"
#include "store/app_state.h"
#include "store/history.h"
#include "transcribe/health_check.h"
#include "transcribe/model_download.h"
#include "transcribe/model_files.h"

namespace velto::app {

namespace {

using shell::AppHandle;
using shell::Invocation;
using shell::Reply;

struct NoArgs {};
struct TextArg {
  std::string text;
};
struct ModelArg {
  std::string model;
};
struct HealthArgs {
  std::string endpoint;
  std::string api_key;
};

// Argument readers.
Result<NoArgs> no_args(const Invocation&) { return NoArgs{}; }
Result<store::Config> config_arg(const Invocation& c) { return read_config_argument(c, "config"); }
Result<TextArg> text_arg(const Invocation& c) {
  VELTO_TRY(text, read_text_argument(c, "text"));
  return TextArg{std::move(text)};
}
Result<ModelArg> model_arg(const Invocation& c) {
  VELTO_TRY(model, read_text_argument(c, "model"));
  return ModelArg{std::move(model)};
}
Result<HealthArgs> health_args(const Invocation& c) {
  VELTO_TRY(endpoint, read_text_argument(c, "endpoint"));
  VELTO_TRY(key, read_text_argument(c, "apiKey"));
  return HealthArgs{std::move(endpoint), std::move(key)};
}

// Success resolves with null, so the page receives no value; failure rejects with the error text.
void answer(Reply& reply, const Result<void>& r) {
  if (r)
    reply.resolve(nullptr);
  else
    reply.reject(r.error());
}

// Bodies.
void run_get_config(AppHandle& app, NoArgs, Reply& reply) { get_config(app, reply); }
void run_set_config(AppHandle& app, store::Config config, Reply& reply) { set_config(app, config, reply); }
void run_get_history(AppHandle& app, NoArgs, Reply& reply) {
  reply.resolve_written_json(store::load_history_json(app));
}
void run_copy_text(AppHandle& app, TextArg a, Reply& reply) {
  answer(reply, app.clipboard().set_text(std::move(a.text)));
}
// Never answered: the process ends and starts again.
void run_restart_app(AppHandle& app, NoArgs, Reply&) { app.restart(); }
void run_list_input_devices(AppHandle&, NoArgs, Reply& reply) { reply.resolve(audio::list_input_device_names()); }
void run_model_downloaded(AppHandle& app, ModelArg a, Reply& reply) {
  reply.resolve(transcribe::model_downloaded(app, a.model));
}
void run_download_model(AppHandle& app, ModelArg a, Reply& reply) {
  auto done = transcribe::download_model(app, a.model);
  // The text may quote the model repository's reason phrase.
  if (!done) done = err(strip_control_characters(done.error()).text);
  answer(reply, done);
}
void run_health_check_remote(AppHandle&, HealthArgs a, Reply& reply) {
  auto r = transcribe::health_check_remote(a.endpoint, a.api_key);
  if (r)
    reply.resolve(*r);
  else
    reply.reject(r.error());
}
void run_request_microphone(AppHandle&, NoArgs, Reply& reply) {
  // The probe itself runs on the blocking pool and answers from there.
  audio::request_microphone([reply](Result<void> r) mutable { answer(reply, r); });
}
// Null while the configured hotkey is registered; otherwise the line of the failure.
void run_hotkey_status(AppHandle& app, NoArgs, Reply& reply) {
  // An empty failure line means the hotkey is registered.
  const std::string failure = app.state<store::AppState>().hotkey_failure.get();
  if (failure.empty())
    reply.resolve(nullptr);
  else
    reply.resolve(failure);
}
// The platform's permission questions: nothing to ask for on this desktop.
void run_answer_true(AppHandle&, NoArgs, Reply& reply) { reply.resolve(true); }
void run_answer_null(AppHandle&, NoArgs, Reply& reply) { reply.resolve(nullptr); }

// One row's handler: read, then run; a reading failure is the argument error.
template <class Args, Result<Args> (*Read)(const Invocation&), void (*Run)(AppHandle&, Args, Reply&)>
void handle(AppHandle& app, Invocation& call) {
  auto args = Read(call);
  // Returning right after the reject keeps Run from ever receiving a failed Result.
  if (!args) return call.reply.reject(args.error());
  Run(app, std::move(*args), call.reply);
}

constexpr CommandRuns Inline = CommandRuns::Inline;
constexpr CommandRuns Task = CommandRuns::Task;

// Three rows run as tasks: download_model, health_check_remote and request_microphone. Every other
// row runs to the end on the calling thread. Several names share one body, for example four rows
// that all answer true.
constexpr std::array<CommandEntry, 17> kCommands = {{
    {"get_config", Inline, &handle<NoArgs, no_args, run_get_config>},
    {"set_config", Inline, &handle<store::Config, config_arg, run_set_config>},
    {"get_history", Inline, &handle<NoArgs, no_args, run_get_history>},
    {"copy_text", Inline, &handle<TextArg, text_arg, run_copy_text>},
    {"restart_app", Inline, &handle<NoArgs, no_args, run_restart_app>},
    {"list_input_devices", Inline, &handle<NoArgs, no_args, run_list_input_devices>},
    {"model_downloaded", Inline, &handle<ModelArg, model_arg, run_model_downloaded>},
    {"download_model", Task, &handle<ModelArg, model_arg, run_download_model>},
    {"health_check_remote", Task, &handle<HealthArgs, health_args, run_health_check_remote>},
    {"request_microphone", Task, &handle<NoArgs, no_args, run_request_microphone>},
    {"microphone_trusted", Inline, &handle<NoArgs, no_args, run_answer_true>},
    {"accessibility_trusted", Inline, &handle<NoArgs, no_args, run_answer_true>},
    {"request_accessibility", Inline, &handle<NoArgs, no_args, run_answer_true>},
    {"input_monitoring_trusted", Inline, &handle<NoArgs, no_args, run_answer_true>},
    {"request_input_monitoring", Inline, &handle<NoArgs, no_args, run_answer_null>},
    {"fn_listener_active", Inline, &handle<NoArgs, no_args, run_answer_true>},
    {"hotkey_status", Inline, &handle<NoArgs, no_args, run_hotkey_status>},
}};

}  // namespace

// The span views the static array, so it stays valid for the program's lifetime.
std::span<const CommandEntry> command_table() { return kCommands; }

bool invoke_handler(AppHandle& app, Invocation& call) {
  for (const auto& entry : kCommands) {
    // Names compare as exact bytes, and the first matching row ends the scan.
    if (entry.name != call.command) continue;
    if (entry.runs == CommandRuns::Inline) {
      entry.handle(app, call);
    } else {
      // Handed over whole; nobody waits for the task.
      platform::tasks::spawn_blocking(
          [&app, handle = entry.handle, task_call = std::move(call)]() mutable { handle(app, task_call); });
    }
    // True only means the name matched; for a Task row the work and the reply may not have
    // happened yet.
    return true;
  }
  // False leaves the call unanswered here; the shell then answers "not found".
  return false;
}

}  // namespace velto::app
