/*
 * Checks the notify command's arguments and builds a Notice from them, or returns the first
 * refusal text. Ids, routes and priorities are matched against fixed ASCII sets or names; title
 * and body are measured in UTF-8 characters and kept free of control characters, and the body's
 * angle brackets are swapped for look-alikes once it passes.
 */
#include "notify/notice.h"

#include <glib.h>

#include <array>
#include <utility>

namespace nvt::notify {

namespace {

bool route_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

bool query_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '%' || c == '=' || c == '&';
}

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

// A desktop notice is one short paragraph: control characters other than a line break
// are refused, and the text must be valid UTF-8 of at most `most` characters.
bool plain_text(const std::string& text, std::size_t most, bool lines) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  // Validation comes first because the count and the character walk below assume well-formed
  // UTF-8; the limit counts characters, not bytes.
  if (static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) > most) return false;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '\n' && lines) continue;
    // U+2028 and U+2029 are not control characters but still break a line, so they are refused
    // too; carriage returns and tabs are control characters and never pass.
    if (g_unichar_iscntrl(c) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

// Some notification servers read the body as markup. The page sends plain text, so the
// two characters that could open a tag are shown as their look-alikes instead.
std::string without_tags(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Byte by byte suffices: in UTF-8 the bytes of < and > never occur inside a multi-byte
  // character. Each swap keeps the character count but adds two bytes.
  for (char c : text) {
    if (c == '<') {
      out += "\u2039";
    } else if (c == '>') {
      out += "\u203a";
    } else {
      out += c;
    }
  }
  return out;
}

std::string refusal(const char* key, const char* why) {
  return std::string("invalid args `") + key + "` for command `notify`: " + why;
}

const std::array<std::pair<const char*, Priority>, 4> kPriorities{{
    {"low", Priority::Low},
    {"normal", Priority::Normal},
    {"high", Priority::High},
    {"urgent", Priority::Urgent},
}};

}  // namespace

bool is_app_route(std::string_view route) {
  // Traced: "#/ticket?id=t2" passes the prefix, the name "ticket" stops at '?', and "id=t2" is all
  // query characters; "#/", "#/Ticket" and "#/a/b" are refused.
  if (route.size() > kMaxRoute || route.substr(0, 2) != "#/") return false;
  std::size_t i = 2;
  if (i >= route.size() || !(route[i] >= 'a' && route[i] <= 'z')) return false;
  while (i < route.size() && route_name_char(route[i])) ++i;
  if (i == route.size()) return true;
  if (route[i] != '?') return false;
  for (++i; i < route.size(); ++i) {
    if (!query_char(route[i])) return false;
  }
  return true;
}

std::variant<Notice, std::string> read_notice(const Json& args) {
  Notice n;
  n.id = args.at("id").get<std::string>();
  n.title = args.at("title").get<std::string>();
  n.body = args.at("body").get<std::string>();
  n.route = args.at("route").get<std::string>();
  if (n.id.empty() || n.id.size() > kMaxId) return refusal("id", "expected 1 to 64 characters");
  for (char c : n.id) {
    if (!id_char(c)) return refusal("id", "expected letters, digits and . _ : -");
  }
  // plain_text accepts an empty text, so an empty title is refused separately; the body may be
  // empty.
  if (n.title.empty() || !plain_text(n.title, kMaxTitle, false)) {
    return refusal("title", "expected one line of 1 to 120 characters");
  }
  if (!plain_text(n.body, kMaxBody, true)) return refusal("body", "expected plain text of at most 400 characters");
  n.body = without_tags(n.body);
  if (!is_app_route(n.route)) return refusal("route", "expected a route of the app");
  const auto priority = args.find("priority");
  // An absent or null priority leaves the default Normal.
  if (priority != args.end() && !priority->is_null()) {
    const auto& text = priority->get_ref<const std::string&>();
    bool known = false;
    for (const auto& [name, value] : kPriorities) {
      if (text == name) {
        n.priority = value;
        known = true;
      }
    }
    if (!known) return refusal("priority", "expected low, normal, high or urgent");
  }
  return n;
}

}  // namespace nvt::notify
