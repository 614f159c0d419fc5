#pragma once
// The stand-in Norvane service (tools/fake-service.mjs) over HTTPS on loopback, with a
// certificate from a CA made for this run, and a relay configuration that trusts it.

#include <sys/types.h>

#include <string>

#include "relay/relay.h"

namespace nvt::test {

class FakeService {
 public:
  // Starts the service; `ok()` tells whether it came up.
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool ok() const { return pid_ > 0 && !origin_.empty(); }
  relay::Config relay_config() const;

 private:
  std::string dir_;
  std::string ca_;
  std::string origin_;
  pid_t pid_ = -1;
};

}  // namespace nvt::test
