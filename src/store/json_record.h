// One description per record of the store, and the reader and writer that walk it: an object with
// exact keys (others skipped, none twice) or the positional array form; written with every key in
// declaration order. Internal to the store.
//
//   constexpr auto kThemeFields = record_fields<ThemePrefs>("struct ThemePrefs", Members::Required,
//       member("productName", &ThemePrefs::productName), member("dark", &ThemePrefs::dark), ...);
//   read_record(ts, kThemeFields, ThemePrefs{});   // Result<ThemePrefs>
//   write_record(w, kThemeFields, theme);
//
// JsonRecord<kThemeFields> gathers the forms every record file offers around its table: the whole
// text, the parsed value, a member of another record, the field enum by key.
//
// A member's type picks how its value is read and written: the read_member_value and
// write_member_value overloads below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "store/json_layout.h"
#include "store/json_tokens.h"
#include "store/json_writer.h"
#include "store/records.h"

namespace velto::store::json_detail {

template <class R, class T>
struct Member {
  const char* key;
  T R::*field;
};

template <class R, class T>
constexpr Member<R, T> member(const char* key, T R::*field) {
  return {key, field};
}

// Required: every member must be present. Defaulted: missing members keep their start values.
enum class Members : bool { Required, Defaulted };

template <class R, class... T>
struct RecordFields {
  using Record = R;
  static constexpr size_t count = sizeof...(T);
  const char* name;  // "struct ThemePrefs", as the readers' errors name it
  Members missing;
  std::tuple<Member<R, T>...> members;

  constexpr std::array<const char*, count> keys() const {
    return std::apply([](const auto&... m) { return std::array<const char*, count>{m.key...}; }, members);
  }
};

template <class R, class... T>
constexpr RecordFields<R, T...> record_fields(const char* name, Members missing, Member<R, T>... members) {
  return {name, missing, {members...}};
}

template <size_t N>
std::optional<size_t> field_index(const std::array<const char*, N>& keys, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (name == keys[i]) return i;
  return std::nullopt;
}

template <class R, class... T>
std::optional<size_t> field_index(const RecordFields<R, T...>& fields, std::string_view name) {
  return field_index(fields.keys(), name);
}

// Moves a read value into its member, or passes the error on.
template <class T>
Result<void> assign_read(Result<T> read, T& out) {
  if (!read) return err(std::move(read).error());
  out = std::move(*read);
  return ok();
}

// The plain member types.
inline Result<void> read_member_value(TokenStream& ts, std::string& out) { return assign_read(read_string(ts), out); }
inline Result<void> read_member_value(TokenStream& ts, bool& out) { return assign_read(read_bool(ts), out); }
inline Result<void> read_member_value(TokenStream& ts, uint32_t& out) { return assign_read(read_u32(ts), out); }
inline Result<void> read_member_value(TokenStream& ts, uint64_t& out) { return assign_read(read_u64(ts), out); }
inline void write_member_value(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_member_value(JsonWriter& w, bool v) { w.boolean(v); }
inline void write_member_value(JsonWriter& w, uint32_t v) { w.number(v); }
inline void write_member_value(JsonWriter& w, uint64_t v) { w.number(v); }

// The mode and the nested records, each beside its own record's table.
Result<void> read_member_value(TokenStream& ts, PolishMode& out);
Result<void> read_member_value(TokenStream& ts, ThemePrefs& out);
Result<void> read_member_value(TokenStream& ts, RemoteTranscribe& out);
Result<void> read_member_value(TokenStream& ts, PolishSettings& out);
void write_member_value(JsonWriter& w, PolishMode v);
void write_member_value(JsonWriter& w, const ThemePrefs& v);
void write_member_value(JsonWriter& w, const RemoteTranscribe& v);
void write_member_value(JsonWriter& w, const PolishSettings& v);

// Reads the value of the member at index into r.
template <class R, class... T>
Result<void> read_member_at(TokenStream& ts, const RecordFields<R, T...>& fields, R& r, size_t index) {
  Result<void> out;
  size_t i = 0;
  std::apply([&](const auto&... m) { ((i++ == index ? (out = read_member_value(ts, r.*(m.field)), 0) : 0), ...); },
             fields.members);
  return out;
}

// A whole text of one value, as its member form writes it.
template <class T>
std::string write_whole_text(const T& value, JsonLayout layout) {
  JsonWriter w(layout);
  write_member_value(w, value);
  return w.take();
}

template <class R, class... T>
void write_record(JsonWriter& w, const RecordFields<R, T...>& fields, const R& r) {
  w.begin_object();
  std::apply([&](const auto&... m) { ((w.key(m.key), write_member_value(w, r.*(m.field))), ...); }, fields.members);
  w.end_object();
}

// Reads one record into a copy of start (the defaults, or any value when every member is required).
template <class R, class... T>
Result<R> read_record(TokenStream& ts, const RecordFields<R, T...>& fields, R start) {
  constexpr size_t N = sizeof...(T);
  const auto keys = fields.keys();
  const bool defaulted = fields.missing == Members::Defaulted;
  const Token& first = ts.peek();
  if (first.kind == TokenKind::BeginObject) {
    ts.next();
    std::array<bool, N> seen{};
    while (ts.peek().kind == TokenKind::Key) {
      const std::string& key = ts.next().text;  // valid until the stream moves on
      auto index = field_index(keys, key);
      if (!index) {
        VELTO_TRY_VOID(ts.skip_value());
        continue;
      }
      if (seen[*index]) return err("duplicate field `" + key + "`");
      seen[*index] = true;
      VELTO_TRY_VOID(read_member_at(ts, fields, start, *index));
    }
    const Token& close = ts.next();
    if (close.kind != TokenKind::EndObject) return err(invalid_type(close, fields.name));
    if (!defaulted) {
      for (size_t i = 0; i < N; ++i)
        if (!seen[i]) return err(std::string("missing field `") + keys[i] + "`");
    }
    return start;
  }
  if (first.kind == TokenKind::BeginArray) {
    ts.next();
    size_t count = 0;
    while (ts.peek().kind != TokenKind::EndArray) {
      if (ts.peek().kind == TokenKind::SyntaxError) return err(ts.peek().text);
      if (count < N) {
        VELTO_TRY_VOID(read_member_at(ts, fields, start, count));
      } else {
        VELTO_TRY_VOID(ts.skip_value());
      }
      ++count;
    }
    ts.next();
    if (count > N || (count < N && !defaulted))
      return err("invalid length " + std::to_string(count) + ", expected " + fields.name + " with " +
                 std::to_string(N) + " elements");
    return start;
  }
  return err(invalid_type(ts.next(), fields.name));
}

// A whole text: the value, then nothing but white space.
template <class T>
Result<T> read_whole_text(std::string_view text, Result<T> (*reader)(TokenStream&)) {
  TokenStream ts = TokenStream::from_text(text);
  auto r = reader(ts);
  if (!r) return r;
  VELTO_TRY_VOID(ts.expect_end());
  return r;
}

template <class T, class J>
Result<T> read_value(const J& value, Result<T> (*reader)(TokenStream&)) {
  TokenStream ts = TokenStream::from_value(value);
  return reader(ts);
}

// The forms of one record described by Fields. A Defaulted record starts from Start() (a function
// returning the defaults); without one, from a value-initialised record.
template <const auto& Fields, auto Start = nullptr>
struct JsonRecord {
  using Record = typename std::remove_cvref_t<decltype(Fields)>::Record;

  static Result<Record> read(TokenStream& ts) {
    if constexpr (std::is_null_pointer_v<decltype(Start)>) {
      return read_record(ts, Fields, Record{});
    } else {
      return read_record(ts, Fields, Start());
    }
  }
  static void write(JsonWriter& w, const Record& r) { write_record(w, Fields, r); }
  // As a member of another record.
  static Result<void> read_into(TokenStream& ts, Record& out) { return assign_read(read(ts), out); }

  static std::string text(const Record& r, JsonLayout layout) {
    JsonWriter w(layout);
    write(w, r);
    return w.take();
  }
  static Result<Record> from_text(std::string_view text) { return read_whole_text(text, &read); }
  template <class J>
  static Result<Record> from_value(const J& value) {
    return read_value(value, &read);
  }

  // The member named name as the record's field enum, whose members follow the table's order
  // and end with Other, for any other name.
  template <class Field>
  static Field field(std::string_view name) {
    static_assert(Fields.count == static_cast<size_t>(Field::Other));
    auto i = field_index(Fields, name);
    return i ? static_cast<Field>(*i) : Field::Other;
  }
};

}  // namespace velto::store::json_detail
