/*
 * Tests how `content_type_for` picks a type from a name and content. A .svg name always gives SVG,
 * a recognised signature comes next, and the extension decides last, with application/octet-stream
 * when neither helps. `sniff_content_type` returns an empty string when no full signature is
 * present.
 */
#include "assets/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace nvt::assets {
namespace {

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kWoff2("wOF2\0\1\0\0", 8);

TEST(ContentType, SvgByExtensionOtherwiseSignatureThenExtension) {
  // Leading whitespace, comments and upper-case tags still sniff as HTML, while "<abbr>" and "<p"
  // do not open a document. For "/dir.d/file" only the last path segment counts, so it has no
  // extension.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      // name, content, type
      {"/index.html", "<!DOCTYPE html>\n<html lang=en>", "text/html"},
      {"/app.js", "import { api } from './api.js';", "text/javascript"},
      {"/app.css", ":root { color: #000 }", "text/css"},
      {"/fonts/Inter.woff2", kWoff2, "application/font-woff"},
      {"/fonts/OFL-Inter.txt", "Copyright (c) 2016 The Inter Project Authors.", "text/plain"},
      {"/img/icon.png", kPng, "image/png"},
      {"/img/norvane-logo-icon-white.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      // An SVG is never taken for HTML, whatever its first bytes.
      {"/img/odd.svg", "<!DOCTYPE html><html>", "image/svg+xml"},
      // The signature wins over the name...
      {"/index.html", kPng, "image/png"},
      {"/notes.txt", "  \n<html>", "text/html"},
      {"/bare", "<!-- note -->", "text/html"},
      {"/upper", "<HTML><BODY>", "text/html"},
      // ...and the name decides when the content has no signature.
      {"/page.html", "just words", "text/html"},
      {"/Upper.CSS", "a{}", "text/css"},
      {"/x.txt", "<abbr>not a document opening</abbr>", "text/plain"},
      {"/x.txt", "<p", "text/plain"},
      {"/blob", "\x01\x02\x03", "application/octet-stream"},
      {"/dir.d/file", "text", "application/octet-stream"},
  };
  for (const auto& [name, content, type] : cases)
    EXPECT_EQ(content_type_for(name, content), type) << name << " / " << content;
}

TEST(ContentType, SignatureNeedsTheWholeMagic) {
  // A signature cut short by even one byte gives no type.
  EXPECT_EQ(sniff_content_type(kPng.substr(0, 7)), "");
  EXPECT_EQ(sniff_content_type("wOF"), "");
  EXPECT_EQ(sniff_content_type(""), "");
  // A tag name must be complete: "<a " followed by attributes counts, while "<ab" at the end of
  // the input does not.
  EXPECT_EQ(sniff_content_type("<a href=x>"), "text/html");
  EXPECT_EQ(sniff_content_type("<ab"), "");
}

}  // namespace
}  // namespace nvt::assets
