/*
 * Decodes strict padded Base64. base64_decoded_size checks the length, runs walk with no output
 * buffer and derives the size from length and padding; decode_base64 allocates exactly that size
 * and runs walk again to write into it.
 */
#include "relay/base64.h"

#include <array>
#include <cstdint>

namespace nvt::relay {

namespace {

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  // Every byte outside the alphabet, '=' and white space included, stays -1, which the walk treats
  // as invalid.
  for (auto& v : t) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}

constexpr auto kTable = make_table();

}  // namespace

namespace {

size_t padding_of(std::string_view text) {
  if (text.empty() || text.back() != '=') return 0;
  // Callers reach this only with a length that is a positive multiple of four, so index size - 2
  // exists.
  return text[text.size() - 2] == '=' ? 2 : 1;
}

// Checks `text` and, when `dst` is given, writes the bytes there; the same walk serves
// both, so checking and decoding can never disagree.
bool walk(std::string_view text, char* dst) {
  const size_t pad = padding_of(text);
  const size_t full = text.size() / 4 - (pad ? 1 : 0);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t q = 0; q < full; ++q, in += 4) {
    const int a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
    // Valid table values are 0 to 63, so the OR is negative exactly when some character is -1; an
    // '=' before the last quad fails here.
    if ((a | b | c | d) < 0) return false;
    if (!dst) continue;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *dst++ = static_cast<char>(v >> 16);
    *dst++ = static_cast<char>(v >> 8);
    *dst++ = static_cast<char>(v);
  }
  if (!pad) return true;
  const int a = kTable[in[0]], b = kTable[in[1]];
  if ((a | b) < 0) return false;
  if (pad == 2) {
    // Traced: "TQ==" gives a = 19, b = 16; 16 & 0x0f is 0, and (19 << 2) | (16 >> 4) = 77, the
    // byte 'M'.
    if ((b & 0x0f) != 0) return false;  // unused bits must be zero
    if (dst) *dst = static_cast<char>((a << 2) | (b >> 4));
    return true;
  }
  const int c = kTable[in[2]];
  if (c < 0 || (c & 0x03) != 0) return false;
  if (dst) {
    *dst++ = static_cast<char>((a << 2) | (b >> 4));
    *dst = static_cast<char>(((b & 0x0f) << 4) | (c >> 2));
  }
  return true;
}

}  // namespace

std::optional<size_t> base64_decoded_size(std::string_view text) {
  if (text.size() % 4 != 0 || !walk(text, nullptr)) return std::nullopt;
  return text.size() / 4 * 3 - padding_of(text);
}

std::optional<std::string> decode_base64(std::string_view text) {
  const auto size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::string out(*size, '\0');
  walk(text, out.data());
  return out;
}

}  // namespace nvt::relay
