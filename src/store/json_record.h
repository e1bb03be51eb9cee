// One reader for every record of the store: an object with exact keys (others skipped, none twice)
// or the positional array form. Internal to the store.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/json_tokens.h"

namespace velto::store::json_detail {

// How a record's members are read. R is the record, N its member count.
template <class R, size_t N>
struct RecordShape {
  const char* name;                    // "struct ThemePrefs"
  std::array<const char*, N> keys;     // in declaration order
  bool members_default;                // missing members keep their defaults instead of failing
  Result<void> (*read_member)(TokenStream&, R&, size_t index);
};

template <size_t N>
std::optional<size_t> field_index(const std::array<const char*, N>& keys, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (name == keys[i]) return i;
  return std::nullopt;
}

// Reads one record into a copy of start (the defaults, or any value when every member is required).
template <class R, size_t N>
Result<R> read_record(TokenStream& ts, const RecordShape<R, N>& shape, R start) {
  const Token& first = ts.peek();
  if (first.kind == TokenKind::BeginObject) {
    ts.next();
    std::array<bool, N> seen{};
    while (ts.peek().kind == TokenKind::Key) {
      const std::string& key = ts.next().text;  // valid until the stream moves on
      auto index = field_index(shape.keys, key);
      if (!index) {
        VELTO_TRY_VOID(ts.skip_value());
        continue;
      }
      if (seen[*index]) return err("duplicate field `" + key + "`");
      seen[*index] = true;
      VELTO_TRY_VOID(shape.read_member(ts, start, *index));
    }
    const Token& close = ts.next();
    if (close.kind != TokenKind::EndObject) return err(invalid_type(close, shape.name));
    if (!shape.members_default) {
      for (size_t i = 0; i < N; ++i)
        if (!seen[i]) return err(std::string("missing field `") + shape.keys[i] + "`");
    }
    return start;
  }
  if (first.kind == TokenKind::BeginArray) {
    ts.next();
    size_t count = 0;
    while (ts.peek().kind != TokenKind::EndArray) {
      if (ts.peek().kind == TokenKind::SyntaxError) return err(ts.peek().text);
      if (count < N) {
        VELTO_TRY_VOID(shape.read_member(ts, start, count));
      } else {
        VELTO_TRY_VOID(ts.skip_value());
      }
      ++count;
    }
    ts.next();
    if (count > N || (count < N && !shape.members_default))
      return err("invalid length " + std::to_string(count) + ", expected " + shape.name + " with " +
                 std::to_string(N) + " elements");
    return start;
  }
  return err(invalid_type(ts.next(), shape.name));
}

}  // namespace velto::store::json_detail
