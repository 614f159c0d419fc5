/*
 * Checks a page path byte by byte against a fixed rule and, only when it passes, joins it to the
 * service origin unchanged.
 */
#include "relay/path_rule.h"

namespace nvt::relay {

bool path_allowed(std::string_view path) {
  if (path.size() < 5 || !path.starts_with("/api/")) return false;
  // The page percent-encodes query values, so "%" is only suspicious before the query.
  const auto query = path.find('?');
  if (path.substr(0, query).find('%') != std::string_view::npos) return false;
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find("//") != std::string_view::npos) return false;
  for (const unsigned char c : path) {
    if (c == '@' || c == '\\') return false;
    // Space, control bytes and any byte outside printable ASCII are refused everywhere, query
    // included.
    if (c < 33 || c > 126) return false;
  }
  return true;
}

std::optional<std::string> request_url(std::string_view origin, std::string_view path) {
  if (!path_allowed(path)) return std::nullopt;
  std::string url;
  url.reserve(origin.size() + path.size());
  url.append(origin).append(path);
  return url;
}

}  // namespace nvt::relay
