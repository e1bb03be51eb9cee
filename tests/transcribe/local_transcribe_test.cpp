#include "transcribe/local_transcribe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"
#include "transcribe/model_files.h"
#include "transcribe/segment_text.h"
#include "transcribe/whisper_model.h"
#include "wav_reader.h"

namespace fs = std::filesystem;

namespace velto::transcribe {
namespace {

fs::path testdata() {
  const char* dir = std::getenv("VELTO_TESTDATA");
  return dir ? fs::path(dir) : fs::path();
}

const std::vector<float>& jfk() {
  static const std::vector<float> samples = [] {
    auto wav = testing::read_wav(testdata() / "jfk.wav");
    return wav ? wav->samples : std::vector<float>();
  }();
  return samples;
}

// A fresh data folder per test; the test model is copied in under the names a test asks for.
class LocalTranscribe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testdata() / "for-tests-ggml-tiny.bin")) << "VELTO_TESTDATA: " << testdata();
    ASSERT_FALSE(jfk().empty());
    shell_ = std::make_unique<shell::HeadlessShell>(data_);
  }
  void TearDown() override { shell_.reset(); }

  fs::path models() const { return data_ / "models"; }
  void install(const std::string& name) {
    fs::create_directories(models());
    fs::copy_file(testdata() / "for-tests-ggml-tiny.bin", models() / ("ggml-" + name + ".bin"),
                  fs::copy_options::overwrite_existing);
  }
  Result<std::string> run(std::string_view model, std::span<const float> samples,
                          std::optional<std::string_view> language = std::nullopt) {
    return transcribe_local(cache_, *shell_, model, samples, language, false);
  }
  std::string cached_name() {
    auto c = cache_.get();
    return c ? c->model_name : "<empty>";
  }
  std::shared_ptr<WhisperModel> cached_model() {
    auto c = cache_.get();
    return c ? c->context : nullptr;
  }

  velto::testing::TempFolder tmp_;
  fs::path root_ = tmp_.path();
  fs::path data_ = root_ / "data";
  std::unique_ptr<shell::HeadlessShell> shell_;
  WhisperCacheCell cache_;
};

TEST_F(LocalTranscribe, TooShortGivesEmptyTextWithoutTheCacheOrTheModelsFolder) {
  // The test holds the cache: a call that took the lock would not come back.
  auto held = cache_.lock();
  std::vector<float> short_one(3999, 0.1f);
  auto pending = std::async(std::launch::async, [&] { return run("base", short_one); });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto text = pending.get();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "");
  EXPECT_FALSE(fs::exists(models()));
}

// Every recognition costs seconds with the test model (the encoder always sees 30 s), so each
// one here checks several things.
TEST_F(LocalTranscribe, RecognizesFromAQuarterSecondAndWholeRecordings) {
  install("base");
  auto quarter = run("base", std::span(jfk()).first(4000), "en");
  ASSERT_TRUE(quarter) << quarter.error();
  EXPECT_EQ(cached_name(), "base");

  auto text = run("base", jfk());  // language detected by the library
  ASSERT_TRUE(text) << text.error();
  // The test model recognizes nothing useful; whatever it gives is trimmed, valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(*text));
  EXPECT_EQ(std::string(trim_white_space(*text)), *text);
}

TEST_F(LocalTranscribe, KeepsTheModelForTheSameNameAndReloadsForAnother) {
  install("base");
  install("small");
  // Two callers at once take turns on the cache; the model is loaded once.
  auto a = std::async(std::launch::async, [&] { return run("base", jfk()); });
  auto b = std::async(std::launch::async, [&] { return run("base", jfk()); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(*ra, *rb);
  auto first = cached_model();
  ASSERT_TRUE(first);

  // Same name: the loaded model serves, even once its file is gone.
  fs::remove(models() / "ggml-base.bin");
  auto again = run("base", jfk());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(cached_model(), first);

  // Another name replaces it and releases the old context.
  std::weak_ptr<WhisperModel> base_ref = first;
  first.reset();
  ASSERT_TRUE(run("small", jfk()));
  EXPECT_EQ(cached_name(), "small");
  EXPECT_TRUE(base_ref.expired());

  // Back to "base": it is looked for on disk again.
  auto missing = run("base", jfk());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "model 'base' not downloaded (" + (models() / "ggml-base.bin").string() + ")");
  EXPECT_EQ(cached_name(), "small");
}

TEST_F(LocalTranscribe, FailedLoadsGiveTheirTextAndKeepWhatWasCached) {
  // "base" cached as a recognition would leave it.
  auto loaded = WhisperModel::load((testdata() / "for-tests-ggml-tiny.bin").string(), {});
  ASSERT_TRUE(loaded) << loaded.error();
  cache_.set(store::WhisperCache{"base", *loaded});
  fs::create_directories(models());
  std::ofstream(models() / "ggml-small.bin") << "this is not a model";
  fs::create_directories(models() / "ggml-medium.bin");  // a folder, not a model file
  ::mkfifo((models() / "ggml-large-v3.bin").c_str(), 0600);  // whisper.cpp would wait on it for good

  struct Case {
    std::string model;
    std::string want;
  } cases[] = {
      {"small", "load model: Failed to create a new whisper context."},
      {"medium", "model 'medium' not downloaded (" + (models() / "ggml-medium.bin").string() + ")"},
      {"large-v3", "model 'large-v3' not downloaded (" + (models() / "ggml-large-v3.bin").string() + ")"},
      {"tiny", "model 'tiny' not downloaded (" + (models() / "ggml-tiny.bin").string() + ")"},
      // The remote model's name has no file.
      {"thonburian", "model 'thonburian' not downloaded (" + (models() / "ggml-thonburian.bin").string() + ")"},
      // A name that climbs out of the folder gets model_path's refusal unchanged.
      {"../../escape", model_path(*shell_, "../../escape").error()},
  };
  for (const auto& c : cases) {
    auto text = run(c.model, jfk());
    ASSERT_FALSE(text) << c.model;
    EXPECT_EQ(text.error(), c.want);
    EXPECT_EQ(cached_name(), "base") << c.model;
    EXPECT_EQ(cached_model(), *loaded) << c.model;
  }
  EXPECT_FALSE(fs::exists(root_ / "escape"));
  EXPECT_FALSE(fs::exists(data_ / "escape"));
}

TEST_F(LocalTranscribe, RefusesAModelPathThatIsNotUtf8) {
  shell_ = std::make_unique<shell::HeadlessShell>(root_ / "data-\xff");
  const fs::path dir = root_ / "data-\xff" / "models";
  fs::create_directories(dir);
  fs::copy_file(testdata() / "for-tests-ggml-tiny.bin", dir / "ggml-base.bin");
  auto text = run("base", jfk());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "non-utf8 model path");
  EXPECT_FALSE(cache_.get());
}

TEST(RecognitionThreads, ClampsTheProcessorCount) {
  const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 1}, {2, 2}, {7, 7}, {8, 8}, {16, 8}, {256, 8}};
  for (auto [logical, want] : cases) EXPECT_EQ(recognition_threads(logical), want) << logical;
}

TEST(InferenceFailureText, NamesTheStepThatFailed) {
  const std::pair<int, std::string> cases[] = {
      {-1, "Failed to calculate the spectrogram for some reason."},
      {7, "Failed to run the encoder."},
      {8, "Failed to run the decoder."},
      {-6, "Generic whisper error. Varies depending on the function. Error code: -6"},
      {3, "Generic whisper error. Varies depending on the function. Error code: 3"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(inference_failure_text(code), want) << code;
}

TEST(JoinSegmentTexts, JoinsRepairsAndTrims) {
  struct Case {
    std::vector<const char*> segments;
    std::string want;
  } cases[] = {
      {{" Ask not", " what your country"}, "Ask not what your country"},
      {{" ", "   ", "\t"}, ""},
      {{}, ""},
      {{nullptr, " hello", nullptr}, "hello"},
      {{"a\xff" "b"}, "a\uFFFD" "b"},
      // A character split over two segments stays whole (U+0E17 is E0 B8 97).
      {{" \xE0\xB8", "\x97 "}, "\u0E17"},
      // A cut-off sequence is one replacement; a bad second byte ends it.
      {{"ab\xE0\xB8"}, "ab\uFFFD"},
      {{"\xF0(x"}, "\uFFFD(x"},
      {{"\xED\xA0\x80"}, "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not UTF-8
      // Unicode white space at both ends, kept inside.
      {{"\u3000\u00A0 ไทย\u2003ไทย\u2029\u0085"}, "ไทย\u2003ไทย"},
      {{"\u200Bx"}, "\u200Bx"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(join_segment_texts(c.segments), c.want) << c.want;
}

}  // namespace
}  // namespace velto::transcribe
