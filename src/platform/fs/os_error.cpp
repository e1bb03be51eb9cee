#include "platform/fs/os_error.h"

#include <string.h>

namespace velto::platform::fs {

std::string os_error_text(int error_number) {
  char buf[256];
  const char* text = ::strerror_r(error_number, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace velto::platform::fs
