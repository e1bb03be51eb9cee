/*
 * Turns an error number into the system's message text, either alone or followed by its number in
 * parentheses.
 */
#include "platform/fs/os_error.h"

#include <string.h>

namespace velto::platform::fs {

std::string os_message(int error_number) {
  char buf[256];
  return ::strerror_r(error_number, buf, sizeof buf);
}

std::string os_error_text(int error_number) {
  return os_message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace velto::platform::fs
