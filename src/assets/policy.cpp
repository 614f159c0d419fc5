#include "assets/policy.h"

#include "assets/configured_policy.h"  // generated from content-policy.txt

namespace nvt::assets {

namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t cut = text.find(separator);
    std::string_view piece = text.substr(0, cut);
    if (!piece.empty()) pieces.push_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + separator.size());
  }
  return pieces;
}

}  // namespace

const std::vector<Directive>& configured_policy() {
  // The text lives in content-policy.txt beside this file, which the development server
  // reads too, so the page is tried in a browser under the policy it runs under here.
  // connect-src names no origin but the app's own: the page bridge travels over script
  // messages, so the service is reachable only through the host's relay commands.
  static const std::vector<Directive> policy = [] {
    std::vector<Directive> directives;
    for (std::string_view entry : split(kConfiguredPolicyText, "; ")) {
      std::vector<std::string_view> words = split(entry, " ");
      directives.push_back({words.front(), {words.begin() + 1, words.end()}});
    }
    return directives;
  }();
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
