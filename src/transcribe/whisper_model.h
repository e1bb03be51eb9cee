// A loaded whisper.cpp model (a context without state) and the per-recognition state made from
// it. The model is shared: the cache holds one reference and every running state another, and
// the context is freed when the last one goes.
//
//   auto model = WhisperModel::load(path, WhisperContextSettings{.use_gpu = false});
//   auto state = WhisperState::create(*model);
//
// A context may serve one recognition at a time; callers keep it under the cache's lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"

struct whisper_context;
struct whisper_state;

namespace velto::transcribe {

// The one description whisper.cpp's loaders leave us with when they return nothing.
inline constexpr const char* kNoContextText = "Failed to create a new whisper context.";

struct WhisperContextSettings {
  bool use_gpu = false;
  bool flash_attn = false;
  int gpu_device = 0;
  bool dtw_token_timestamps = false;
  size_t dtw_mem_size = size_t{128} * 1024 * 1024;
};

class WhisperModel {
 public:
  // Loads a model file (UTF-8 path). Fails with kNoContextText when the library returns no context.
  static Result<std::shared_ptr<WhisperModel>> load(const std::string& path, const WhisperContextSettings& settings);
  ~WhisperModel();
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;

  whisper_context* context() const { return ctx_; }

 private:
  explicit WhisperModel(whisper_context* ctx) : ctx_(ctx) {}
  whisper_context* ctx_;
};

class WhisperState {
 public:
  // Fails with kNoContextText when the library returns no state.
  static Result<std::unique_ptr<WhisperState>> create(std::shared_ptr<WhisperModel> model);
  ~WhisperState();
  WhisperState(const WhisperState&) = delete;
  WhisperState& operator=(const WhisperState&) = delete;

  whisper_context* context() const { return model_->context(); }
  whisper_state* state() const { return state_; }

 private:
  WhisperState(std::shared_ptr<WhisperModel> model, whisper_state* state) : model_(std::move(model)), state_(state) {}
  std::shared_ptr<WhisperModel> model_;
  whisper_state* state_;
};

}  // namespace velto::transcribe
