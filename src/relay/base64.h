#pragma once
// Strict Base64 (standard alphabet, "=" padding required) for uploaded files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nvt::relay {

// The decoded bytes, or nothing when `text` is not canonical padded Base64: a character
// outside the alphabet (white space included), a length that is not a multiple of
// four, padding anywhere but at the end, or non-zero unused bits. "" decodes to "".
std::optional<std::string> decode_base64(std::string_view text);

// The size `text` decodes to, or nothing when it is not canonical padded Base64 as
// above; allocates nothing, so a text can be judged before it is decoded.
std::optional<size_t> base64_decoded_size(std::string_view text);

}  // namespace nvt::relay
