// A parsed JSON value as tokens, walked one member at a time with a stack of open containers.
#include <vector>

#include <nlohmann/json.hpp>

#include "store/json_token_sources.h"

namespace velto::store::json_detail {

namespace {

// Walks a parsed value of either nlohmann type without copying it: root_ holds the value until the
// first read, then stack_ holds one Frame per open container, each keeping its own iterator.
template <class J>
class ValueSource : public TokenSource {
 public:
  explicit ValueSource(const J& root) : root_(&root) {}

  // Each read takes the first case that applies: the root if it is still pending, End once the
  // stack is empty, the closing token of a finished container, a Key before each object member,
  // then the member's value. For example, {"a":[1]} reads BeginObject, Key "a", BeginArray,
  // Unsigned 1, EndArray, EndObject, End.
  void read(Token& out) override {
    // Clearing text keeps a token that carries no text from showing the previous token's string or
    // key.
    out.text.clear();
    if (root_) {
      const J* v = root_;
      // Clearing root_ means the root is emitted once; from then on only the stack decides what
      // comes next.
      root_ = nullptr;
      return emit(*v, out);
    }
    if (stack_.empty()) {
      out.kind = TokenKind::End;
      return;
    }
    Frame& f = stack_.back();
    // A container whose iterator has reached its end yields its closing token and leaves the
    // stack, so the enclosing container carries on at the next read.
    if (f.it == f.node->cend()) {
      out.kind = f.node->is_object() ? TokenKind::EndObject : TokenKind::EndArray;
      stack_.pop_back();
      return;
    }
    // key_given splits one object member over two reads: the Key now, the value on the next call.
    if (f.node->is_object() && !f.key_given) {
      out.kind = TokenKind::Key;
      out.text = f.it.key();
      f.key_given = true;
      return;
    }
    const J& v = *f.it;
    // The iterator moves on and key_given is reset before emit, because emit may push a frame and
    // push_back can move the vector's elements, which would leave f dangling.
    ++f.it;
    f.key_given = false;
    emit(v, out);  // may grow the stack; f is not used after this
  }

 private:
  // it points at the next member still to be read; key_given is true between an object member's
  // Key and its value.
  struct Frame {
    const J* node;
    typename J::const_iterator it;
    bool key_given = false;
  };

  // Maps one value to one token; a container only pushes a frame at its first member, and its
  // members come from later reads.
  void emit(const J& v, Token& out) {
    switch (v.type()) {
      case nlohmann::detail::value_t::object:
        out.kind = TokenKind::BeginObject;
        stack_.push_back({&v, v.cbegin()});
        return;
      case nlohmann::detail::value_t::array:
        out.kind = TokenKind::BeginArray;
        stack_.push_back({&v, v.cbegin()});
        return;
      case nlohmann::detail::value_t::string:
        out.kind = TokenKind::String;
        out.text = v.template get_ref<const typename J::string_t&>();
        return;
      case nlohmann::detail::value_t::boolean:
        out.kind = TokenKind::Bool;
        out.boolean = v.template get<bool>();
        return;
      case nlohmann::detail::value_t::number_unsigned:
        out.kind = TokenKind::Unsigned;
        out.unsigned_value = v.template get<uint64_t>();
        return;
      case nlohmann::detail::value_t::number_integer: {
        // A value built in code holds non-negative numbers as signed ones too.
        const int64_t n = v.template get<int64_t>();
        // For example, 5 stored as an integer reads as Unsigned with unsigned_value 5, while -3
        // reads as Signed with unsigned_value 0.
        out.kind = n >= 0 ? TokenKind::Unsigned : TokenKind::Signed;
        out.signed_value = n;
        out.unsigned_value = n >= 0 ? static_cast<uint64_t>(n) : 0;
        return;
      }
      case nlohmann::detail::value_t::number_float:
        out.kind = TokenKind::Float;
        out.float_value = v.template get<double>();
        return;
      case nlohmann::detail::value_t::binary: out.kind = TokenKind::Other; return;
      case nlohmann::detail::value_t::null:
      // A discarded value reads the same as null.
      case nlohmann::detail::value_t::discarded: out.kind = TokenKind::Null; return;
    }
  }

  const J* root_;
  std::vector<Frame> stack_;
};

}  // namespace

// The source keeps only the value's address, so the value must outlive it.
std::unique_ptr<TokenSource> value_token_source(const nlohmann::json& value) {
  return std::make_unique<ValueSource<nlohmann::json>>(value);
}

std::unique_ptr<TokenSource> value_token_source(const nlohmann::ordered_json& value) {
  return std::make_unique<ValueSource<nlohmann::ordered_json>>(value);
}

}  // namespace velto::store::json_detail
