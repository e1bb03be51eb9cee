// Built-in, offline clean-up of a recognized text: drops English fillers and filler phrases,
// collapses stutters, capitalizes the pronoun "I", starts sentences with a capital and closes the
// text with a period.
//
//   polish_heuristic("um so i think i think we should go")  // "So I think I think we should go."
//
// Thread-safety: pure functions; any thread. Neither can fail.
#pragma once

#include <string>
#include <string_view>

namespace velto::polish {

// The whole rule-based clean-up. Control characters (as strip_control_characters takes them)
// go first. A text made only of fillers comes back trimmed and otherwise as it was.
std::string polish_heuristic(std::string_view text);

// `word` without its leading and trailing non-alphanumeric characters; empty when it has none.
std::string_view trim_non_alphanumeric(std::string_view word);

}  // namespace velto::polish
