// A page's call of one of the program's own commands, as the shell hands it to the command
// handler, and the one answer it takes.
//
//   shell.set_command_handler([](AppHandle& app, Invocation& call) {
//     if (call.command != "copy_text") return false;          // the shell answers "not found"
//     auto text = call.arg_as<std::string>("text");
//     if (!text) { call.reply.reject(text.error()); return true; }  // the argument error
//     call.reply.resolve(nullptr);
//     return true;
//   });
//
// Thread-safety: a Reply may be answered from any thread, once; it may be moved into a task.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velto::shell {

class AppHandle;

class Reply {
 public:
  // ok: json is the reply value as JSON text (every way of answering makes sure); not ok: json
  // is the error text.
  using Sink = std::function<void(bool ok, std::string json)>;
  Reply() = default;
  explicit Reply(Sink sink);

  // Only the first answer counts; later ones are dropped. An unanswered Reply leaves the
  // page's call pending (restart_app relies on that).
  void resolve(const nlohmann::json& value);
  // value_json must be one JSON value; text that is not is answered as an error instead.
  void resolve_json(std::string value_json);
  // value_json comes from the program's own JSON writer, one value by construction: long replies
  // (the history) are not checked again.
  void resolve_written_json(std::string value_json);
  void reject(std::string error_text);
  bool answered() const;

 private:
  void answer(bool ok, std::string json);
  struct State {
    std::mutex mutex;
    bool done = false;
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string window;  // label of the calling window
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // always an object
  // The same arguments as the page wrote them, when the transport kept the text (strict readers
  // see duplicate keys there, which the parsed object has already merged).
  std::optional<std::string> args_text;
  Reply reply;

  // The argument with this key, or the argument error naming it as missing.
  Result<const nlohmann::json*> arg(std::string_view key) const;
  // The argument's JSON text (for readers of their own), or the argument error.
  Result<std::string> arg_json(std::string_view key) const;
  // The argument read as T (std::string, bool, an integer type, double), or the argument error.
  template <class T>
  Result<T> arg_as(std::string_view key) const;
  // The shell's argument error for key of this command with a reader's message.
  std::string argument_error(std::string_view key, std::string_view message) const;
};

// Returns whether it handled the call. An unhandled call is answered with the shell's
// not-found error. Called on the main thread.
using CommandHandler = std::function<bool(AppHandle&, Invocation&)>;

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view message);
std::string command_not_found_text(std::string_view command);

template <class T>
Result<T> Invocation::arg_as(std::string_view key) const {
  auto v = arg(key);
  if (!v) return Error{v.error()};
  try {
    const nlohmann::json& j = **v;
    if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) return err(argument_error(key, "expected a string, found " + std::string(j.type_name())));
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) return err(argument_error(key, "expected a boolean, found " + std::string(j.type_name())));
    } else if constexpr (std::is_integral_v<T>) {
      if (!j.is_number_integer())
        return err(argument_error(key, "expected an integer, found " + std::string(j.type_name())));
      const bool fits = j.is_number_unsigned() ? std::in_range<T>(j.get<uint64_t>())
                                               : std::in_range<T>(j.get<int64_t>());
      if (!fits) return err(argument_error(key, "integer out of range"));
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) return err(argument_error(key, "expected a number, found " + std::string(j.type_name())));
    }
    return j.get<T>();
  } catch (const std::exception& e) {
    return err(argument_error(key, e.what()));
  }
}

}  // namespace velto::shell
