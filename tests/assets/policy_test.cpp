/*
 * Checks the exact text of the configured content policy and how document_policy adds per-document
 * script hashes. The hashes must go into script-src after 'self' and in the given order, and every
 * other directive must stay as configured.
 */
#include "assets/policy.h"

#include "fixture.h"

#include <gtest/gtest.h>

namespace nvt::assets::testing {
namespace {

constexpr std::string_view kConfigured =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self'; connect-src 'self'";

TEST(Policy, ConfiguredText) { EXPECT_EQ(policy_text(configured_policy()), kConfigured); }

TEST(Policy, HashesGoToScriptSrcInOrderAndNowhereElse) {
  const std::vector<std::string_view> hashes{"'sha256-AAAA'", "'sha256-BBBB'", "'sha256-CCCC'"};
  std::string text = document_policy(hashes);
  auto directives = parse_policy(text);
  EXPECT_EQ(directives["script-src"],
            (std::vector<std::string>{"'self'", "'sha256-AAAA'", "'sha256-BBBB'", "'sha256-CCCC'"}));
  // Each configured directive other than script-src must come back unchanged. The size check then
  // rules out any added directive.
  auto configured = parse_policy(kConfigured);
  for (const auto& [name, sources] : configured) {
    if (name != "script-src") {
      EXPECT_EQ(directives[name], sources) << name;
    }
  }
  EXPECT_EQ(directives.size(), configured.size());
  EXPECT_EQ(document_policy({}), kConfigured);
  // Level 3 syntax: single spaces inside a directive, "; " between directives.
  EXPECT_EQ(text.find("  "), std::string::npos);
  // Doubled separators would mean an empty directive or a join that went wrong.
  EXPECT_EQ(text.find(";;"), std::string::npos);
}

}  // namespace
}  // namespace nvt::assets::testing
