#include "transcribe/local_transcribe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"
#include "support/test_model.h"
#include "transcribe/model_file_check.h"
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
    velto::testing::accept_test_model();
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
  fs::create_directories(models() / "ggml-medium.bin");      // a folder, not a model file
  ::mkfifo((models() / "ggml-large-v3.bin").c_str(), 0600);  // whisper.cpp would wait on it for good

  struct Case {
    std::string model;
    std::string want;
  } cases[] = {
      {"small", "load model: not a usable model file (no ggml magic)"},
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

// One field of the real test model changed at a time, or the file cut short: whisper.cpp would end
// the process on most of them. Each is refused with an error text before the library sees it, and
// recognition goes on with a sound model afterwards.
TEST_F(LocalTranscribe, DamagedModelFilesGiveAnErrorTextAndTheProgramGoesOn) {
  const std::string good = velto::testing::read_file(testdata() / "for-tests-ggml-tiny.bin");
  ASSERT_GT(good.size(), 64380u);
  auto changed = [](std::string bytes, size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
  };
  auto with = [&](size_t offset, int32_t value) { return changed(good, offset, value); };
  // Offsets of the header: the magic, then the eleven hyper-parameters, then the mel filters' size.
  enum : size_t {
    kVocab = 4,
    kAudioCtx = 8,
    kAudioState = 12,
    kAudioHead = 16,
    kAudioLayer = 20,
    kTextCtx = 24,
    kTextState = 28,
    kTextHead = 32,
    kTextLayer = 36,
    kMels = 40,
    kFtype = 44,
    kMelRows = 48,
    kMelBins = 52,
    kWords = 64376
  };
  struct Case {
    std::string what;
    std::string bytes;
    std::string reason;  // inside "not a usable model file (...)"
  };
  std::vector<Case> cases = {
      {"magic", with(0, 0x67676d6d), "no ggml magic"},
      {"n_vocab 0", with(kVocab, 0), "n_vocab 0 is not 51864 to 51866"},
      {"n_vocab 51867", with(kVocab, 51867), "n_vocab 51867 is not 51864 to 51866"},
      {"n_audio_ctx 0", with(kAudioCtx, 0), "n_audio_ctx 0 is not 1500"},
      {"n_audio_ctx 1501", with(kAudioCtx, 1501), "n_audio_ctx 1501 is not 1500"},
      {"n_audio_state 0", with(kAudioState, 0), "n_audio_state 0 with n_audio_head 6 is no model width"},
      {"n_audio_state 385", with(kAudioState, 385), "n_audio_state 385 with n_audio_head 6 is no model width"},
      {"n_audio_head 0", with(kAudioHead, 0), "n_audio_state 384 with n_audio_head 0 is no model width"},
      {"n_audio_head 7", with(kAudioHead, 7), "n_audio_state 384 with n_audio_head 7 is no model width"},
      {"n_audio_layer 0", with(kAudioLayer, 0), "n_audio_layer 0 is not 1 to 32"},
      {"n_audio_layer -4", with(kAudioLayer, -4), "n_audio_layer -4 is not 1 to 32"},
      {"n_audio_layer 1000000", with(kAudioLayer, 1000000), "n_audio_layer 1000000 is not 1 to 32"},
      {"n_text_ctx 0", with(kTextCtx, 0), "n_text_ctx 0 is not 448"},
      {"n_text_ctx 2147483647", with(kTextCtx, INT32_MAX), "n_text_ctx 2147483647 is not 448"},
      {"n_text_state 512", with(kTextState, 512), "n_text_state 512 with n_text_head 6 differs from the audio side"},
      {"n_text_head 0", with(kTextHead, 0), "n_text_state 384 with n_text_head 0 differs from the audio side"},
      {"n_text_layer 0", with(kTextLayer, 0), "n_text_layer 0 is not 1 to 32"},
      {"n_text_layer 33", with(kTextLayer, 33), "n_text_layer 33 is not 1 to 32"},
      {"n_mels 0", with(kMels, 0), "n_mels 0 is not 80 or 128"},
      {"n_mels 128 with 80 filter rows", with(kMels, 128), "mel filters of 80 by 201 for n_mels 128"},
      {"ftype 5", with(kFtype, 5), "ftype 5 is no usable weight type"},
      {"ftype -1", with(kFtype, -1), "ftype -1 is no usable weight type"},
      {"ftype 0, all f32", with(kFtype, 0), "ftype 0 is no usable weight type"},
      {"mel rows 1000000", with(kMelRows, 1000000), "mel filters of 1000000 by 201 for n_mels 80"},
      {"mel bins 0", with(kMelBins, 0), "mel filters of 80 by 0 for n_mels 80"},
      {"words -1", with(kWords, -1), "a vocabulary of -1 words for n_vocab 51865"},
      {"words 60000", with(kWords, 60000), "a vocabulary of 60000 words for n_vocab 51865"},
      {"first word's length", with(kWords + 4, INT32_MAX), "cut short in the vocabulary"},
      {"cut in the header", good.substr(0, 30), "shorter than its header"},
      {"cut in the mel filters", good.substr(0, 20000), "cut short in the mel filters"},
      {"cut in the vocabulary", good.substr(0, good.size() / 2 + 64380 / 2), "cut short in the vocabulary"},
      {"one byte short", good.substr(0, good.size() - 1), "cut short in the vocabulary"},
  };
  // Tensor records after the vocabulary: the dimension count, the name's length, the data type,
  // the dimensions, the name and the data.
  auto record = [](std::vector<int32_t> fields, std::string name, size_t data) {
    std::string out(fields.size() * 4, '\0');
    std::memcpy(out.data(), fields.data(), out.size());
    return out + name + std::string(data, '\0');
  };
  cases.push_back(
      {"five dimensions", good + record({5, 9, 0, 1, 1, 1, 1, 1}, "decoder.x", 4), "tensor record 1 has 5 dimensions"});
  cases.push_back(
      {"a data type", good + record({1, 9, 99, 384}, "decoder.x", 384 * 4), "tensor record 1 has data type 99"});
  cases.push_back(
      {"a negative name length", good + record({1, -1, 0, 384}, "", 0), "tensor record 1 has a name of -1 bytes"});
  cases.push_back({"data past the end", good + record({2, 14, 1, 384, 448}, "decoder.weight", 1000),
                   "tensor record 1 goes past the end of the file"});
  cases.push_back({"a record cut in its head", good + record({2, 14}, "", 0), "tensor record 1 cut short"});
  cases.push_back({"too few records", good + record({1, 15, 0, 384}, "decoder.ln.bias", 384 * 4),
                   "1 tensor records where the model has 167"});
  cases.push_back({"a name of no tensor", good + record({1, 9, 0, 384}, "decoder.x", 384 * 4),
                   "tensor record 1 is not one of the model's tensors or comes twice"});
  // As many records as the model has, all of one name: the library would fill one tensor.
  std::string one_name = good;
  for (int i = 0; i < 167; ++i) one_name += record({1, 15, 0, 384}, "decoder.ln.bias", 384 * 4);
  cases.push_back(
      {"every record of one name", one_name, "tensor record 2 is not one of the model's tensors or comes twice"});

  // The vocabulary: its words after their count, each a length and its bytes. Token 220 is the
  // blank that the decoder looks up by its text.
  auto word_at = [&](int index) {
    size_t at = kWords + 4;
    for (int i = 0; i < index; ++i) {
      uint32_t len = 0;
      std::memcpy(&len, good.data() + at, 4);
      at += 4 + len;
    }
    return at;
  };
  const size_t blank = word_at(220);
  ASSERT_EQ(good.substr(blank, 5), std::string("\1\0\0\0 ", 5));
  std::string no_blank = good;
  no_blank[blank + 4] = 'X';
  cases.push_back({"the blank token changed", no_blank, "the vocabulary has no blank token"});
  cases.push_back(
      {"a vocabulary of 200 words", with(kWords, 200).substr(0, word_at(200)), "the vocabulary has no blank token"});
  // A header and a vocabulary alone, whatever shapes they claim, recognize nothing. (Not the
  // variant accepted below: the acceptance lasts as long as the process.)
  cases.push_back({"no tensor records", with(kFtype, 7), "no tensor records"});
  cases.push_back({"no tensor records, the widest shape",
                   changed(changed(changed(changed(changed(good, kAudioState, 1280), kAudioHead, 20), kTextState, 1280),
                                   kTextHead, 20),
                           kAudioLayer, 32),
                   "no tensor records"});

  for (const Case& c : cases) {
    fs::create_directories(models());
    velto::testing::write_file(models() / "ggml-damaged.bin", c.bytes);
    auto text = run("damaged", std::span(jfk()).first(16000));
    ASSERT_FALSE(text) << c.what;
    EXPECT_EQ(text.error(), "load model: not a usable model file (" + c.reason + ")") << c.what;
    EXPECT_EQ(cached_name(), "<empty>") << c.what;
  }

  // Fields changed within the shapes of the published models load and run as before.
  // (Each run costs a whole 30 s window of the encoder, so two stand for the rest.)
  const std::pair<const char*, std::string> usable[] = {
      {"n_audio_layer 6", with(kAudioLayer, 6)},
      {"ftype q5_0", with(kFtype, 8)},
  };
  for (const auto& [what, bytes] : usable) {
    // They have no tensors, as the test model has none.
    velto::testing::accept_tensorless_model(bytes);
    velto::testing::write_file(models() / "ggml-changed.bin", bytes);
    cache_.set(std::nullopt);
    auto text = run("changed", std::span(jfk()).first(16000), "en");
    EXPECT_TRUE(text) << what << ": " << text.error();
  }

  install("tiny");
  auto text = run("tiny", std::span(jfk()).first(16000), "en");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(cached_name(), "tiny");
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
      {{"a\xff"
        "b"},
       "a\uFFFD"
       "b"},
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
