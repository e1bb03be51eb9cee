// SHA-1 of a byte stream fed piece by piece, so a download is checked as it arrives and not read
// again from disk.
//
//   Sha1 sum;
//   sum.update(chunk);                       // any number of times
//   std::string hex = sum.hex_digest();      // "a9993e364706816aba3e25717850c26c9cd0d89d"
//
// One thread at a time per object. hex_digest() ends the stream; update() after it starts no new
// one. Should the library fail to set up or run the hash (it does not on a working system), the
// digest is "" and so matches no published one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velto::platform::digest {

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(std::string_view bytes);
  // 40 lower-case hex digits, or "" when the library failed.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto::platform::digest
