// The content security policy that every HTML document of the app's own origin is
// served with: page code reaches its own files and the host, nothing else.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nvt::assets {

struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// The configured directives, in their configured order.
const std::vector<Directive>& configured_policy();

// Writes directives in the Level 3 syntax: "name src src; name src".
std::string policy_text(std::span<const Directive> directives);

// The configured policy with `script_hashes` appended, in order, to script-src.
std::string document_policy(std::span<const std::string_view> script_hashes);

}  // namespace nvt::assets
