// The X selections as another program sees them, through xclip.
//
//   ASSERT_TRUE(test::xclip_put("clipboard", "image/png", png));   // served by xclip from then on
//   auto back = test::xclip_get("clipboard", "image/png");          // none: nobody answered with it
//
// xclip_get blocks until the owner answers: when the owner is this process, call it from another
// thread while this one serves the selection.
#pragma once

#include <optional>
#include <string>

namespace velto::test {

// Puts bytes on the selection ("clipboard" or "primary") as the one target type; xclip serves
// them from the background until another program takes the selection. True when xclip took them.
bool xclip_put(const std::string& selection, const std::string& type, const std::string& bytes);

// The selection's data for target type; none when xclip could not get it within a minute.
std::optional<std::string> xclip_get(const std::string& selection, const std::string& type);

}  // namespace velto::test
