#pragma once
// Response bodies become text for the page whatever bytes the service sent.

#include <string>
#include <string_view>

namespace nvt::relay {

// `bytes` as well-formed UTF-8: each maximal subpart of an ill-formed sequence becomes
// U+FFFD (the Unicode "substitution of maximal subparts" practice). A byte-order mark
// is ordinary text and stays.
std::string utf8_lossy(std::string_view bytes);

}  // namespace nvt::relay
