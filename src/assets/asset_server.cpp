#include "assets/asset_server.h"

#include "assets/content_type.h"
#include "assets/policy.h"

#include <array>
#include <optional>

namespace nvt::assets {
namespace {

constexpr std::string_view kEntryDocument = "index.html";

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The path of an absolute URL ("nvt://app/x" gives "/x"); a bare path is taken as is.
std::string_view path_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::size_t colon = url.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0 && url.front() != '/';
  for (std::size_t i = 0; has_scheme && i < colon; ++i) has_scheme = is_scheme_char(url[i]);
  if (!has_scheme) return url;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return rest;
  std::size_t path_start = rest.find('/', 2);
  return path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string requested_name(std::string_view request_url) {
  std::string_view path = path_of(request_url);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (name.empty()) return std::string(kEntryDocument);
  if (name.front() == '/') name.erase(0, 1);
  return name;
}

std::variant<Answer, std::string> answer(const AssetTable& table, std::string_view request_url,
                                         std::string_view own_origin) {
  const std::string name = requested_name(request_url);
  const std::array<std::string, 4> candidates{"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                              "/" + std::string(kEntryDocument)};
  for (const std::string& key : candidates) {
    std::optional<std::string> bytes = table.lookup(key);
    if (!bytes) continue;  // absent, or a stream that does not decode: try the next
    Answer result;
    result.status = 200;
    // The key that was hit decides, not the name asked for: an unknown "x.svg" answered
    // with the entry document must still be sent as HTML.
    result.content_type = std::string(content_type_for(key, *bytes));
    result.body = std::move(*bytes);
    result.headers.emplace_back("Content-Type", result.content_type);
    result.headers.emplace_back("Access-Control-Allow-Origin", std::string(own_origin));
    // Anything sent as HTML carries the policy, even a file whose name says otherwise,
    // so no document of this origin ever runs without it.
    if (ends_with(key, ".html") || result.content_type == "text/html") {
      std::vector<std::string_view> hashes = table.hashes_for(key);
      result.headers.emplace_back("Content-Security-Policy", document_policy(hashes));
    }
    return result;
  }
  return "asset not found: " + name;
}

std::variant<Answer, std::string> answer(std::string_view request_url, std::string_view own_origin) {
  return answer(builtin_table(), request_url, own_origin);
}

}  // namespace nvt::assets
