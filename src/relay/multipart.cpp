#include "relay/multipart.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace nvt::relay {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// attr-char of RFC 8187: what may appear unencoded in an extended parameter value.
bool attr_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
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

void append_percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0f];
}

}  // namespace

bool field_needs_encoding(std::string_view field) {
  for (const unsigned char c : field) {
    if (!attr_char(c)) return true;
  }
  return false;
}

MultipartFrame multipart_frame(std::string_view boundary, std::string_view field, std::string_view file_name,
                               std::string_view media_type) {
  MultipartFrame frame;
  std::string& h = frame.head;
  h.reserve(128 + boundary.size() + 3 * field.size() + 2 * file_name.size() + media_type.size());
  h.append("--").append(boundary).append("\r\n");
  h.append("Content-Disposition: form-data; ");
  if (field_needs_encoding(field)) {
    h.append("name*=utf-8''");
    for (const unsigned char c : field) {
      if (attr_char(c)) {
        h += static_cast<char>(c);
      } else {
        append_percent(h, c);
      }
    }
  } else {
    h.append("name=\"").append(field).append("\"");
  }
  h.append("; filename=\"");
  for (const char c : file_name) {
    // A raw line break would end the header line and let a file name add part headers,
    // so CR and LF are percent-encoded rather than backslash-escaped.
    if (c == '\r' || c == '\n') {
      append_percent(h, static_cast<unsigned char>(c));
      continue;
    }
    if (c == '\\' || c == '"') h += '\\';
    h += c;
  }
  h.append("\"\r\n");
  h.append("Content-Type: ").append(media_type).append("\r\n\r\n");

  frame.tail.append("\r\n--").append(boundary).append("--\r\n");
  frame.content_type.append("multipart/form-data; boundary=").append(boundary);
  return frame;
}

std::string random_boundary() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source for the form boundary");
    }
    got += static_cast<size_t>(n);
  }
  std::string boundary = "nvt-";
  for (const unsigned char c : bytes) {
    boundary += static_cast<char>(kHex[c >> 4] | 0x20);  // lower-case hex
    boundary += static_cast<char>(kHex[c & 0x0f] | 0x20);
  }
  return boundary;
}

}  // namespace nvt::relay
