/*
 * Wraps libsodium's base64 in the standard padded variant. Both functions start libsodium first;
 * encoding answers an empty string when it cannot start, and decoding answers an error text.
 */
#include "platform/protect/base64.h"

#include <sodium.h>

namespace velto::platform::protect {

std::string base64_encode(std::string_view bytes) {
  if (sodium_init() < 0) return {};
  const size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // For example, 3 bytes give a length of 5, which this trims to the 4 characters of the text.
  out.resize(len - 1);  // the terminating NUL
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (sodium_init() < 0) return err("libsodium could not start");
  // Room for 3 bytes per full group of 4 characters, plus 3 spare: 8 characters give 9 bytes, then
  // trimmed to the decoded length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // The end check refuses text that libsodium stopped short of, so only the whole text decodes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return err("invalid base64 text");
  out.resize(len);
  return out;
}

}  // namespace velto::platform::protect
