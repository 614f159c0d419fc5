#pragma once
// Which page paths may be relayed to the service, and the URL they become.

#include <optional>
#include <string>
#include <string_view>

namespace nvt::relay {

// True when `path` may be sent to the service. The whole path, query included, is
// examined as bytes; nothing is decoded or re-encoded.
bool path_allowed(std::string_view path);

// The service origin followed directly by `path`, or nothing when the path is refused.
std::optional<std::string> request_url(std::string_view origin, std::string_view path);

}  // namespace nvt::relay
