// The one place where the system's error numbers become text.
//
//   if (::open(...) < 0) return err("create file: " + os_error_text(errno));
//   // "create file: Permission denied (os error 13)"
//   return err("updater: install: " + os_message(errno));   // "updater: install: Permission denied"
#pragma once

#include <string>

namespace velto::platform::fs {

// The system's message for an error number with the number after it:
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The system's message alone, for texts that have always carried no number: "No such file or directory".
std::string os_message(int error_number);

}  // namespace velto::platform::fs
