#include "assets/policy.h"

namespace nvt::assets {

const std::vector<Directive>& configured_policy() {
  // The two bridge origins in connect-src are the page bridge's transport endpoints;
  // no other origin may be reached from page code, so the service is only reachable
  // through the host's relay commands.
  static const std::vector<Directive> policy{
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"font-src", {"'self'"}},
      {"connect-src", {"'self'", "nvt-ipc:", "http://nvt-ipc.localhost"}},
  };
  return policy;
}

std::string policy_text(std::span<const Directive> directives) {
  std::string text;
  for (const Directive& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (std::string_view source : directive.sources) {
      text += ' ';
      text += source;
    }
  }
  return text;
}

std::string document_policy(std::span<const std::string_view> script_hashes) {
  std::vector<Directive> directives = configured_policy();
  for (Directive& directive : directives) {
    if (directive.name == "script-src")
      directive.sources.insert(directive.sources.end(), script_hashes.begin(), script_hashes.end());
  }
  return policy_text(directives);
}

}  // namespace nvt::assets
