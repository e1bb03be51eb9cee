// Entry and the history list as JSON. Entries are always written compact, keys in declaration
// order; the list is one array with no white space and no line break at the end.
//
// Reading an entry: an object with all six keys (others skipped, none twice) or the positional
// array of exactly six values; numbers only as plain digits within their width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/records.h"

namespace velto::store {

// The reader's expected-thing text, "struct Entry".
const char* expecting_entry();

std::string serialize_entry(const Entry& e);
Result<Entry> deserialize_entry(std::string_view text);

std::string serialize_history(const std::vector<Entry>& entries);
// The whole text must be one array of entries; one bad element fails the whole list.
Result<std::vector<Entry>> deserialize_history(std::string_view text);

}  // namespace velto::store
