// Result<T>: a value or a human-readable error text. The only error channel between rooms.
//
//   Result<int> parse(std::string_view s);
//   if (auto r = parse("4")) use(*r); else log(r.error());
//   VELTO_TRY(value, parse("4"));   // returns the error upward
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velto {

// Tag type so that Result<std::string> can tell an error text from a value.
struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e.message)) {}
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
           !std::is_same_v<std::decay_t<U>, Result>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  std::string&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.message)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const& {
    assert(!ok_);
    return error_;
  }
  std::string&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  std::string error_;
  bool ok_ = true;
};

inline Result<void> ok() { return {}; }

}  // namespace velto

#define VELTO_CONCAT_INNER(a, b) a##b
#define VELTO_CONCAT(a, b) VELTO_CONCAT_INNER(a, b)

// VELTO_TRY(name, expr): binds the value of a Result or returns its error from the enclosing function.
#define VELTO_TRY(name, expr)                                                    \
  auto VELTO_CONCAT(_velto_r_, __LINE__) = (expr);                               \
  if (!VELTO_CONCAT(_velto_r_, __LINE__).ok())                                   \
    return ::velto::Error{std::move(VELTO_CONCAT(_velto_r_, __LINE__)).error()}; \
  auto name = std::move(VELTO_CONCAT(_velto_r_, __LINE__)).value()

// VELTO_TRY_VOID(expr): returns the error of a Result<void> from the enclosing function.
#define VELTO_TRY_VOID(expr)                                                  \
  do {                                                                        \
    auto _velto_rv = (expr);                                                  \
    if (!_velto_rv.ok()) return ::velto::Error{std::move(_velto_rv).error()}; \
  } while (0)
