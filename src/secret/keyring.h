#pragma once
// The bearer token of each company, kept in the desktop's Secret Service (the login
// keyring) rather than in any file of ours. Every call is asynchronous on the GTK
// thread's main loop and bounded by a deadline: a keyring that waits for the person
// (to create or unlock it) and gets no answer must not hold the app, so past the
// deadline the call is given up and reported as "timeout".

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace nvt::secret {

// Why the keyring did not do what was asked, for the page (empty when it did).
inline constexpr const char* kLocked = "locked";         // the keyring is locked and stayed so
inline constexpr const char* kNoService = "no-service";  // no session bus or no Secret Service on it
inline constexpr const char* kRefused = "refused";       // the Secret Service answered with a refusal
inline constexpr const char* kTimeout = "timeout";       // no answer before the deadline

// How long a call may wait: enough for a Secret Service to answer, not for a prompt
// that nobody sees.
inline constexpr std::chrono::milliseconds kKeyringDeadline{5000};

struct Lookup {
  bool available = false;            // false: no Secret Service answered
  std::optional<std::string> token;  // the stored token, when there is one
  std::string reason;                // why it was not available
};

struct Done {
  bool ok = false;
  std::string reason;  // why not, when not ok
};

class Keyring {
 public:
  // `application` names the owner of the secrets; with the company it keys each one.
  Keyring(std::string application, std::chrono::milliseconds deadline = kKeyringDeadline);

  // Call on the GTK thread; each answers once, on the GTK thread, through `then`.
  void read(const std::string& company, std::function<void(Lookup)> then) const;
  void store(const std::string& company, const std::string& token, std::function<void(Done)> then) const;
  // Ok when no secret for `company` is left afterwards (also when there was none).
  void remove(const std::string& company, std::function<void(Done)> then) const;

 private:
  std::string application_;
  std::string schema_name_;
  std::chrono::milliseconds deadline_;
};

}  // namespace nvt::secret
