/*
 * Points the test build at a loopback service. An origin from the environment replaces
 * `config.origin` only if it matches an https pattern with no path, query, fragment or user part.
 */
#include "relay/test_service.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace nvt::relay {

void use_test_service(Config& config) {
  if (const char* origin = std::getenv("NVT_TEST_SERVICE_ORIGIN")) {
    if (!std::regex_match(origin, std::regex("https://[^/?#@\\s]+"))) {
      throw std::runtime_error(std::string("NVT_TEST_SERVICE_ORIGIN is not an https origin: ") + origin);
    }
    config.origin = origin;
  }
  if (const char* path = std::getenv("NVT_TEST_EXTRA_ROOT")) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream pem;
    pem << in.rdbuf();
    // `in` is tested after the read, so a file that cannot be opened fails here as well; one BEGIN
    // marker is enough to pass.
    if (!in || pem.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      throw std::runtime_error(std::string("NVT_TEST_EXTRA_ROOT holds no PEM certificate: ") + path);
    }
    config.ca_pem += "\n" + pem.str();
  }
}

}  // namespace nvt::relay
