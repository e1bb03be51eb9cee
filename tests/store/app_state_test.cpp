// The initial values of the shared state, before setup fills it from the settings.
#include <gtest/gtest.h>

#include "store/app_state.h"

using namespace velto::store;

// A freshly made state must hold these values before any settings are applied. Language starts as
// English, which the message notes differs from the settings default, and whisper_cache starts
// empty.
TEST(AppState, StartsWithItsOwnInitialValues) {
  auto s = new_app_state();
  EXPECT_EQ(s->hotkey.get(), velto::shell::Shortcut::alt_space());
  EXPECT_FALSE(s->toggle_mode.get());
  EXPECT_EQ(s->model.get(), "base");
  EXPECT_EQ(s->mic_device.get(), "default");
  EXPECT_EQ(s->overlay_shape.get(), "pill");
  EXPECT_EQ(s->language.get(), "English") << "differs from the settings default on purpose";
  EXPECT_TRUE(s->auto_detect_language.load());
  EXPECT_FALSE(s->use_gpu.load());
  EXPECT_EQ(s->transcribe.get(), default_remote_transcribe());
  EXPECT_EQ(s->polish.get(), default_polish_settings());
  EXPECT_FALSE(s->whisper_cache.get().has_value());
}
