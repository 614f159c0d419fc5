// A media type that passes can be written into a header line as it is.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "relay/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!nvt::relay::valid_media_type(text)) return 0;
  const auto slash = text.find('/');
  FUZZ_CHECK(slash != std::string_view::npos && slash > 0 && slash + 1 < text.size());
  for (const unsigned char c : text) FUZZ_CHECK(c == '\t' || (c >= 0x20 && c != 0x7f));
  FUZZ_CHECK(text.front() != ' ' && text.front() != '\t' && text.back() != ' ' && text.back() != '\t');
  return 0;
}
