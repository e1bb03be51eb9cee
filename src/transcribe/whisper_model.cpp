/*
 * Loads a whisper.cpp model into a context with no state and makes per-recognition states from it;
 * each class owns one raw library handle and frees it in its destructor. Each WhisperState holds a
 * shared_ptr to its model, so the context outlives every state made from it. A null handle from
 * either library call becomes kNoContextText.
 */
#include "transcribe/whisper_model.h"

#include <whisper.h>

namespace velto::transcribe {

Result<std::shared_ptr<WhisperModel>> WhisperModel::load(const std::string& path,
                                                         const WhisperContextSettings& settings) {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = settings.use_gpu;
  params.flash_attn = settings.flash_attn;
  params.gpu_device = settings.gpu_device;
  params.dtw_token_timestamps = settings.dtw_token_timestamps;
  params.dtw_mem_size = settings.dtw_mem_size;
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.c_str(), params);
  if (!ctx) return err(kNoContextText);
  // Built with new because the constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<WhisperModel>(new WhisperModel(ctx));
}

WhisperModel::~WhisperModel() { whisper_free(ctx_); }

Result<std::unique_ptr<WhisperState>> WhisperState::create(std::shared_ptr<WhisperModel> model) {
  whisper_state* state = whisper_init_state(model->context());
  if (!state) return err(kNoContextText);
  return std::unique_ptr<WhisperState>(new WhisperState(std::move(model), state));
}

WhisperState::~WhisperState() { whisper_free_state(state_); }

}  // namespace velto::transcribe
