// The shared test model, whisper.cpp's for-tests-ggml-tiny.bin: a model file without tensor
// records, which loads and recognizes nothing. The model check refuses such files; the tests that
// recognize with it declare this one acceptable first.
//
//   const std::filesystem::path model = testing::accept_test_model();   // $VELTO_TESTDATA/...
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/digest/sha1.h"
#include "support/temp_folder.h"
#include "transcribe/model_file_check.h"

namespace velto::testing {

inline std::filesystem::path test_model_path() {
  const char* dir = std::getenv("VELTO_TESTDATA");
  return std::filesystem::path(dir ? dir : ".") / "for-tests-ggml-tiny.bin";
}

// Lets these bytes pass the model check although they hold no tensors.
inline void accept_tensorless_model(std::string_view bytes) {
  platform::digest::Sha1 sum;
  sum.update(bytes);
  transcribe::accept_model_without_tensors(sum.hex_digest());
}

inline std::filesystem::path accept_test_model() {
  const std::filesystem::path path = test_model_path();
  accept_tensorless_model(read_file(path));
  return path;
}

}  // namespace velto::testing
