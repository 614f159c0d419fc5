#pragma once
// Which redirects the relay follows: only those that stay on the service origin, so a
// request (with its sign-in body and company header) never goes anywhere else, and
// with the method and body a browser would use.

#include <optional>
#include <string>
#include <string_view>

namespace nvt::relay {

// 301, 302, 303, 307 and 308: the statuses that are followed at all.
bool is_redirect(long status);

// The absolute URL that `location` leads to from `current_url`, when it has the same
// scheme, host and port as `origin`; nothing when it leaves it or does not parse.
std::optional<std::string> same_origin_target(std::string_view origin, std::string_view current_url,
                                              std::string_view location);

// Whether the request is sent again as it was; when not, it becomes a GET without a body.
// 307 and 308 keep everything, 303 never does, 301 and 302 turn only a POST into a GET.
// (The page's header `Content-Type` goes with the body.)
bool keeps_method_and_body(long status, std::string_view method);

}  // namespace nvt::relay
