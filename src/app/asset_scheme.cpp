/*
 * Serves the app's own URI scheme from an AssetSource. register_asset_scheme marks the scheme
 * secure and CORS-enabled and gives WebKit a heap copy of the source, deleted by the destroy
 * function passed with it. Each request goes from answer_request to serve, which either fails it
 * with the source's error text or streams the answer's body with its status, content type and
 * headers.
 */
#include "app/asset_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "bridge/grant.h"
#include "util/glib_owned.h"

namespace nvt {

namespace {

void fail_request(WebKitURISchemeRequest* request, const char* text) {
  // Every failure is reported as not found, whatever its cause.
  OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, const AssetSource& source) {
  auto result = source(webkit_uri_scheme_request_get_uri(request));

  if (auto* error_text = std::get_if<std::string>(&result)) {
    fail_request(request, error_text->c_str());
    return;
  }

  // The body moves into a GBytes so the stream serves it without another copy.
  auto* answer = new assets::Answer(std::move(std::get<assets::Answer>(result)));
  OwnedBytes bytes(g_bytes_new_with_free_func(
      answer->body.data(), answer->body.size(), [](gpointer a) { delete static_cast<assets::Answer*>(a); }, answer));
  Ref<GInputStream> stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  // The length comes from the bytes, so it matches what the stream will deliver.
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));

  Ref<WebKitURISchemeResponse> response =
      Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), answer->status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  // Nothing may unwind through WebKit; a request that could not be answered fails.
  try {
    serve(request, *static_cast<AssetSource*>(data));
  } catch (...) {
    fail_request(request, "asset could not be served");
  }
}

}  // namespace

AssetSource builtin_assets() {
  // Each request URI is answered from the asset table against kAppOrigin.
  return [](std::string_view uri) { return assets::answer(uri, kAppOrigin); };
}

void register_asset_scheme(WebKitWebContext* context, AssetSource source) {
  const std::string scheme(kAppScheme);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // WebKit holds the heap copy as user data and deletes it through the destroy function given
  // here.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request, new AssetSource(std::move(source)),
                                         [](gpointer s) { delete static_cast<AssetSource*>(s); });
}

}  // namespace nvt
