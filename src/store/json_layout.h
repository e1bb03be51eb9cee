// The two layouts every record is written in.
#pragma once

namespace velto::store {

enum class JsonLayout {
  Compact,  // no white space: for the pages and the history file
  Pretty,   // two spaces per level, one member per line: for the settings file
};

}  // namespace velto::store
