// Writes JSON text straight into a string, in the compact or the pretty layout, with strings
// escaped by nlohmann/json's own serializer. Internal to the store.
//
// Pretty is the layout nlohmann's dump(2) gives: a member per line, two spaces per level, "key": value,
// the closing bracket on a line of its own, nothing after the last one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/json_layout.h"

namespace velto::store::json_detail {

class JsonWriter {
 public:
  explicit JsonWriter(JsonLayout layout);
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void number(uint64_t n);

  std::string take() { return std::move(out_); }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void escaped(std::string_view s);

  bool pretty_;
  std::string out_;
  nlohmann::detail::serializer<nlohmann::json> serializer_;  // writes into out_
  std::vector<bool> has_members_;                            // per open level
  bool after_key_ = false;
};

}  // namespace velto::store::json_detail
