// A look at a whisper.cpp model file before the library loads it. The library trusts its input:
// a changed header field, a section cut short or a tensor record out of bounds ends the process
// inside it (a division by zero, an assertion, a read past a buffer). This walks the whole file
// layout without reading the weights: the magic, the hyper-parameters against the shapes of the
// published model families, the mel filters, the vocabulary, and every tensor record, whose data
// must lie inside the file. A file with no tensor records at all is what whisper.cpp loads as an
// empty model for testing and is accepted.
//
//   if (auto c = check_model_file(path); !c) return err("load model: " + c.error());
//
// Error texts all begin "not a usable model file (" and say what is wrong, e.g.
// "not a usable model file (n_audio_state 384 with n_audio_head 0 is no model width)". Safe from any
// thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace velto::transcribe {

Result<void> check_model_file(const std::filesystem::path& path);
// The same for a file's bytes held in memory (the fuzzer's entry).
Result<void> check_model_bytes(std::string_view bytes);

}  // namespace velto::transcribe
