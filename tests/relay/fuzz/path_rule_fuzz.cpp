// The path rule never lets through what the service must not see.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "relay/path_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const bool allowed = nvt::relay::path_allowed(path);
  const auto url = nvt::relay::request_url("https://svc.test", path);
  // request_url must agree with path_allowed, giving a URL exactly when the path is allowed.
  FUZZ_CHECK(allowed == url.has_value());
  if (!allowed) return 0;
  // An allowed path is appended to the origin unchanged.
  FUZZ_CHECK(*url == "https://svc.test" + std::string(path));
  FUZZ_CHECK(path.starts_with("/api/"));
  FUZZ_CHECK(path.find("..") == std::string_view::npos);
  FUZZ_CHECK(path.find("//") == std::string_view::npos);
  const auto query = path.find('?');
  // Percent signs may appear only in the query: "/api/x?q=%20" may pass, but "/api/%2e%2e" must be
  // refused.
  FUZZ_CHECK(path.substr(0, query).find('%') == std::string_view::npos);
  for (const unsigned char c : path) {
    FUZZ_CHECK(c > 32 && c < 127 && c != '@' && c != '\\');
  }
  return 0;
}
