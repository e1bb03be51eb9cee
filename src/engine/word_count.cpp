/*
 * Counts words in one pass over the code points, adding one whenever a code point that is not
 * white space starts a new run.
 */
#include "engine/word_count.h"

#include "polish/unicode_text.h"

namespace velto::engine {

uint64_t count_words(std::string_view text) {
  uint64_t words = 0;
  bool in_word = false;
  for (size_t at = 0; at < text.size();) {
    const polish::CodePoint cp = polish::decode_at(text, at);
    const bool blank = polish::is_white_space(cp.value);
    // For " a b" this fires at a and at b, so the count is 2; leading, trailing and repeated
    // spaces add nothing.
    if (!blank && !in_word) ++words;
    in_word = !blank;
    at += cp.length;
  }
  return words;
}

}  // namespace velto::engine
