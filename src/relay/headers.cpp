/*
 * Picks which of the page's headers reach the service and checks each name and value before it is
 * written. forwarded_headers lower-cases every name with ascii_lower, asks forwarded whether it
 * belongs to the set, and keeps only the first spelling of each; token_char is shared with the
 * media type reader.
 */
#include "relay/headers.h"

#include <algorithm>

namespace nvt::relay {

namespace {

// Only A to Z change, so bytes above 0x7F pass through as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool forwarded(std::string_view lower_name, HeaderSet set) {
  if (lower_name == "accept" || lower_name == "authorization" || lower_name == "x-tenant-code") return true;
  return set == HeaderSet::Request && lower_name == "content-type";
}

}  // namespace

bool token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

HeaderList forwarded_headers(const HeaderList& page_headers, HeaderSet set) {
  HeaderList out;
  std::vector<std::string> kept;  // lower-cased; four names at most
  for (const auto& [name, value] : page_headers) {
    std::string lower = ascii_lower(name);
    // With "Accept" then "ACCEPT", the second lowers to a kept name and is dropped.
    if (!forwarded(lower, set) || std::find(kept.begin(), kept.end(), lower) != kept.end()) continue;
    kept.push_back(std::move(lower));
    out.emplace_back(name, value);
  }
  return out;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const unsigned char c : name) {
    if (!token_char(c)) return false;
  }
  return true;
}

bool valid_header_value(std::string_view value) {
  for (const unsigned char c : value) {
    // CR and LF fall below 0x20 and are refused; bytes from 0x80 up pass.
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace nvt::relay
