/*
 * Loads the whole config and moves out the four fields a dictation needs, copying the boolean.
 */
#include "engine/dictation_file_settings.h"

#include <utility>

#include "store/settings_file.h"

namespace velto::engine {

DictationFileSettings read_dictation_file_settings(shell::AppHandle& app) {
  store::Config config = store::load_config(app);
  return {std::move(config.userName), std::move(config.deviceId), std::move(config.customDict), config.typeInstead};
}

}  // namespace velto::engine
