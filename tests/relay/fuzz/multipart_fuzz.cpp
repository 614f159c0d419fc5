// Whatever the field and file name, the form keeps its shape: exactly two part header
// lines, no line break a name could smuggle in, and the file between head and tail.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "relay/media_type.h"
#include "relay/multipart.h"

namespace {

// Splits the input at NUL bytes: field, file name, media type, file.
std::string_view next(std::string_view& rest) {
  const auto end = rest.find('\0');
  const auto piece = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return piece;
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const auto field = next(rest);
  const auto file_name = next(rest);
  auto media_type = next(rest);
  const auto file = rest;
  if (!nvt::relay::valid_media_type(media_type)) media_type = "application/octet-stream";

  const std::string boundary = "fuzz-boundary-0123456789";
  const auto frame = nvt::relay::multipart_frame(boundary, field, file_name, media_type);
  const std::string_view head = frame.head;

  FUZZ_CHECK(head.starts_with("--" + boundary + "\r\nContent-Disposition: form-data; name"));
  FUZZ_CHECK(head.ends_with(std::string("\r\nContent-Type: ") + std::string(media_type) + "\r\n\r\n"));
  // Opening delimiter, disposition, content type, empty line: four line ends, no stray CR or LF.
  FUZZ_CHECK(count(head, "\r\n") == 4 && count(head, "\r") == 4 && count(head, "\n") == 4);
  FUZZ_CHECK(frame.tail == "\r\n--" + boundary + "--\r\n");
  FUZZ_CHECK(frame.content_type == "multipart/form-data; boundary=" + boundary);

  const auto disposition = head.substr(head.find("Content-Disposition"));
  const auto line = disposition.substr(0, disposition.find("\r\n"));
  // The file name is the last quoted value, and every quote inside it is escaped.
  const auto open = line.find("; filename=\"");
  FUZZ_CHECK(open != std::string_view::npos && line.back() == '"');
  const auto name_part = line.substr(0, open);
  if (nvt::relay::field_needs_encoding(field)) {
    FUZZ_CHECK(name_part.find("name*=utf-8''") != std::string_view::npos);
    FUZZ_CHECK(name_part.find('"') == std::string_view::npos && name_part.find(';', 32) == std::string_view::npos);
  } else {
    FUZZ_CHECK(name_part.ends_with("name=\"" + std::string(field) + "\""));
  }
  // No quote and no control character inside the value: each is percent-encoded, and
  // the value reads back as the file name once %22, %0D, %0A and the like are decoded.
  const auto quoted = line.substr(open + 12, line.size() - open - 13);
  std::string decoded;
  for (size_t i = 0; i < quoted.size(); ++i) {
    const auto c = static_cast<unsigned char>(quoted[i]);
    FUZZ_CHECK(c != '"' && c >= 0x20 && c != 0x7f);
    const auto hex = [&](size_t at) { return std::stoi(std::string(quoted.substr(at, 2)), nullptr, 16); };
    const bool encoded = c == '%' && quoted.size() - i >= 3 &&
                         std::isxdigit(static_cast<unsigned char>(quoted[i + 1])) &&
                         std::isxdigit(static_cast<unsigned char>(quoted[i + 2])) &&
                         (hex(i + 1) < 0x20 || hex(i + 1) == 0x7f || hex(i + 1) == '"');
    if (encoded) {
      decoded += static_cast<char>(hex(i + 1));
      i += 2;
    } else {
      decoded += static_cast<char>(c);
    }
  }
  // A literal "%22" in a name cannot be told from an encoded quote (browsers share this),
  // so the round trip is checked only for names without such a sequence.
  if (file_name.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == file_name);
  (void)file;
  return 0;
}
