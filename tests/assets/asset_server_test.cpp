/*
 * Tests `answer`, `must_answer` and `requested_name` over fixture tables, covering how a URL
 * becomes a key, the fallbacks when no key matches, content types, response headers and the
 * content security policy. Most tests share one table from `site()`, built once from ordinary
 * files plus stored entries that cannot be decoded. A few build their own small `FixtureTable` to
 * cover a different content sniff or a missing entry document.
 */
#include "fixture.h"

#include "assets/policy.h"
#include "bundle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nvt::assets::testing {
namespace {

// The entry document names app.css and app.js only by reference and has no inline script, so its
// script-src holds only the file hashes.
const std::string kIndex =
    "<!doctype html>\n<html><head><link rel=stylesheet href=app.css>"
    "<script type=module src=app.js></script></head><body></body></html>\n";
// Its one inline script adds a hash that must come after the file hashes in this document's
// policy.
const std::string kGuide = "<!doctype html><title>Guide</title><script>document.title += '!';</script>";
const std::string kDocs = "<!doctype html><p>docs</p>";
const std::string kCss = ":root { --ink: #111; }\n";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"/>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kWoff2 = std::string("wOF2\0\1\0\0", 8) + std::string(40, '\x7f');

// "page.html" is here so that the broken "/page" entry has a working fallback to land on.
Files site_files() {
  return {{"index.html", kIndex},
          {"guide.html", kGuide},
          {"docs/index.html", kDocs},
          {"app.js", "import './api.js';\n"},
          {"api.js", "export const api = {};\n"},
          {"demo.js", "export function demoFetch() {}\n"},
          {"app.css", kCss},
          {"fonts/Inter.woff2", kWoff2},
          {"fonts/OFL-Inter.txt", "Copyright 2020 The Inter Project Authors\n"},
          {"img/icon.png", kPng},
          {"img/logo-white.svg", kSvg},
          {"page.html", "<!doctype html><p>page</p>"}};
}

// Stored streams that cannot be decoded: garbage, a valid stream cut short, and a valid
// stream followed by stray bytes.
Files broken_entries() {
  // `whole` is a valid compressed stream; cutting it in half or appending bytes makes it
  // undecodable while the key still exists.
  std::string whole = assetgen::compress("body { color: red }\n" + std::string(300, 'x'));
  return {{"broken.css", "\xff\xfe not brotli at all"},
          {"cut.css", whole.substr(0, whole.size() / 2)},
          {"trailing.css", whole + "\x01\x02"},
          {"page", "\x13\x37 also broken"}};
}

const FixtureTable& site() {
  // A function-local static is built on first use and shared by every test that calls `site()`, so
  // no test may change it.
  static const FixtureTable table(site_files(), broken_entries());
  return table;
}

// The shared check for a fallback answer: the entry document, served as HTML, with a policy
// header.
void expect_entry_document(const Answer& answer) {
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kIndex);
  EXPECT_EQ(answer.content_type, "text/html");
  EXPECT_EQ(header(answer, "Content-Type"), "text/html");
  EXPECT_FALSE(header(answer, "Content-Security-Policy").empty());
}

TEST(AssetServer, EntryDocumentForRootByNameAndUnknownPaths) {
  // Besides the root forms, these cover paths that differ from a key only in case (lookup is
  // case-sensitive), a folder without an index, and "img//", where dropping a single "/" still
  // leaves no key.
  for (std::string_view url :
       {"nvt://app", "nvt://app/", "nvt://app/index.html", "nvt://app/index", "nvt://app/no/such/file.js",
        "nvt://app/#/jobs", "nvt://app/?x=1", "nvt://app/missing.svg", "nvt://app/App.css", "nvt://app/APP.JS",
        "nvt://app/fonts/", "nvt://app/fonts", "nvt://app/img//"}) {
    SCOPED_TRACE(url);
    expect_entry_document(must_answer(site().table(), url));
  }
}

TEST(AssetServer, ServesEachFileByKey) {
  for (const auto& [name, content] : site_files()) {
    SCOPED_TRACE(name);
    // Each file is found under "/" followed by its name.
    Answer answer = must_answer(site().table(), "nvt://app/" + name);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, content);
  }
}

TEST(AssetServer, QueryAndFragmentAreIgnored) {
  // The query or fragment starts at whichever of "?" or "#" comes first, and a "/" inside it is
  // not taken as a trailing slash.
  for (std::string_view url : {"nvt://app/app.css?v=3#top", "nvt://app/app.css#x?y", "nvt://app/app.css?a/b/"}) {
    SCOPED_TRACE(url);
    Answer answer = must_answer(site().table(), url);
    EXPECT_EQ(answer.body, kCss);
    EXPECT_EQ(answer.content_type, "text/css");
  }
}

TEST(AssetServer, TrailingSlashAndPercentDecoding) {
  EXPECT_EQ(must_answer(site().table(), "nvt://app/app.css/").body, kCss);
  // "%61" decodes to "a", and a decoded "%2F" acts as a real separator, reaching the file in img/.
  EXPECT_EQ(must_answer(site().table(), "nvt://app/%61pp.css").body, kCss);
  EXPECT_EQ(must_answer(site().table(), "nvt://app/img%2Flogo-white.svg").body, kSvg);
  // Only one trailing "/" is dropped.
  EXPECT_EQ(must_answer(site().table(), "nvt://app/app.css//").body, kIndex);
}

// With no exact key, "guide" is found as "/guide.html", and "docs" (with or without a trailing
// "/") as "/docs/index.html".
TEST(AssetServer, FallsBackToHtmlThenDirectoryIndex) {
  EXPECT_EQ(must_answer(site().table(), "nvt://app/guide").body, kGuide);
  EXPECT_EQ(must_answer(site().table(), "nvt://app/docs").body, kDocs);
  EXPECT_EQ(must_answer(site().table(), "nvt://app/docs/").body, kDocs);
}

// `contains` sees the key but `lookup` gives nothing, and the server then treats the key as
// missing and moves on to its next fallback.
TEST(AssetServer, UndecodableStreamCountsAsAbsent) {
  const AssetTable& table = site().table();
  for (std::string_view key : {"/broken.css", "/cut.css", "/trailing.css", "/page"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(table.contains(key));
    EXPECT_FALSE(table.lookup(key).has_value());
  }
  expect_entry_document(must_answer(table, "nvt://app/broken.css"));
  expect_entry_document(must_answer(table, "nvt://app/cut.css"));
  expect_entry_document(must_answer(table, "nvt://app/trailing.css"));
  // "/page" is there but broken, so the next fallback, "/page.html", answers.
  EXPECT_EQ(must_answer(table, "nvt://app/page").body, "<!doctype html><p>page</p>");
}

// The header list is checked in order: HTML gets a third header, the policy, after type and
// origin.
TEST(AssetServer, HeadersAreExactlyTypeOriginAndPolicyForHtml) {
  Answer html = must_answer(site().table(), "nvt://app/");
  std::vector<std::string> names;
  for (const auto& [name, value] : html.headers) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Content-Type", "Access-Control-Allow-Origin", "Content-Security-Policy"}));
  EXPECT_EQ(header(html, "Access-Control-Allow-Origin"), "nvt://app");

  for (std::string_view url : {"nvt://app/app.js", "nvt://app/img/logo-white.svg", "nvt://app/img/icon.png"}) {
    SCOPED_TRACE(url);
    Answer other = must_answer(site().table(), url);
    ASSERT_EQ(other.headers.size(), 2u);
    EXPECT_EQ(other.headers[0], (std::pair<std::string, std::string>{"Content-Type", other.content_type}));
    EXPECT_EQ(other.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "nvt://app"}));
  }
  auto result = answer(site().table(), "nvt://app/app.js", "nvt://elsewhere");
  EXPECT_EQ(header(std::get<Answer>(result), "Access-Control-Allow-Origin"), "nvt://elsewhere");
}

// Types follow each served file; "/unknown.png" has no key, so the entry document answers and the
// type is text/html.
TEST(AssetServer, ContentTypeOfEachKind) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"nvt://app/index.html", "text/html"},
      {"nvt://app/app.js", "text/javascript"},
      {"nvt://app/api.js", "text/javascript"},
      {"nvt://app/app.css", "text/css"},
      {"nvt://app/fonts/Inter.woff2", "application/font-woff"},
      {"nvt://app/fonts/OFL-Inter.txt", "text/plain"},
      {"nvt://app/img/icon.png", "image/png"},
      {"nvt://app/img/logo-white.svg", "image/svg+xml"},
      {"nvt://app/unknown.png", "text/html"},  // answered by the entry document
  };
  for (const auto& [url, type] : cases) {
    SCOPED_TRACE(url);
    Answer answer = must_answer(site().table(), url);
    EXPECT_EQ(answer.content_type, type);
    EXPECT_EQ(header(answer, "Content-Type"), type);
  }
}

// The script-src of every HTML answer starts with 'self', then the hashes of app.js, api.js and
// demo.js in that order (demo.js is included though nothing imports it), then the document's own
// inline script hashes.
TEST(AssetServer, PolicyCarriesEveryScriptHashThenTheDocumentsOwn) {
  auto served = [](std::string_view path) { return must_answer(site().table(), path).body; };
  const std::vector<std::string> scripts{sha256_source(served("/app.js")), sha256_source(served("/api.js")),
                                         sha256_source(served("/demo.js"))};

  auto index = parse_policy(header(must_answer(site().table(), "/"), "Content-Security-Policy"));
  std::vector<std::string> expected{"'self'"};
  expected.insert(expected.end(), scripts.begin(), scripts.end());
  EXPECT_EQ(index["script-src"], expected);
  EXPECT_EQ(index["img-src"], (std::vector<std::string>{"'self'", "data:", "blob:"}));

  auto guide = parse_policy(header(must_answer(site().table(), "/guide.html"), "Content-Security-Policy"));
  // guide's list is index's list plus the hash of its own inline script.
  expected.push_back(sha256_source("document.title += '!';"));
  EXPECT_EQ(guide["script-src"], expected);
}

// The content sniffs as HTML, so a .txt name still gets text/html and a policy.
TEST(AssetServer, HtmlUnderAnotherNameStillGetsThePolicy) {
  FixtureTable table({{"index.html", kIndex}, {"notes.txt", "<!DOCTYPE html><script>alert(1)</script>"}});
  Answer answer = must_answer(table.table(), "nvt://app/notes.txt");
  EXPECT_EQ(answer.content_type, "text/html");
  EXPECT_FALSE(header(answer, "Content-Security-Policy").empty());
}

TEST(AssetServer, MissingEntryDocumentIsAnError) {
  // The entry document's stored stream is undecodable, so a request that would fall back to it
  // fails instead.
  FixtureTable table({{"app.css", kCss}, {"docs/index.html", kDocs}}, {{"index.html", "\xff broken"}});
  // The error names the requested name after query, fragment and trailing "/" are dropped and
  // escapes are decoded: "%41pp.css" becomes "App.css", which matches no key.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"nvt://app/", "asset not found: index.html"},
      {"nvt://app/nothing/here/?q#f", "asset not found: nothing/here"},
      {"nvt://app/%41pp.css", "asset not found: App.css"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(url);
    auto result = answer(table.table(), url, "nvt://app");
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), error);
  }
  // What does exist is still served.
  EXPECT_EQ(must_answer(table.table(), "nvt://app/app.css").body, kCss);
  // Folder-index fallback does not need the entry document.
  EXPECT_EQ(must_answer(table.table(), "nvt://app/docs").body, kDocs);
}

TEST(AssetServer, RequestedName) {
  // An empty name becomes "index.html", a malformed escape ("100%", "%zz", "a%2") is kept as
  // written, and a bare path or a scheme with a single slash yields the same name as the full URL.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"nvt://app", "index.html"},   {"nvt://app/", "index.html"},       {"nvt://app/?a=b", "index.html"},
      {"nvt://app/fonts/", "fonts"}, {"nvt://app/a%20b.txt", "a b.txt"}, {"nvt://app/100%", "100%"},
      {"nvt://app/%zz", "%zz"},      {"nvt://app/a%2", "a%2"},           {"/app.css", "app.css"},
      {"nvt:/app.css", "app.css"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(requested_name(url), name) << url;
}

}  // namespace
}  // namespace nvt::assets::testing
