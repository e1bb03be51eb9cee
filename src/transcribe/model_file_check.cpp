#include "transcribe/model_file_check.h"

#include <ggml.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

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

class FileSource final : public Source {
 public:
  FileSource(std::ifstream& in, uint64_t size) : in_(in), left_(size) {}
  bool read(void* out, size_t n) override {
    if (n > left_ || !in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n))) return false;
    left_ -= n;
    return true;
  }
  bool skip(uint64_t n) override {
    if (n > left_ || !in_.seekg(static_cast<std::streamoff>(n), std::ios::cur)) return false;
    left_ -= n;
    return true;
  }
  uint64_t remaining() const override { return left_; }

 private:
  std::ifstream& in_;
  uint64_t left_;
};

Error unusable(const std::string& why) { return err("not a usable model file (" + why + ")"); }

bool read_i32(Source& s, int32_t& v) { return s.read(&v, sizeof v); }

struct Hparams {
  int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state, n_text_head,
      n_text_layer, n_mels, ftype;
};

// Every published Whisper model (tiny to large-v3, the English-only ones, turbo and the distilled
// ones) has 30 s audio windows of 1500 frames, a 448-token text context, attention heads 64 wide
// in one of these widths, and the same width in both halves. The library's memory and loops follow
// these fields without checking them, so only these shapes are let through.
bool known_width(int32_t state, int32_t heads) {
  constexpr struct { int32_t state, heads; } kWidths[] = {{384, 6}, {512, 8}, {768, 12}, {1024, 16}, {1280, 20}};
  for (auto w : kWidths)
    if (w.state == state && w.heads == heads) return true;
  return false;
}

// Weight types whisper.cpp's loader maps a file type to (anything else it asserts on), less all-f32,
// whose encoder convolution the CPU back end of this whisper.cpp aborts on.
bool known_ftype(int32_t ftype) {
  if (ftype < 0 || ftype >= 10 * GGML_QNT_VERSION_FACTOR) return false;
  switch (ftype % GGML_QNT_VERSION_FACTOR) {
    case GGML_FTYPE_MOSTLY_F16: case GGML_FTYPE_MOSTLY_Q4_0: case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q8_0: case GGML_FTYPE_MOSTLY_Q5_0: case GGML_FTYPE_MOSTLY_Q5_1: case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K: case GGML_FTYPE_MOSTLY_Q4_K: case GGML_FTYPE_MOSTLY_Q5_K: case GGML_FTYPE_MOSTLY_Q6_K:
      return true;
    default:
      return false;
  }
}

// Tensor data types a whisper model file holds.
bool known_tensor_type(int32_t t) {
  switch (t) {
    case GGML_TYPE_F32: case GGML_TYPE_F16: case GGML_TYPE_Q4_0: case GGML_TYPE_Q4_1: case GGML_TYPE_Q5_0:
    case GGML_TYPE_Q5_1: case GGML_TYPE_Q8_0: case GGML_TYPE_Q2_K: case GGML_TYPE_Q3_K: case GGML_TYPE_Q4_K:
    case GGML_TYPE_Q5_K: case GGML_TYPE_Q6_K:
      return true;
    default:
      return false;
  }
}

std::string field(const char* name, int32_t v) { return std::string(name) + " " + std::to_string(v); }

Result<void> check_hparams(const Hparams& h) {
  // 51864 tokens for the English-only models, 51865 and 51866 (large-v3) for the multilingual ones;
  // the library derives its special tokens and language count from it.
  if (h.n_vocab < 51864 || h.n_vocab > 51866) return unusable(field("n_vocab", h.n_vocab) + " is not 51864 to 51866");
  if (h.n_audio_ctx != 1500) return unusable(field("n_audio_ctx", h.n_audio_ctx) + " is not 1500");
  if (h.n_text_ctx != 448) return unusable(field("n_text_ctx", h.n_text_ctx) + " is not 448");
  if (!known_width(h.n_audio_state, h.n_audio_head))
    return unusable(field("n_audio_state", h.n_audio_state) + " with " + field("n_audio_head", h.n_audio_head) +
                    " is no model width");
  if (h.n_text_state != h.n_audio_state || h.n_text_head != h.n_audio_head)
    return unusable(field("n_text_state", h.n_text_state) + " with " + field("n_text_head", h.n_text_head) +
                    " differs from the audio side");
  if (h.n_audio_layer < 1 || h.n_audio_layer > 32)
    return unusable(field("n_audio_layer", h.n_audio_layer) + " is not 1 to 32");
  if (h.n_text_layer < 1 || h.n_text_layer > 32)
    return unusable(field("n_text_layer", h.n_text_layer) + " is not 1 to 32");
  if (h.n_mels != 80 && h.n_mels != 128) return unusable(field("n_mels", h.n_mels) + " is not 80 or 128");
  if (!known_ftype(h.ftype)) return unusable(field("ftype", h.ftype) + " is no usable weight type");
  return ok();
}

Result<void> check(Source& s) {
  uint32_t magic = 0;
  if (!s.read(&magic, sizeof magic)) return unusable("shorter than its header");
  if (magic != GGML_FILE_MAGIC) return unusable("no ggml magic");

  Hparams h{};
  for (int32_t* f : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer, &h.n_text_ctx,
                     &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype})
    if (!read_i32(s, *f)) return unusable("shorter than its header");
  VELTO_TRY_VOID(check_hparams(h));

  // Mel filters: one row of 201 frequency bins (a 400-point transform) per mel band.
  int32_t n_mel = 0, n_fft = 0;
  if (!read_i32(s, n_mel) || !read_i32(s, n_fft)) return unusable("cut short in the mel filters");
  if (n_mel != h.n_mels || n_fft != 201)
    return unusable("mel filters of " + std::to_string(n_mel) + " by " + std::to_string(n_fft) + " for " +
                    field("n_mels", h.n_mels));
  if (!s.skip(uint64_t(n_mel) * uint64_t(n_fft) * sizeof(float))) return unusable("cut short in the mel filters");

  int32_t words = 0;
  if (!read_i32(s, words)) return unusable("cut short in the vocabulary");
  if (words < 0 || words > h.n_vocab)
    return unusable("a vocabulary of " + std::to_string(words) + " words for " + field("n_vocab", h.n_vocab));
  for (int32_t i = 0; i < words; ++i) {
    uint32_t len = 0;
    if (!s.read(&len, sizeof len) || !s.skip(len)) return unusable("cut short in the vocabulary");
  }

  // Tensor records up to the end of the file: encoder, decoder and their layers.
  const int64_t expected = 11 + 15 * int64_t(h.n_audio_layer) + 24 * int64_t(h.n_text_layer);
  int64_t records = 0;
  while (s.remaining() > 0) {
    const std::string at = "tensor record " + std::to_string(records + 1);
    int32_t n_dims = 0, name_len = 0, ttype = 0;
    if (!read_i32(s, n_dims) || !read_i32(s, name_len) || !read_i32(s, ttype)) return unusable(at + " cut short");
    if (n_dims < 1 || n_dims > 4) return unusable(at + " has " + std::to_string(n_dims) + " dimensions");
    if (name_len < 1 || name_len > 256) return unusable(at + " has a name of " + std::to_string(name_len) + " bytes");
    if (!known_tensor_type(ttype)) return unusable(at + " has data type " + std::to_string(ttype));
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
    if (block <= 0 || ne[0] % block != 0) return unusable(at + " does not fill its blocks");
    const uint64_t data = uint64_t(elements / block) * ggml_type_size(type);
    if (!s.skip(uint64_t(name_len)) || !s.skip(data)) return unusable(at + " goes past the end of the file");
    if (++records > expected) break;
  }
  if (records != 0 && records != expected)
    return unusable(std::to_string(records) + " tensor records where the model has " + std::to_string(expected));
  return ok();
}

}  // namespace

Result<void> check_model_bytes(std::string_view bytes) {
  MemorySource s(bytes);
  return check(s);
}

Result<void> check_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return unusable(ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return unusable("it cannot be opened");
  FileSource s(in, size);
  return check(s);
}

}  // namespace velto::transcribe
