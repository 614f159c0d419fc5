/*
 * Rebuilds a mailto: link from decoded parts. It keeps only the recipients and the to, cc, bcc,
 * subject and body fields, and drops the fragment, fields without "=", and any other field.
 * Everything is re-encoded, so the output carries no raw separators, control bytes or unknown
 * parameters. A malformed escape, or a control byte in a recipient or the subject, rejects the
 * whole link.
 */
#include "bridge/mail_link.h"

namespace nvt {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict decoding: every "%" needs two hex digits after it. "a%20b" gives "a b", while "a%4" or
// "%zz" gives nothing.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Every byte but the unreserved characters (and "@" in addresses) as %XX.
std::string percent_encoded(std::string_view text, bool address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || (address && c == '@');
    if (plain) {
      out += ch;
    } else {
      out += '%';
      // Example: a space (0x20) becomes "%20", from nibbles 2 and 0.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool has_control(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// ASCII only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_recipient_field(std::string_view name) { return name == "to" || name == "cc" || name == "bcc"; }

bool is_kept_field(std::string_view name) { return is_recipient_field(name) || name == "subject" || name == "body"; }

// A decoded recipient list, re-encoded; nothing when a recipient could break a header.
std::optional<std::string> recipients(std::string_view encoded) {
  const auto list = percent_decoded(encoded);
  if (!list || has_control(*list)) return std::nullopt;
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t comma = list->find(',', start);
    if (start != 0) out += ',';
    out += percent_encoded(std::string_view(*list).substr(start, comma - start), true);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

std::optional<std::string> clean_mail_link(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  // The scheme matches in any case, and the output always starts with lower-case "mailto:".
  if (url.size() < kScheme.size() || lower(url.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  // The fragment is cut before the query is looked for, so a "?" after "#" is ignored.
  rest = rest.substr(0, rest.find('#'));
  const size_t question = rest.find('?');

  const auto to = recipients(rest.substr(0, question));
  if (!to) return std::nullopt;
  std::string out = std::string(kScheme) + *to;

  char separator = '?';
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    const auto name = percent_decoded(field.substr(0, equals));
    if (!name) return std::nullopt;
    // The name is lower-cased, so "Subject" is written as "subject"; repeated fields are all kept,
    // in order.
    const std::string key = lower(*name);
    if (!is_kept_field(key)) continue;
    std::string value;
    if (is_recipient_field(key)) {
      const auto list = recipients(field.substr(equals + 1));
      if (!list) return std::nullopt;
      value = *list;
    } else {
      // A body may hold line breaks; a subject is one header line and may not.
      const auto text = percent_decoded(field.substr(equals + 1));
      if (!text || (key == "subject" && has_control(*text))) return std::nullopt;
      value = percent_encoded(*text, false);
    }
    out += separator;
    out += key;
    out += '=';
    out += value;
    separator = '&';
  }
  return out;
}

}  // namespace nvt
