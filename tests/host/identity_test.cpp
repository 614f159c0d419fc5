// The identity has one source (cmake/identity.cmake and the project version): the
// host's built-in values and package.json, which repeats part of it, must agree.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "identity.h"

namespace {

nlohmann::json package_json() {
  std::ifstream in(NVT_SOURCE_DIR "/package.json");
  return nlohmann::json::parse(in);
}

TEST(Identity, PackageJsonRepeatsTheRecord) {
  const auto pkg = package_json();
  EXPECT_EQ(pkg.at("version").get<std::string>(), NVT_VERSION);
  EXPECT_EQ(pkg.at("name").get<std::string>(), RECORD_EXECUTABLE);
  EXPECT_EQ(pkg.at("description").get<std::string>(), RECORD_DESCRIPTION);
  EXPECT_EQ(pkg.at("author").get<std::string>(), RECORD_PUBLISHER);
}

}  // namespace
