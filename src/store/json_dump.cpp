#include "store/json_readers.h"

namespace velto::store::json_detail {

std::string dump(const nlohmann::ordered_json& v, JsonLayout layout) {
  // nlohmann's writer already escapes as the files need: non-ASCII and U+007F as themselves,
  // \b \t \n \f \r, other controls as \u00xx in lower case, "/" unescaped.
  const int indent = layout == JsonLayout::Pretty ? 2 : -1;
  return v.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velto::store::json_detail
