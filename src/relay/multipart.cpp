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

bool valid_file_name(std::string_view file_name) { return file_name.find('\0') == std::string_view::npos; }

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
  // Written as the HTML standard's form encoding writes it, which is what servers parse
  // browsers' uploads with (RFC 7578, 4.2): a double quote as %22, CR as %0D, LF as %0A,
  // so that no file name can end the value or the header line. Other control characters
  // are percent-encoded the same way. A backslash is sent as it is, as browsers send it:
  // escaping it with another backslash would reach such a parser as two backslashes,
  // and with no quote left unencoded it cannot end the value early.
  for (const unsigned char c : file_name) {
    if (c == '"' || c < 0x20 || c == 0x7f) {
      append_percent(h, c);
    } else {
      h += static_cast<char>(c);
    }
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
