// The decoder accepts exactly the canonical padded encodings: whatever it accepts
// encodes back to the same text, the encoding of any bytes decodes back to them, and
// the size check that runs before decoding agrees with the decoder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "relay/base64.h"

namespace {

std::string encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const auto b = [&](size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto decoded = nvt::relay::decode_base64(input);
  if (decoded) FUZZ_CHECK(encode(*decoded) == input);
  // The size check without decoding agrees with the decoder.
  const auto judged = nvt::relay::base64_decoded_size(input);
  FUZZ_CHECK(judged.has_value() == decoded.has_value());
  FUZZ_CHECK(!judged || *judged == decoded->size());
  const auto round = nvt::relay::decode_base64(encode(input));
  FUZZ_CHECK(round && *round == input);
  return 0;
}
