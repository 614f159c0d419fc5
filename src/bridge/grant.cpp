#include "bridge/grant.h"

#include <glib.h>

#include <algorithm>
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as a phone dials it: an optional "+", then digits, "*" and "#", with the
// visual separators "-", "." and "(", ")" between them. Nothing else: no parameters,
// no letters, no percent escapes.
bool is_dial_string(std::string_view text) {
  constexpr std::size_t kMaxDial = 40;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxDial) return false;
  bool digit = false;
  for (const char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != '*' && c != '#' && c != '-' && c != '.' && c != '(' && c != ')') {
      return false;
    }
  }
  return digit;
}

// A decimal number such as "-1.2921": optional minus, 1 to 3 whole digits, optional
// fraction of up to 12 digits. Its value goes to `value`.
bool read_decimal(std::string_view& text, double& value) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t whole_start = i;
  double v = 0;
  while (i < text.size() && is_digit(text[i]) && i - whole_start < 3) v = v * 10 + (text[i++] - '0');
  if (i == whole_start) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t fraction_start = i;
    double scale = 0.1;
    while (i < text.size() && is_digit(text[i]) && i - fraction_start < 12) {
      v += (text[i++] - '0') * scale;
      scale /= 10;
    }
    if (i == fraction_start) return false;
  }
  value = negative ? -v : v;
  text.remove_prefix(i);
  return true;
}

// "latitude,longitude" in degrees, within their ranges, and nothing after them.
bool is_coordinates(std::string_view text) {
  double latitude = 0, longitude = 0;
  if (!read_decimal(text, latitude) || !text.starts_with(',')) return false;
  text.remove_prefix(1);
  if (!read_decimal(text, longitude) || !text.empty()) return false;
  return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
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
  if (url.empty() || url.size() > kMaxLinkLength || has_space_or_control(url)) return false;
  auto parsed = parse(url);
  if (!parsed) return false;
  // GLib lower-cases the scheme; the allow-list patterns are all lower case.
  std::string_view scheme = g_uri_get_scheme(parsed.get());
  const std::string_view rest = url.substr(scheme.size() + 1);
  if (scheme == "https") {
    // "https://*": a hierarchical URL with an authority, and a host in it. A user name
    // in front of the host only serves to make a link look like it goes elsewhere.
    if (!rest.starts_with("//")) return false;
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    const char* host = g_uri_get_host(parsed.get());
    return host && *host && g_uri_get_userinfo(parsed.get()) == nullptr &&
           authority.find_first_of("@\\") == std::string_view::npos;
  }
  if (scheme == "tel") return is_dial_string(rest);
  if (scheme == "geo") return is_coordinates(rest);
  return scheme == "mailto";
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
