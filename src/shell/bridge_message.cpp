/*
 * Turns one JSON text posted by the page into a BridgeMessage and bounds how deep it may nest.
 * parse_bridge_message parses with parse_bounded and, if that fails, retries once on the text as
 * replace_lone_surrogates mended it. It then checks the token and kind. A call's arguments are
 * taken twice: as a parsed object, and through call_arguments_text as the page wrote them. A call
 * nested too deep survives as a refusal to answer, while any other kind nested that deep is an
 * error.
 */
#include "shell/bridge_message.h"

#include "shell/json_members.h"

namespace velto::shell {

namespace {

using nlohmann::json;

// Reads the four hex digits starting at at into value, in either case, so "00e9" gives 0xE9. It
// returns false when they run past the end or one is not a hex digit.
bool hex4(std::string_view s, size_t at, unsigned& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    value = value * 16 + d;
  }
  return true;
}

// Parses text, pruning every value nested past the limit instead of building it; too_deep
// tells whether anything was pruned. The parser itself does not recurse.
json parse_bounded(std::string_view text, bool& too_deep) {
  too_deep = false;
  return json::parse(
      text,
      [&too_deep](int depth, json::parse_event_t event, json&) {
        const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        // Returning false discards the object or array being opened, so nothing past the limit is
        // built; the flag lets the caller tell pruning from a clean parse.
        if (opens && depth >= kMaxPageMessageDepth) {
          too_deep = true;
          return false;
        }
        return true;
      },
      /*allow_exceptions=*/false);
}

}  // namespace

std::string message_too_deep_text() {
  return "the message nests deeper than " + std::to_string(kMaxPageMessageDepth) + " levels";
}

std::string message_too_long_text() {
  return "the call is longer than " + std::to_string(kMaxPageMessageLength) + " characters";
}

std::string replace_lone_surrogates(std::string_view s) {
  std::string out;
  size_t copied = 0;
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) continue;
    unsigned unit = 0;
    if (s[i + 1] != 'u' || !hex4(s, i + 2, unit)) {
      ++i;  // a one-character escape, or a broken one that the parser will refuse
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' && hex4(s, i + 8, low) && low >= 0xDC00 &&
          low <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      i += 5;
      continue;
    }
    out.append(s.substr(copied, i - copied));
    out += "\\ufffd";
    copied = i + 6;
    i += 5;
  }
  // copied stays 0 only when nothing was replaced, because each replacement sets it past a
  // backslash that follows an opening quote.
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

Result<std::string> call_arguments_text(std::string_view call_text) {
  VELTO_TRY(members, json_object_members(call_text));
  std::string_view args = "{}";
  // A key given twice keeps its last value, as the parsed message does.
  for (const auto& m : members)
    if (m.key == "args") args = m.value;
  return std::string(args);
}

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  bool too_deep = false;
  json j = parse_bounded(text, too_deep);
  // Declared at function scope because text is re-pointed at it below and read again by
  // call_arguments_text.
  std::string mended;
  if (j.is_discarded()) {
    // The page's JSON writer escapes lone surrogates, which this parser refuses; they become U+FFFD.
    mended = replace_lone_surrogates(text);
    // Only a changed text is parsed again; otherwise the first failure stands as "not JSON".
    if (mended != text) {
      j = parse_bounded(mended, too_deep);
      text = mended;
    }
  }
  if (j.is_discarded()) return err("not JSON");
  if (!j.is_object()) return err("not an object");
  BridgeMessage m;
  auto t = j.find("t");
  if (t == j.end() || !t->is_string()) return err("no token");
  m.token = t->get<std::string>();
  auto k = j.find("k");
  if (k == j.end() || !k->is_string()) return err("no kind");
  const auto kind = k->get<std::string>();
  if (kind == "ready") {
    m.kind = BridgeMessage::Kind::Ready;
  } else if (kind == "diag") {
    m.kind = BridgeMessage::Kind::Diag;
    auto level = j.find("level");
    auto msg = j.find("msg");
    if (level == j.end() || !level->is_string() || msg == j.end() || !msg->is_string())
      return err("diag without level or text");
    m.level = level->get<std::string>();
    m.text = msg->get<std::string>();
  } else if (kind == "call") {
    m.kind = BridgeMessage::Kind::Call;
    auto id = j.find("id");
    // The id must be a positive integer, so a fractional, zero or negative id is refused.
    if (id == j.end() || !id->is_number_integer() || id->get<int64_t>() <= 0) return err("call without a positive id");
    m.id = id->get<int64_t>();
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
      return err("call without a command");
    m.command = cmd->get<std::string>();
    auto args = j.find("args");
    // The pruning may lie anywhere in the message, not only in args. The call still needs its id
    // and command so that it can be answered with the refusal, and args_text stays empty.
    if (too_deep) {
      // What was read of the arguments is incomplete; the call is answered, not run.
      m.args = json::object();
      m.refusal = message_too_deep_text();
    } else if (args == j.end()) {
      m.args = json::object();
    } else if (args->is_object()) {
      m.args = std::move(*args);
    } else {
      return err("call arguments are not an object");
    }
    if (!too_deep) {
      auto args_text = call_arguments_text(text);
      if (!args_text) return err(args_text.error());
      m.args_text = std::move(*args_text);
    }
  } else {
    return err("unknown kind " + kind);
  }
  // Ready and diag messages carry no refusal to answer, so for them pruned content is malformed.
  if (too_deep && m.kind != BridgeMessage::Kind::Call) return err(message_too_deep_text());
  return m;
}

}  // namespace velto::shell
