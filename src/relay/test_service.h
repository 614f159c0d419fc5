#pragma once
// The test build's stand-in service (CMake option NVT_AUTOMATION only): the run that
// starts a stand-in service on loopback and makes its certificate authority names
// them in the environment.
//
//   NVT_TEST_SERVICE_ORIGIN  an https origin that replaces the built-in one
//   NVT_TEST_EXTRA_ROOT      a PEM file of one more root to trust, besides the built-in ones

#include "relay/relay.h"

namespace nvt::relay {

// Applies the two settings when they are present. Throws std::runtime_error for an
// origin that is no https origin or a root file that cannot be read: a test run that
// asked for a stand-in must never reach the real service instead.
void use_test_service(Config& config);

}  // namespace nvt::relay
