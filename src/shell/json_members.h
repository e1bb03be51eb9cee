// The members of one JSON object text, each as the text of its value, so that a strict reader
// can read a member from what was written rather than from a parsed (and merged) object.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velto::shell {

struct JsonMember {
  std::string key;         // decoded
  std::string_view value;  // the value's text, a view into the object text
};

// Fails on text that is not one JSON object (white space around it allowed).
Result<std::vector<JsonMember>> json_object_members(std::string_view text);

}  // namespace velto::shell
