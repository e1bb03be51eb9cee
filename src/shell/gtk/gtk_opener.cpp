/*
 * Refuses any address whose scheme is not one of four, or that contains a control character,
 * before handing it to GIO's default-handler launch, whose error text becomes the result's.
 */
#include "shell/gtk/gtk_opener.h"

#include <gio/gio.h>

#include <string>

#include "platform/glib/glib_ptr.h"

namespace velto::shell {

bool openable_url(std::string_view url) {
  auto has_prefix = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (g_ascii_tolower(url[i]) != prefix[i]) return false;
    return true;
  };
  // Control characters have no business in an address handed to another program.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  return has_prefix("http://") || has_prefix("https://") || has_prefix("mailto:") || has_prefix("tel:");
}

Result<void> launch_default_handler(std::string_view url) {
  if (!openable_url(url)) return err("open: only http, https, mailto and tel addresses are opened");
  const std::string u(url);
  platform::glib::ErrorPtr error;
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, platform::glib::out_ptr(error))) {
    std::string message = "open: ";
    // When the launch fails without setting a GError, the text is "open: no handler".
    message += error ? error->message : "no handler";
    return err(message);
  }
  return ok();
}

}  // namespace velto::shell
