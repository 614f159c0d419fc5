#include <curl/curl.h>

#include <cstdlib>

#include "relay/relay.h"

namespace nvt::relay {

void forget_key_log() {
  // libcurl (and the web view's own TLS stack) would append every connection's secrets
  // to the file this names, readable by whoever can read that file.
  if (std::getenv("SSLKEYLOGFILE")) unsetenv("SSLKEYLOGFILE");
}

bool http_library_may_start_later() {
  const auto* info = curl_version_info(CURLVERSION_NOW);
  return info && (info->features & CURL_VERSION_THREADSAFE);
}

bool start_http_library() {
  forget_key_log();
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

}  // namespace nvt::relay
