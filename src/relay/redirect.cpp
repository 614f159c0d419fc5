/*
 * Decides whether a redirect from the service may be followed, through libcurl's URL parser.
 * same_origin_target resolves the location against the current URL, compares scheme, host and port
 * with the service's, and returns the resolved URL; keeps_method_and_body says whether the next
 * request repeats method and body.
 */
#include "relay/redirect.h"

#include <curl/curl.h>

#include "util/owned.h"

namespace nvt::relay {

namespace {

void free_curl_text(char* text) { curl_free(text); }
using CurlText = Owned<char, free_curl_text>;
using Url = Owned<CURLU, curl_url_cleanup>;

std::string lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::string> part(const Url& url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url.get(), which, &raw, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const Url& url) {
  auto scheme = part(url, CURLUPART_SCHEME);
  auto host = part(url, CURLUPART_HOST);
  auto port = part(url, CURLUPART_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  // Scheme and host are compared without regard to case; the port needs no folding.
  return Origin{lower(*scheme), lower(*host), *port};
}

Url parsed(std::string_view text) {
  Url url(curl_url());
  // The handle is released on a parse failure, so callers test one bool for both a failed
  // allocation and a bad URL.
  if (url && curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) url.reset();
  return url;
}

}  // namespace

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> same_origin_target(std::string_view origin, std::string_view current_url,
                                              std::string_view location) {
  const Url service = parsed(origin);
  Url target = parsed(current_url);
  if (!service || !target || location.empty()) return std::nullopt;
  // Set on a handle that holds the current URL, a relative location is resolved against it.
  if (curl_url_set(target.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto want = origin_of(service);
  const auto got = origin_of(target);
  if (!want || !got || *want != *got) return std::nullopt;
  // Credentials in a location would be sent as the service's sign-in: not followed.
  if (part(target, CURLUPART_USER) || part(target, CURLUPART_PASSWORD)) return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(target.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

bool keeps_method_and_body(long status, std::string_view method) {
  if (status == 307 || status == 308) return true;
  if (status == 303) return false;
  // For 301, 302 and any other status, only a POST loses its method and body.
  return method != "POST";
}

}  // namespace nvt::relay
