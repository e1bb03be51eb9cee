// Reading the pages' command arguments with the same strict rules as the settings file: a key
// given twice fails, a record must be one the file could hold. Every failure is the shell's
// argument error naming the key and the command.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/page_call.h"
#include "store/records.h"

namespace velto::app {

// The JSON text of the argument, from the text the page wrote when the transport kept it.
Result<std::string> argument_text(const shell::Invocation& call, std::string_view key);

Result<std::string> read_text_argument(const shell::Invocation& call, std::string_view key);
Result<store::Config> read_config_argument(const shell::Invocation& call, std::string_view key);

}  // namespace velto::app
