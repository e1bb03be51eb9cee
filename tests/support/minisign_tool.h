// The minisign tool for tests: key pairs made for one test, and the base64 text the updater's
// public-key setting holds. The tool is the one the build found (VELTO_MINISIGN).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace velto::testing {

inline std::string base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += abc[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    for (int s : {18, 12, 6}) out += abc[(v >> s) & 63];
    out += '=';
  }
  return out;
}

// The tool, quoted for a shell command.
inline std::string minisign() {
  const char* path = std::getenv("VELTO_MINISIGN");
  return std::string("'") + (path && *path ? path : "minisign") + "'";
}

struct MinisignKey {
  std::filesystem::path pub, secret;
  // What the updater's public-key setting holds: the base64 of the ".pub" file.
  std::string pubkey_setting() const { return base64(read_file(pub)); }
};

// A key pair without a password, as folder/name.pub and folder/name.key.
inline MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
  MinisignKey k{folder / (name + ".pub"), folder / (name + ".key")};
  const std::string command = minisign() + " -G -W -p '" + k.pub.string() + "' -s '" + k.secret.string() +
                              "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return k;
}

}  // namespace velto::testing
