// The table compiled into the executable from web/. Which files web/ holds is not assumed:
// every check is made over the keys the table itself lists.
#include "fixture.h"

#include "assets/content_type.h"
#include "bundle.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <set>

namespace nvt::assets::testing {
namespace {

// An empty suffix always matches.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

TEST(BuiltinTable, EveryEntryDecodesAndIsServedUnderItsKey) {
  const AssetTable& table = builtin_table();
  ASSERT_FALSE(table.assets().empty());
  for (const StoredAsset& asset : table.assets()) {
    SCOPED_TRACE(asset.key);
    // Every key starts with "/" and uses only forward slashes.
    EXPECT_TRUE(asset.key.starts_with("/"));
    EXPECT_EQ(asset.key.find('\\'), std::string_view::npos);
    std::optional<std::string> bytes = table.lookup(asset.key);
    ASSERT_TRUE(bytes.has_value());
    // Each key is requested as a URL with the key appended, so no fallback can stand in for it.
    auto result = answer(std::string("nvt://app") + std::string(asset.key), "nvt://app");
    ASSERT_TRUE(std::holds_alternative<Answer>(result));
    const Answer& served = std::get<Answer>(result);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, *bytes);
    // Each file's type follows from its own name here; the entry fallback is not involved.
    std::string_view by_name = extension_content_type(asset.key);
    // "application/octet-stream" means the name alone gives no type, so sniffing decides and the
    // served type is not checked.
    if (by_name != "application/octet-stream") {
      EXPECT_EQ(served.content_type, by_name);
    }
    // A policy header is sent exactly when the served type is HTML.
    EXPECT_EQ(!header(served, "Content-Security-Policy").empty(), served.content_type == "text/html");
  }
}

TEST(BuiltinTable, PolicyHasOneHashPerTopLevelScriptMatchingTheServedBytes) {
  const AssetTable& table = builtin_table();
  if (!table.contains("/index.html")) GTEST_SKIP() << "web/ has no entry document yet";

  std::multiset<std::string> expected;
  // Top-level means no "/" after the leading one; the multiset keeps duplicate hashes, so two
  // identical scripts must give two entries.
  for (const StoredAsset& asset : table.assets())
    if (ends_with(asset.key, ".js") && asset.key.find('/', 1) == std::string_view::npos)
      expected.insert(sha256_source(*table.lookup(asset.key)));
  Answer index = std::get<Answer>(answer("nvt://app/", "nvt://app"));
  for (const std::string& script : assetgen::inline_scripts(index.body)) expected.insert(sha256_source(script));

  auto policy = parse_policy(header(index, "Content-Security-Policy"));
  std::vector<std::string> sources = policy["script-src"];
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.front(), "'self'");
  // Everything after 'self' must be a hash, and the count must match what was expected.
  std::multiset<std::string> hashes(sources.begin() + 1, sources.end());
  EXPECT_EQ(hashes, expected);
  // This pins the count to the three scripts named, so adding a top-level script to web/ means
  // changing this line.
  EXPECT_EQ(hashes.size(), 3u) << "app.js, api.js and demo.js";
  EXPECT_EQ(policy["img-src"], (std::vector<std::string>{"'self'", "data:", "blob:"}));
}

#ifdef NVT_NODE
// The development server and the browser tests serve the page under the policy that
// tools/content-policy.mjs computes; it must be the very text the host sends.
TEST(BuiltinTable, DevelopmentServerSendsTheSamePolicy) {
  const AssetTable& table = builtin_table();
  if (!table.contains("/index.html")) GTEST_SKIP() << "web/ has no entry document yet";
  std::string command = std::string(NVT_NODE) + " " + NVT_CONTENT_POLICY_TOOL;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char chunk[512];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) printed.append(chunk, n);
  // A non-zero status means the tool failed, and its output is not compared.
  ASSERT_EQ(pclose(pipe), 0);
  while (!printed.empty() && printed.back() == '\n') printed.pop_back();
  Answer index = std::get<Answer>(answer("nvt://app/index.html", "nvt://app"));
  EXPECT_EQ(printed, header(index, "Content-Security-Policy"));
}
#endif

TEST(BuiltinTable, RootAnswersTheEntryDocument) {
  const AssetTable& table = builtin_table();
  if (!table.contains("/index.html")) GTEST_SKIP() << "web/ has no entry document yet";
  std::string entry = *table.lookup("/index.html");
  for (std::string_view url :
       {"nvt://app", "nvt://app/", "nvt://app/index.html", "nvt://app/no-such-page", "nvt://app/INDEX.HTML"}) {
    SCOPED_TRACE(url);
    Answer served = std::get<Answer>(answer(url, "nvt://app"));
    EXPECT_EQ(served.body, entry);
    EXPECT_EQ(served.content_type, "text/html");
    EXPECT_FALSE(header(served, "Content-Security-Policy").empty());
  }
}

}  // namespace
}  // namespace nvt::assets::testing
