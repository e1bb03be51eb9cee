/*
 * Answers requests on the app scheme from the asset table. register_asset_scheme installs serve
 * with the table as its data and marks the scheme secure. serve checks the request's origin, then
 * finds and decompresses the asset. finish wraps the outcome in a response with its status,
 * content type and the page policy.
 */
#include "shell/gtk/gtk_asset_scheme.h"

#include <cstring>
#include <string>

#include "base/diagnostic_line.h"
#include "platform/glib/glib_ptr.h"

namespace velto::shell {

namespace {

namespace glib = platform::glib;

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
            std::string_view content_type) {
  const gsize size = body.size();
  // The body moves to the heap and is freed by the GBytes free function, so its bytes stay valid
  // for as long as the stream reads them.
  auto* heap = new std::string(std::move(body));
  const glib::BytesPtr bytes(g_bytes_new_with_free_func(
      heap->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, heap));
  const glib::ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const glib::ObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Also as a header, so that the page's fetch sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // Every answer, so that no document of ours, not even a "not found", runs without it.
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kPageContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = is_own_origin(uri) && path ? find_asset(*assets, path) : nullptr;
  if (!asset) {
    finish(request, 404, "Not Found", "not found", "text/plain");
    return;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    write_diagnostic(std::string("[shell] ") + bytes.error().c_str());
    finish(request, 500, "Internal Server Error", bytes.error(), "text/plain");
    return;
  }
  finish(request, 200, "OK", std::move(*bytes), content_type_for(asset->path));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable* assets) {
  // There is no destroy notify because the table is not owned here and must outlive the context.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, const_cast<AssetTable*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
}

bool is_own_origin(const char* uri) {
  static constexpr char kPrefix[] = "app://localhost/";
  return uri && std::strncmp(uri, kPrefix, sizeof kPrefix - 1) == 0;
}

}  // namespace velto::shell
