/*
 * Tests the bundle generator: `hash_source` formatting, `inline_scripts` extraction from HTML, and
 * `build_bundle` over a temporary folder. The bundle test checks key order, that each stored file
 * is compressed and decompresses back to its bytes, and which hash lists are kept.
 */
#include "bundle.h"

#include "assets/asset_table.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace nvt::assetgen {
namespace {

using nvt::assets::testing::sha256_source;
using nvt::assets::testing::TempDir;

TEST(AssetGen, HashSourceIsBase64Sha256InQuotes) {
  // FIPS 180-4 example: SHA-256("abc").
  EXPECT_EQ(hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // Four bytes including a NUL; hash_source must agree with the fixture's own hash, so it is not
  // cut short at the first zero byte.
  std::string binary("\0\xff\n\r", 4);
  EXPECT_EQ(hash_source(binary), sha256_source(binary));
}

TEST(AssetGen, InlineScripts) {
  using List = std::vector<std::string>;
  // A script with src yields nothing even when it has a body. Tags match in any case, and srcset
  // or data-src do not count as src. Quoted attribute values may hold ">", and CR and CRLF become
  // LF. Only a real "</script" closes a script. Comments, textarea and style hide what they
  // contain, an unterminated script runs to the end, and "<!-->" is a whole, empty comment.
  const std::vector<std::pair<std::string, List>> cases{
      {"<script>a()</script>", {"a()"}},
      {"<script src=\"app.js\"></script>", {}},
      {"<script type=module src=app.js>ignored()</script>", {}},
      {"<script></script>", {}},
      {"<SCRIPT>b()</SCRIPT >", {"b()"}},
      {"<script srcset=x data-src=y>c()</script>", {"c()"}},
      {"<script data-x=\"a>b\" data-y='c>d'>d()</script>", {"d()"}},
      {"<script>e()\r\nf()\rg()</script>", {"e()\nf()\ng()"}},
      {"<script>var s = '</div>' + '</scriptx>';</script>", {"var s = '</div>' + '</scriptx>';"}},
      {"<!-- <script>hidden()</script> -->", {}},
      {"<textarea><script>shown_as_text()</script></textarea>", {}},
      {"<style>/* <script>x()</script> */</style><script>y()</script>", {"y()"}},
      {"<scripts>z()</scripts>", {}},
      {"<p>one</p><script>1</script><div><script type=importmap>{}</script></div>", {"1", "{}"}},
      {"<script>unterminated()", {"unterminated()"}},
      {"<div title=\"<script>in_attribute()</script>\">x</div><script>real()</script>", {"real()"}},
      {"<!--><script>after_empty_comment()</script><!-- x -->", {"after_empty_comment()"}},
      {"<!DOCTYPE html><p>1 < 2</p></p ><script>s()</script>", {"s()"}},
  };
  for (const auto& [html, scripts] : cases) EXPECT_EQ(inline_scripts(html), scripts) << html;
}

TEST(AssetGen, BundleKeysCompressionAndHashes) {
  TempDir dir;
  // A fixed seed gives the same 5000 noise bytes on every run.
  std::mt19937 random(7);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<std::pair<std::string, std::string>> files{
      {"index.html", "<!doctype html><script type=module src=app.js></script>"},
      {"about.html", "<!doctype html><script>one()</script><script>two()</script>"},
      {"demo.js", "export const d = 1;"},
      {"app.js", "import './api.js';"},
      {"api.js", "export const api = {};"},
      {"extra.js", "// not imported"},
      {"lib/part.js", "export const p = 2;"},
      {"fonts/Inter.woff2", "wOF2" + noise},
      {"img/Logo.SVG", "<svg/>"},
      {"empty.txt", ""},
  };
  for (const auto& [name, content] : files) dir.write(name, content);
  // Dotfiles and files in dot folders are left out of the bundle.
  dir.write(".hidden", "left out");
  dir.write(".git/config", "left out");

  Bundle bundle = build_bundle(dir.path());
  std::vector<std::string> keys;
  for (const auto& file : bundle.files) keys.push_back(file.key);
  // Keys come out in byte order with their case kept, for example "/img/Logo.SVG" after "/fonts/…"
  // and before "/index.html".
  EXPECT_EQ(keys, (std::vector<std::string>{"/about.html", "/api.js", "/app.js", "/demo.js", "/empty.txt", "/extra.js",
                                            "/fonts/Inter.woff2", "/img/Logo.SVG", "/index.html", "/lib/part.js"}));

  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    auto it = std::find_if(bundle.files.begin(), bundle.files.end(),
                           [&](const BundledFile& f) { return f.key == "/" + name; });
    ASSERT_NE(it, bundle.files.end());
    EXPECT_EQ(it->original_size, content.size());
    EXPECT_FALSE(it->compressed.empty());  // every file is stored compressed, even an empty one
    EXPECT_EQ(assets::decompress(it->compressed), content);
  }

  // Only top-level .js files are hashed, so lib/part.js is absent; the order is app, api, demo,
  // extra.
  EXPECT_EQ(bundle.script_hashes,
            (std::vector<std::string>{sha256_source("import './api.js';"), sha256_source("export const api = {};"),
                                      sha256_source("export const d = 1;"), sha256_source("// not imported")}));
  // Each .html file gets an entry, empty when it has no inline script: index's only script has
  // src.
  EXPECT_EQ(bundle.document_hashes.size(), 2u);
  EXPECT_TRUE(bundle.document_hashes.at("/index.html").empty());
  EXPECT_EQ(bundle.document_hashes.at("/about.html"),
            (std::vector<std::string>{sha256_source("one()"), sha256_source("two()")}));
}

TEST(AssetGen, MissingDirectoryIsAnError) {
  TempDir dir;
  // A missing source folder is reported as std::runtime_error rather than as an empty bundle.
  EXPECT_THROW(build_bundle(dir.path() / "absent"), std::runtime_error);
}

}  // namespace
}  // namespace nvt::assetgen
