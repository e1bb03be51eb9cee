/*
 * Walks a whisper model file's layout through a Source, which an in-memory string view and an open
 * file stream both present as bytes read front to back with a known count left. check reads the
 * magic and the hyper-parameters and holds them to known shapes. It then skips the mel filters,
 * scans the vocabulary for a one-byte space token, and reads tensor records until no bytes remain,
 * striking each name off the expected set. A file with zero records sets the tensorless flag, and
 * the public entry points then hash the whole file again from its first byte. Such a file passes
 * only if its SHA-1 was registered through accept_model_without_tensors, whose list is guarded by
 * a mutex.
 */
#include "transcribe/model_file_check.h"

#include <ggml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/digest/sha1.h"

namespace velto::transcribe {
namespace {

// The bytes of a model, read front to back.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool read(void* out, size_t n) = 0;
  virtual bool skip(uint64_t n) = 0;
  virtual uint64_t remaining() const = 0;
};

// Consumes a string view from the front; a read or skip longer than what is left fails before
// anything is removed, so remaining never underflows.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool read(void* out, size_t n) override {
    if (n > bytes_.size()) return false;
    std::memcpy(out, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return true;
  }
  bool skip(uint64_t n) override {
    if (n > bytes_.size()) return false;
    bytes_.remove_prefix(static_cast<size_t>(n));
    return true;
  }
  uint64_t remaining() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

// Counts the bytes left from the size taken before opening rather than asking the stream, so
// remaining reaches 0 exactly at the expected end and check's record loop stops there.
class FileSource final : public Source {
 public:
  FileSource(std::ifstream& in, uint64_t size) : in_(in), left_(size) {}
  bool read(void* out, size_t n) override {
    if (n > left_ || !in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n))) return false;
    left_ -= n;
    return true;
  }
  bool skip(uint64_t n) override {
    // The left_ bound, not seekg, keeps a skip within the file size; a request beyond it fails
    // before the stream is touched.
    if (n > left_ || !in_.seekg(static_cast<std::streamoff>(n), std::ios::cur)) return false;
    left_ -= n;
    return true;
  }
  uint64_t remaining() const override { return left_; }

 private:
  std::ifstream& in_;
  uint64_t left_;
};

// g_tensorless is read and written only under this lock; check_tensorless copies it out so the
// hashing runs unlocked.
std::mutex g_tensorless_mutex;
std::vector<std::string> g_tensorless;  // SHA-1s, lower-case hex

Error unusable(const std::string& why) { return err("not a usable model file (" + why + ")"); }

// Four bytes in the machine's byte order, with no conversion.
bool read_i32(Source& s, int32_t& v) { return s.read(&v, sizeof v); }

// Fields appear in the order check reads them from the header, one int32 each.
struct Hparams {
  int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state, n_text_head,
      n_text_layer, n_mels, ftype;
};

// Every published Whisper model (tiny to large-v3, the English-only ones, turbo and the distilled
// ones) has 30 s audio windows of 1500 frames, a 448-token text context, attention heads 64 wide
// in one of these widths, and the same width in both halves. The library's memory and loops follow
// these fields without checking them, so only these shapes are let through.
bool known_width(int32_t state, int32_t heads) {
  // Pairs of state width and head count; each gives 64 per head, e.g. 1280 / 20 = 64.
  constexpr struct { int32_t state, heads; } kWidths[] = {{384, 6}, {512, 8}, {768, 12}, {1024, 16}, {1280, 20}};
  for (auto w : kWidths)
    if (w.state == state && w.heads == heads) return true;
  return false;
}

// Weight types whisper.cpp's loader maps a file type to (anything else it asserts on), less all-f32,
// whose encoder convolution the CPU back end of this whisper.cpp aborts on.
bool known_ftype(int32_t ftype) {
  // The value is a version times GGML_QNT_VERSION_FACTOR plus a base type: versions 0 to 9 pass
  // this bound and the remainder picks the base type, so 2 × factor + GGML_FTYPE_MOSTLY_Q4_0 is
  // accepted while a negative value or 10 × factor is refused.
  if (ftype < 0 || ftype >= 10 * GGML_QNT_VERSION_FACTOR) return false;
  switch (ftype % GGML_QNT_VERSION_FACTOR) {
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K: return true;
    default: return false;
  }
}

// Tensor data types a whisper model file holds.
bool known_tensor_type(int32_t t) {
  // Checked before ggml_blck_size and ggml_type_size are called with the value, so those see only
  // these types.
  switch (t) {
    case GGML_TYPE_F32:
    case GGML_TYPE_F16:
    case GGML_TYPE_Q4_0:
    case GGML_TYPE_Q4_1:
    case GGML_TYPE_Q5_0:
    case GGML_TYPE_Q5_1:
    case GGML_TYPE_Q8_0:
    case GGML_TYPE_Q2_K:
    case GGML_TYPE_Q3_K:
    case GGML_TYPE_Q4_K:
    case GGML_TYPE_Q5_K:
    case GGML_TYPE_Q6_K: return true;
    default: return false;
  }
}

std::string field(const char* name, int32_t v) { return std::string(name) + " " + std::to_string(v); }

// Checks stop at the first failure, so each message names one offending field.
Result<void> check_hparams(const Hparams& h) {
  // 51864 tokens for the English-only models, 51865 and 51866 (large-v3) for the multilingual ones;
  // the library derives its special tokens and language count from it.
  if (h.n_vocab < 51864 || h.n_vocab > 51866) return unusable(field("n_vocab", h.n_vocab) + " is not 51864 to 51866");
  if (h.n_audio_ctx != 1500) return unusable(field("n_audio_ctx", h.n_audio_ctx) + " is not 1500");
  if (h.n_text_ctx != 448) return unusable(field("n_text_ctx", h.n_text_ctx) + " is not 448");
  if (!known_width(h.n_audio_state, h.n_audio_head))
    return unusable(field("n_audio_state", h.n_audio_state) + " with " + field("n_audio_head", h.n_audio_head) +
                    " is no model width");
  // known_width already accepted the audio pair, so equality is enough to bound the text side.
  if (h.n_text_state != h.n_audio_state || h.n_text_head != h.n_audio_head)
    return unusable(field("n_text_state", h.n_text_state) + " with " + field("n_text_head", h.n_text_head) +
                    " differs from the audio side");
  // The layer bounds also cap the expected-name set built by tensor_names at 11 + 15 × 32 + 24 ×
  // 32 = 1259 names.
  if (h.n_audio_layer < 1 || h.n_audio_layer > 32)
    return unusable(field("n_audio_layer", h.n_audio_layer) + " is not 1 to 32");
  if (h.n_text_layer < 1 || h.n_text_layer > 32)
    return unusable(field("n_text_layer", h.n_text_layer) + " is not 1 to 32");
  if (h.n_mels != 80 && h.n_mels != 128) return unusable(field("n_mels", h.n_mels) + " is not 80 or 128");
  if (!known_ftype(h.ftype)) return unusable(field("ftype", h.ftype) + " is no usable weight type");
  return ok();
}

// Each encoder block contributes the 15 kLayer names, each decoder block those plus the 9 kCross
// names, and 11 lie outside the blocks, so the set holds 11 + 15·A + 24·T names; with 4 layers on
// each side that is 11 + 60 + 96 = 167.
std::set<std::string> tensor_names(int32_t audio_layers, int32_t text_layers) {
  std::set<std::string> names = {"encoder.positional_embedding",
                                 "encoder.conv1.weight",
                                 "encoder.conv1.bias",
                                 "encoder.conv2.weight",
                                 "encoder.conv2.bias",
                                 "encoder.ln_post.weight",
                                 "encoder.ln_post.bias",
                                 "decoder.positional_embedding",
                                 "decoder.token_embedding.weight",
                                 "decoder.ln.weight",
                                 "decoder.ln.bias"};
  constexpr const char* kLayer[] = {"mlp_ln.weight",     "mlp_ln.bias",     "mlp.0.weight",    "mlp.0.bias",
                                    "mlp.2.weight",      "mlp.2.bias",      "attn_ln.weight",  "attn_ln.bias",
                                    "attn.query.weight", "attn.query.bias", "attn.key.weight", "attn.value.weight",
                                    "attn.value.bias",   "attn.out.weight", "attn.out.bias"};
  constexpr const char* kCross[] = {"cross_attn_ln.weight",  "cross_attn_ln.bias",    "cross_attn.query.weight",
                                    "cross_attn.query.bias", "cross_attn.key.weight", "cross_attn.value.weight",
                                    "cross_attn.value.bias", "cross_attn.out.weight", "cross_attn.out.bias"};
  for (int32_t i = 0; i < audio_layers; ++i)
    for (const char* t : kLayer) names.insert("encoder.blocks." + std::to_string(i) + "." + t);
  for (int32_t i = 0; i < text_layers; ++i) {
    for (const char* t : kLayer) names.insert("decoder.blocks." + std::to_string(i) + "." + t);
    for (const char* t : kCross) names.insert("decoder.blocks." + std::to_string(i) + "." + t);
  }
  return names;
}

Result<void> check(Source& s, bool& tensorless) {
  uint32_t magic = 0;
  if (!s.read(&magic, sizeof magic)) return unusable("shorter than its header");
  if (magic != GGML_FILE_MAGIC) return unusable("no ggml magic");

  Hparams h{};
  // A short read of any header field ends the check before check_hparams sees a half-filled
  // Hparams.
  for (int32_t* f : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer, &h.n_text_ctx,
                     &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype})
    if (!read_i32(s, *f)) return unusable("shorter than its header");
  VELTO_TRY_VOID(check_hparams(h));

  // Mel filters: one row of 201 frequency bins (a 400-point transform) per mel band.
  int32_t n_mel = 0, n_fft = 0;
  if (!read_i32(s, n_mel) || !read_i32(s, n_fft)) return unusable("cut short in the mel filters");
  // Requiring 201 columns and n_mels rows bounds the skip below to at most 128 × 201 × 4 = 102912
  // bytes.
  if (n_mel != h.n_mels || n_fft != 201)
    return unusable("mel filters of " + std::to_string(n_mel) + " by " + std::to_string(n_fft) + " for " +
                    field("n_mels", h.n_mels));
  if (!s.skip(uint64_t(n_mel) * uint64_t(n_fft) * sizeof(float))) return unusable("cut short in the mel filters");

  int32_t words = 0;
  if (!read_i32(s, words)) return unusable("cut short in the vocabulary");
  // A negative count is refused here because the loop below would otherwise run zero times and let
  // it through.
  if (words < 0 || words > h.n_vocab)
    return unusable("a vocabulary of " + std::to_string(words) + " words for " + field("n_vocab", h.n_vocab));
  // The decoder looks the blank token up by its text, and throws when it is missing.
  bool blank = false;
  for (int32_t i = 0; i < words; ++i) {
    uint32_t len = 0;
    // Each word is a uint32 length and then its bytes; only one-byte words are read, to look for a
    // single space, and longer ones are skipped, so a length running past the end fails in skip
    // without any allocation.
    if (!s.read(&len, sizeof len)) return unusable("cut short in the vocabulary");
    if (len == 1) {
      char c = 0;
      if (!s.read(&c, 1)) return unusable("cut short in the vocabulary");
      blank |= c == ' ';
    } else if (!s.skip(len)) {
      return unusable("cut short in the vocabulary");
    }
  }
  if (!blank) return unusable("the vocabulary has no blank token");

  // Tensor records up to the end of the file: encoder, decoder and their layers, each once. The
  // library fills a tensor by the name of its record and counts the records, so a name given twice
  // would leave another tensor unfilled.
  std::set<std::string> wanted = tensor_names(h.n_audio_layer, h.n_text_layer);
  // Taken before the loop, since each accepted record erases its name from wanted.
  const auto expected = static_cast<int64_t>(wanted.size());
  int64_t records = 0;
  // Records must end exactly at the last byte; a record stopping part-way leaves bytes behind, and
  // the next header read fails.
  while (s.remaining() > 0) {
    const std::string at = "tensor record " + std::to_string(records + 1);
    int32_t n_dims = 0, name_len = 0, ttype = 0;
    // Each record starts with three int32s, the dimension count, the name length and the data
    // type, followed by the dimensions, the name and the data.
    if (!read_i32(s, n_dims) || !read_i32(s, name_len) || !read_i32(s, ttype)) return unusable(at + " cut short");
    if (n_dims < 1 || n_dims > 4) return unusable(at + " has " + std::to_string(n_dims) + " dimensions");
    if (name_len < 1 || name_len > 256) return unusable(at + " has a name of " + std::to_string(name_len) + " bytes");
    if (!known_tensor_type(ttype)) return unusable(at + " has data type " + std::to_string(ttype));
    // Unused dimensions stay 1, so a one-dimensional record has ne = {n, 1, 1, 1}.
    int64_t ne[4] = {1, 1, 1, 1};
    int64_t elements = 1;
    for (int32_t d = 0; d < n_dims; ++d) {
      int32_t n = 0;
      if (!read_i32(s, n)) return unusable(at + " cut short");
      // The loader counts elements in 32 bits.
      if (n < 1 || elements * n > INT32_MAX) return unusable(at + " has a dimension of " + std::to_string(n));
      ne[d] = n;
      elements *= n;
    }
    const auto type = static_cast<ggml_type>(ttype);
    const int64_t block = ggml_blck_size(type);
    // Quantized types pack ne[0] elements into blocks, and the byte count below divides by the
    // block size, so a first dimension that is no multiple of it is refused; a block of 32 with
    // ne[0] of 384 gives 12 blocks a row.
    if (block <= 0 || ne[0] % block != 0) return unusable(at + " does not fill its blocks");
    // Whole blocks times bytes per block; e.g. 576000 F16 elements with a block of 1 and 2 bytes
    // each give 1152000 bytes.
    const uint64_t data = uint64_t(elements / block) * ggml_type_size(type);
    std::string name(static_cast<size_t>(name_len), '\0');
    // The name is read before the data is skipped, and name_len of at most 256 bounds its
    // allocation.
    if (!s.read(name.data(), name.size()) || !s.skip(data)) return unusable(at + " goes past the end of the file");
    // erase returns 0 both for a name outside the family's set and for one already struck off, so
    // this one test covers unknown and repeated records.
    if (wanted.erase(name) == 0) return unusable(at + " is not one of the model's tensors or comes twice");
    ++records;
  }
  // A file with no records at all is left to the caller, which decides by its hash.
  if (records == 0) {
    tensorless = true;
    return ok();
  }
  // Every counted record erased a distinct name, so equal counts mean every expected tensor was
  // present.
  if (records != expected)
    return unusable(std::to_string(records) + " tensor records where the model has " + std::to_string(expected));
  return ok();
}

// A file without tensor records loads as an empty model and recognizes nothing, slowly.
Result<void> check_tensorless(Source& whole) {
  // The file is read only when some digest has been registered; otherwise it is refused at once.
  // whole must start at the first byte, since the digest covers the entire file.
  std::vector<std::string> accepted;
  {
    std::lock_guard g(g_tensorless_mutex);
    accepted = g_tensorless;
  }
  if (!accepted.empty()) {
    platform::digest::Sha1 sum;
    std::string piece(64 * 1024, '\0');
    while (whole.remaining() > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), whole.remaining()));
      if (!whole.read(piece.data(), n)) return unusable("it cannot be read");
      sum.update(std::string_view(piece.data(), n));
    }
    const std::string digest = sum.hex_digest();
    // Matched by exact string equality against the stored, lower-cased values.
    if (std::find(accepted.begin(), accepted.end(), digest) != accepted.end()) return ok();
  }
  return unusable("no tensor records");
}

}  // namespace

// The first pass consumes s, so a tensorless file is hashed through a second MemorySource over the
// same bytes.
Result<void> check_model_bytes(std::string_view bytes) {
  MemorySource s(bytes);
  bool tensorless = false;
  VELTO_TRY_VOID(check(s, tensorless));
  if (!tensorless) return ok();
  MemorySource whole(bytes);
  return check_tensorless(whole);
}

Result<void> check_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  // A missing path or one whose size cannot be read fails here with the system's message.
  if (ec) return unusable(ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return unusable("it cannot be opened");
  FileSource s(in, size);
  bool tensorless = false;
  VELTO_TRY_VOID(check(s, tensorless));
  if (!tensorless) return ok();
  // seekg does nothing on a stream with failbit set, so any flags left by the first pass are
  // cleared before seeking back to the start.
  in.clear();
  if (!in.seekg(0)) return unusable("it cannot be read");
  FileSource whole(in, size);
  return check_tensorless(whole);
}

// Lower-casing lets a digest given in capitals still match; entries are only appended, duplicates
// included, and never removed.
void accept_model_without_tensors(std::string_view sha1) {
  std::string hex(sha1);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard g(g_tensorless_mutex);
  g_tensorless.push_back(std::move(hex));
}

}  // namespace velto::transcribe
