// DataProtection over an ordered list of key sources. Sealing uses the first source that answers
// (creating its key on first use); opening tries the key of every source that holds one, so values
// sealed while the Secret Service was away still open once it is back, and the other way round.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/protect/data_protection.h"
#include "platform/protect/key_source.h"

namespace velto::platform::protect {

class KeyedProtection : public DataProtection {
 public:
  explicit KeyedProtection(std::vector<std::unique_ptr<KeySource>> sources);
  Result<std::string> protect(std::string_view clear) override;
  Result<std::string> unprotect(std::string_view blob) override;

 private:
  // The key of source i, looked up once it exists; errors are not remembered.
  Result<std::optional<SealKey>> key_of(size_t i);

  std::mutex mutex_;
  std::vector<std::unique_ptr<KeySource>> sources_;
  std::vector<std::optional<SealKey>> cached_;
};

}  // namespace velto::platform::protect
