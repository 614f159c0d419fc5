#pragma once
// The bearer token of each company, kept in the desktop's Secret Service (the login
// keyring) rather than in any file of ours. Every call is a blocking D-Bus round trip,
// and may wait for the person to unlock the keyring: call from worker threads only.

#include <optional>
#include <string>

namespace nvt::secret {

struct Lookup {
  bool available = false;            // false: no Secret Service answered
  std::optional<std::string> token;  // the stored token, when there is one
};

class Keyring {
 public:
  // `application` names the owner of the secrets; with the company it keys each one.
  explicit Keyring(std::string application);

  Lookup read(const std::string& company) const;
  bool store(const std::string& company, const std::string& token) const;
  // True when no secret for `company` is left afterwards (also when there was none).
  bool remove(const std::string& company) const;

 private:
  std::string application_;
  std::string schema_name_;
};

}  // namespace nvt::secret
