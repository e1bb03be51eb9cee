#include "polish/heuristic.h"

#include <array>
#include <utility>
#include <vector>

#include "base/control_chars.h"
#include "polish/unicode_text.h"

namespace velto::polish {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFillerPairs{{
    {"i", "guess"},
    {"i", "mean"},
    {"sort", "of"},
    {"kind", "of"},
    {"you", "know"},
}};

constexpr std::array<std::string_view, 10> kFillers{"um", "uh", "er", "ah", "umm", "uhh", "uhm", "erm", "hmm", "mmm"};

struct Word {
  std::string_view text;
  std::string core;  // trimmed of punctuation and lower-cased
};

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const CodePoint cp = decode_at(text, i);
    if (is_white_space(cp.value)) {
      if (in_word) words.push_back({text.substr(start, i - start), {}});
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = i;
    }
    i += cp.length;
  }
  if (in_word) words.push_back({text.substr(start), {}});
  for (Word& w : words) w.core = to_lower_full(trim_non_alphanumeric(w.text));
  return words;
}

bool is_filler_pair(const std::string& first, const std::string& second) {
  for (const auto& [a, b] : kFillerPairs)
    if (first == a && second == b) return true;
  return false;
}

bool is_filler(const std::string& core) {
  for (std::string_view f : kFillers)
    if (core == f) return true;
  return false;
}

// The pronoun alone or in a contraction written with the ASCII apostrophe. Only a lower-case 'i'
// changes, and since nothing but 'I' lower-cases to 'i' and nothing but '\'' to '\'', looking at
// the raw bytes is the same as looking at the lower-case form.
// `at` is where the word starts in `joined`; the word runs to the end.
void capitalize_pronoun(std::string& joined, size_t at) {
  if (joined[at] != 'i') return;
  if (joined.size() == at + 1 || joined[at + 1] == '\'') joined[at] = 'I';
}

std::string sentence_case(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool capitalize = true;
  size_t i = 0;
  while (i < text.size()) {
    const CodePoint cp = decode_at(text, i);
    const std::string_view bytes = text.substr(i, cp.length);
    i += cp.length;
    if (!capitalize) {
      out.append(bytes);
      if (cp.value == '.' || cp.value == '!' || cp.value == '?') capitalize = true;
    } else if (is_alphabetic(cp.value)) {
      if (cp.value < 0x80)
        out.push_back(static_cast<char>(cp.value >= 'a' && cp.value <= 'z' ? cp.value - ('a' - 'A') : cp.value));
      else
        out.append(to_upper_full(bytes));
      capitalize = false;
    } else {
      out.append(bytes);
    }
  }
  return out;
}

void close_sentence(std::string& text) {
  if (!text.empty() && text.back() == ',') text.pop_back();
  if (text.empty()) {
    text.push_back('.');
    return;
  }
  switch (text.back()) {
    case '.':
    case '!':
    case '?':
    case ':':
    case ';': return;
    default: text.push_back('.');
  }
}

}  // namespace

std::string_view trim_non_alphanumeric(std::string_view word) {
  size_t begin = 0;
  while (begin < word.size()) {
    const CodePoint cp = decode_at(word, begin);
    if (is_alphanumeric(cp.value)) break;
    begin += cp.length;
  }
  size_t end = word.size();
  while (end > begin) {
    const CodePoint cp = decode_before(word, end);
    if (is_alphanumeric(cp.value)) break;
    end -= cp.length;
  }
  return word.substr(begin, end - begin);
}

std::string polish_heuristic(std::string_view raw) {
  // Control characters never survive the clean-up, whatever the words around them.
  const std::string stripped = strip_control_characters(raw).text;
  const std::string_view text = stripped;
  const std::vector<Word> words = split_words(text);

  std::vector<const Word*> kept;
  kept.reserve(words.size());
  for (size_t i = 0; i < words.size();) {
    const Word& w = words[i];
    if (i + 1 < words.size() && is_filler_pair(w.core, words[i + 1].core)) {
      i += 2;
      continue;
    }
    if (is_filler(w.core)) {
      ++i;
      continue;
    }
    // Compared with the last kept word, so repeats split by dropped fillers collapse too.
    if (!kept.empty() && !w.core.empty() && w.core == kept.back()->core) {
      ++i;
      continue;
    }
    kept.push_back(&w);
    ++i;
  }

  if (kept.empty()) return std::string(trim_white_space(text));

  std::string joined;
  joined.reserve(text.size() + 1);
  for (const Word* w : kept) {
    if (!joined.empty()) joined.push_back(' ');
    const size_t at = joined.size();
    joined.append(w->text);
    capitalize_pronoun(joined, at);
  }

  std::string out = sentence_case(joined);
  close_sentence(out);
  return out;
}

}  // namespace velto::polish
