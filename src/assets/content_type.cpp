/*
 * Chooses the Content-Type for an asset from its name and its bytes. content_type_for lets an .svg
 * name win outright. Otherwise it prefers a recognised byte signature or HTML opening over the
 * extension, and falls back to the extension table, whose default is application/octet-stream. So
 * a file named .png that holds markup is sent as text/html, while SVG, which has no signature
 * here, keeps its type.
 */
#include "assets/content_type.h"

#include <array>
#include <string>
#include <utility>

namespace nvt::assets {
namespace {

// ASCII-only lowering that does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is lowered, so each prefix must already be lowercase, as every listed opening is.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The markup openings that browsers treat as an HTML document when they sniff; each must
// be followed by a space or ">" so that, say, "<a" does not match "<abbr".
bool looks_like_html(std::string_view content) {
  // A UTF-8 byte order mark and leading whitespace are skipped before matching.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  while (!content.empty() && is_html_space(content.front())) content.remove_prefix(1);
  static constexpr std::array<std::string_view, 17> kOpenings{
      "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
      "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
  for (std::string_view opening : kOpenings) {
    // A byte must follow the opening, so a file that is just "<html" with nothing after it does
    // not count.
    if (starts_with_ci(content, opening) && content.size() > opening.size()) {
      char next = content[opening.size()];
      if (next == ' ' || next == '>') return true;
    }
  }
  return false;
}

}  // namespace

std::string_view sniff_content_type(std::string_view content) {
  using namespace std::string_view_literals;
  // Checked in order against the first bytes; both WOFF versions map to the same font type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSignatures{{
      {"\x89PNG\r\n\x1a\n"sv, "image/png"sv},
      {"wOF2"sv, "application/font-woff"sv},
      {"wOFF"sv, "application/font-woff"sv},
      {"\xff\xd8\xff"sv, "image/jpeg"sv},
      {"GIF87a"sv, "image/gif"sv},
      {"GIF89a"sv, "image/gif"sv},
      {"\0\0\1\0"sv, "image/x-icon"sv},
  }};
  for (const auto& [signature, type] : kSignatures)
    if (content.starts_with(signature)) return type;
  // WebP has "RIFF" at offset 0 and "WEBP" at offset 8, with four bytes between, so at least 12
  // bytes are needed.
  if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WEBP") return "image/webp";
  if (looks_like_html(content)) return "text/html";
  // Empty means nothing matched; content_type_for then falls back to the extension.
  return {};
}

std::string_view extension_content_type(std::string_view name) {
  // Only the last dot in the last path segment counts: "/a.b/c" has no extension and "x.tar.gz"
  // gives "gz".
  std::size_t slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension;
  // Lowered, so "LOGO.PNG" matches "png".
  for (char c : base.substr(dot + 1)) extension += lower(c);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"woff2", "application/font-woff"},
      {"woff", "application/font-woff"},
  }};
  for (const auto& [ext, type] : kTypes)
    if (extension == ext) return type;
  return "application/octet-stream";
}

std::string_view content_type_for(std::string_view name, std::string_view content) {
  // Checked first because SVG text can otherwise sniff as HTML, for example a file that begins
  // with "<!-- ".
  if (extension_content_type(name) == "image/svg+xml") return "image/svg+xml";
  if (std::string_view sniffed = sniff_content_type(content); !sniffed.empty()) return sniffed;
  return extension_content_type(name);
}

}  // namespace nvt::assets
