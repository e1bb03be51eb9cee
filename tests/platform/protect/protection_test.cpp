// Sealing, base64 and the key file, without any bus.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "platform/protect/base64.h"
#include "platform/protect/keyed_protection.h"
#include "platform/protect/sealed_box.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::platform::protect;
using velto::testing::files_starting;
using velto::testing::read_file;
using velto::testing::TempFolder;
using velto::testing::write_file;

namespace {

// A key source that is away, or one that holds a key in memory: to check the order of sources.
class MemorySource : public KeySource {
 public:
  // With answers false, both find and store_new fail with "away". With true, the source acts as an
  // in-memory key store that starts out empty.
  explicit MemorySource(bool answers) : answers_(answers) {}
  // A source that answers but holds nothing returns success with an empty optional, meaning "no
  // key yet", which is not an error.
  Result<std::optional<SealKey>> find() override {
    if (!answers_) return err("away");
    return key_;
  }
  // This replaces any key stored earlier and returns the key it was given. The key file test below
  // instead expects its first stored key to win.
  Result<SealKey> store_new(const SealKey& key) override {
    if (!answers_) return err("away");
    key_ = key;
    return key;
  }
  // These fields are public so the KeyedProtection test can inspect the stored key through a raw
  // pointer after ownership has moved.
  bool answers_;
  std::optional<SealKey> key_;
};

}  // namespace

// The third clear text is given an explicit length of 9, so its leading NUL byte stays part of the
// string and is not treated as its end.
TEST(SealedBox, OpensOnlyUnderTheSameKeyAndUnchanged) {
  const SealKey key = SealKey::random(), other = SealKey::random();
  for (std::string clear : {std::string(), std::string("sk-123"), std::string("\0\xff\x01 bytes", 9)}) {
    const std::string blob = seal(key, clear);
    EXPECT_NE(blob, seal(key, clear)) << "a fresh nonce each time";
    // Only the "sk-123" case can fail this check. For the other clear texts, the substring is
    // absent in any case.
    EXPECT_EQ(blob.find("sk-123"), std::string::npos);
    ASSERT_TRUE(open_sealed(key, blob));
    EXPECT_EQ(*open_sealed(key, blob), clear);
    EXPECT_FALSE(open_sealed(other, blob));
    // Each byte has its 0x20 bit flipped in turn. Every single-byte change must make opening fail,
    // so the check must cover the whole blob, not just the payload.
    for (size_t i = 0; i < blob.size(); ++i) {
      std::string bent = blob;
      bent[i] = static_cast<char>(bent[i] ^ 0x20);
      EXPECT_FALSE(open_sealed(key, bent)) << "byte " << i;
    }
    // Truncating by one byte must fail as well. The empty blob below must fail even though sealing
    // an empty clear text gives a non-empty blob.
    EXPECT_FALSE(open_sealed(key, blob.substr(0, blob.size() - 1)));
  }
  EXPECT_FALSE(open_sealed(key, ""));
}

TEST(Base64, StandardAlphabetWithPaddingOnly) {
  EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
  EXPECT_EQ(*base64_decode("aGVsbG8="), "hello");
  EXPECT_EQ(*base64_decode(""), "");
  // The rejected inputs are: missing padding, an inner space, a trailing newline, the URL-safe
  // alphabet, and surplus padding. The decoder accepts only exact, canonical text.
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG8=\n", "-_8=", "aGVsbG8=="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(KeyFile, CreatedOnceForTheUserAlone) {
  TempFolder tmp;
  const auto path = tmp.path() / "protection.key";
  auto source = key_file_source(path);
  // When the file is missing, find succeeds and returns no key.
  ASSERT_TRUE(source->find());
  EXPECT_FALSE(source->find()->has_value());

  auto key = source->store_new(SealKey::random());
  ASSERT_TRUE(key) << key.error();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(**key_file_source(path)->find(), *key);
  // store_new on a source whose file already exists returns the stored key and ignores the fresh
  // key passed in.
  EXPECT_EQ(*source->store_new(SealKey::random()), *key) << "an existing key is never replaced";
}

// Eight threads, each with its own source on the same path, race to make the first key. All of
// them must get the same key, the file must hold its bytes, and the folder must contain that one
// file only.
TEST(KeyFile, ConcurrentFirstUseAgreesOnOneKey) {
  TempFolder tmp;
  const auto path = tmp.path() / "protection.key";
  std::vector<SealKey> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = *key_file_source(path)->store_new(SealKey::random()); });
  for (auto& t : threads) t.join();
  for (const auto& k : got) EXPECT_EQ(k, got[0]);
  EXPECT_EQ(read_file(path), std::string(got[0].bytes()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1) << "no temporary files left";
}

TEST(KeyFile, DamagedFileIsKeptAsideWhenANewKeyIsMade) {
  TempFolder tmp;
  const auto path = tmp.path() / "protection.key";
  // Five bytes is not a 32-byte key, so find reports "no key" rather than an error. store_new then
  // renames the file to a "protection.key.damaged-" name and writes a new key.
  write_file(path, "short");
  auto source = key_file_source(path);
  EXPECT_FALSE(source->find()->has_value());
  ASSERT_TRUE(source->store_new(SealKey::random()));
  auto aside = files_starting(tmp.path(), "protection.key.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "short");
  EXPECT_TRUE(source->find()->has_value());
}

TEST(KeyedProtection, SealsWithTheFirstSourceThatAnswersAndOpensWithAny) {
  TempFolder tmp;
  const auto path = tmp.path() / "protection.key";

  // The first source is away: the key file serves.
  std::vector<std::unique_ptr<KeySource>> away_first;
  away_first.push_back(std::make_unique<MemorySource>(false));
  away_first.push_back(key_file_source(path));
  KeyedProtection fallback(std::move(away_first));
  auto blob = fallback.protect("sk-123");
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(*fallback.unprotect(*blob), "sk-123");

  // Later the first source answers: new values use it, the old value still opens.
  auto memory = std::make_unique<MemorySource>(true);
  // The raw pointer is taken before the move so key_ can still be read once KeyedProtection owns
  // the source.
  MemorySource* mem = memory.get();
  std::vector<std::unique_ptr<KeySource>> both;
  both.push_back(std::move(memory));
  both.push_back(key_file_source(path));
  KeyedProtection later(std::move(both));
  auto fresh = later.protect("sk-456");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(mem->key_.has_value());
  EXPECT_TRUE(open_sealed(*mem->key_, *fresh));
  // The old blob was sealed with the key file's key, so unprotect must try the sources after the
  // first one that answered.
  EXPECT_EQ(*later.unprotect(*blob), "sk-123");
  EXPECT_EQ(*later.unprotect(*fresh), "sk-456");
  EXPECT_FALSE(fallback.unprotect(*fresh)) << "the key file alone does not open it";

  // Nowhere to keep a key: a clear error, no secret in it.
  std::vector<std::unique_ptr<KeySource>> none;
  none.push_back(std::make_unique<MemorySource>(false));
  KeyedProtection nowhere(std::move(none));
  auto failed = nowhere.protect("sk-789");
  ASSERT_FALSE(failed);
  // The error is a fixed prefix followed by the failing source's own message.
  EXPECT_EQ(failed.error(), "no place to keep the protection key: away");
}
