#include "transcribe/segment_text.h"

#include "base/utf8.h"

namespace velto::transcribe {

std::string join_segment_texts(std::span<const char* const> segments) {
  // Repaired after joining: a character whose bytes the library split over two segments stays whole.
  std::string joined;
  for (const char* text : segments)
    if (text) joined += text;
  const std::string repaired = utf8_lossy(joined);
  return std::string(trim_white_space(repaired));
}

}  // namespace velto::transcribe
