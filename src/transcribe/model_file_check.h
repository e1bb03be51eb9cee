// A look at a whisper.cpp model file before the library loads it. The library trusts its input:
// a changed header field, a section cut short or a tensor record out of bounds ends the process
// inside it (a division by zero, an assertion, a read past a buffer). This walks the whole file
// layout without reading the weights: the magic, the hyper-parameters against the shapes of the
// published model families, the mel filters, the vocabulary, and every tensor record, whose data
// must lie inside the file; the vocabulary must hold the blank token the decoder looks up by its
// text, and the records must be the family's tensors, each once. A file with no tensor records at
// all is what whisper.cpp loads as an empty model for testing: it recognizes nothing, so it is
// refused, unless a test has declared that file (by its SHA-1) acceptable.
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

// For tests alone: the file of this SHA-1 counts as usable although it has no tensor records
// (whisper.cpp's empty test model). Nothing in the program calls it. Safe from any thread.
void accept_model_without_tensors(std::string_view sha1);

}  // namespace velto::transcribe
