#include "bridge/grant.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>

#include "bridge/mail_link.h"
#include "util/glib_owned.h"

namespace nvt {

namespace {

void free_uri(GUri* u) { g_uri_unref(u); }
using OwnedUri = Owned<GUri, free_uri>;

OwnedUri parse(std::string_view text) {
  return OwnedUri(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, nullptr));
}

bool has_space_or_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

bool is_app_origin(std::string_view uri) {
  if (has_space_or_control(uri)) return false;
  auto parsed = parse(uri);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed.get());
  return g_uri_get_scheme(parsed.get()) == kAppScheme && host && std::string_view(host) == "app" &&
         g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

bool url_allowed(std::string_view url) {
  if (url.empty() || has_space_or_control(url)) return false;
  auto parsed = parse(url);
  if (!parsed) return false;
  // GLib lower-cases the scheme; the allow-list patterns are all lower case.
  std::string_view scheme = g_uri_get_scheme(parsed.get());
  if (scheme == "https") {
    // "https://*": a hierarchical URL with an authority, and a host in it.
    const char* host = g_uri_get_host(parsed.get());
    return url.size() > 8 && url.substr(5, 3) == "://" && host && *host;
  }
  static constexpr std::array<std::string_view, 3> opaque = {"tel", "mailto", "geo"};
  return std::find(opaque.begin(), opaque.end(), scheme) != opaque.end();
}

std::optional<std::string> url_to_open(std::string_view url) {
  if (!url_allowed(url)) return std::nullopt;
  auto parsed = parse(url);
  if (parsed && std::string_view(g_uri_get_scheme(parsed.get())) == "mailto") return clean_mail_link(url);
  return std::string(url);
}

bool call_allowed(Operation op, std::string_view window_label, std::string_view page_uri) {
  switch (op) {
    case Operation::AppCommand: return true;
    case Operation::OpenUrl: return window_label == kMainWindow && is_app_origin(page_uri);
    case Operation::Other: return false;
  }
  return false;
}

}  // namespace nvt
