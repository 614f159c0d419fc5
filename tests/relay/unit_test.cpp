// Pure pieces of the relay, as tables of cases, and the local refusals of the commands.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "relay/base64.h"
#include "relay/headers.h"
#include "relay/media_type.h"
#include "relay/multipart.h"
#include "relay/outcome.h"
#include "relay/path_rule.h"
#include "relay/redirect.h"
#include "relay/utf8.h"

using namespace std::string_literals;
using namespace nvt;
using namespace nvt::relay;

// Each row pins whether path_allowed accepts a path. Accepted paths start with exactly "/api/"
// (case matters) and may carry "%" escapes and the listed punctuation in the query only. Any of
// these is refused, in the path or the query: a "%" escape before the "?", "..", "//", "@", "\\",
// whitespace, bytes at or above 0x7f, CR/LF and NUL.
TEST(PathRule, Table) {
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {"/api/", true},
      {"/api/tickets/42", true},
      {"/api/customers?search=John%20Doe&size=20", true},
      {"/api/x?q=%", true},
      {"/api/x?a=!$&'()*+,;=:~_-.", true},
      {"/api", false},
      {"", false},
      {"/ap/x", false},
      {"api/x", false},
      {"/API/x", false},
      {"/apix/", false},
      {"/api/a%20b", false},
      {"/api/a%2e%2e/x?q=1", false},
      {"/api/a/../b", false},
      {"/api/..", false},
      {"/api/c?search=a..b", false},
      {"/api/a//b", false},
      {"//api/a", false},
      {"/api/a?next=https://x", false},
      {"/api/a b", false},
      {"/api/a\tb", false},
      {"/api/a?q=x y", false},
      {"/api/caf\xC3\xA9", false},
      {"/api/a?q=\xC3\xA9", false},
      {"/api/a@b", false},
      {"/api/a?u=me@x", false},
      {"/api/a\\b", false},
      {"/api/a\x7f", false},
      {"/api/a\r\nHost: x", false},
      {"/api/a\0b"s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_allowed(c.path), c.allowed) << c.path;
    // request_url must refuse exactly the paths path_allowed refuses. When it accepts, the result
    // is the origin joined to the path byte for byte, so "%20" in a query is not re-encoded.
    const auto url = request_url("https://svc.test", c.path);
    EXPECT_EQ(url.has_value(), c.allowed) << c.path;
    if (url) {
      EXPECT_EQ(*url, "https://svc.test" + c.path);
    }
  }
}

// Only Accept, Authorization, Content-Type and X-Tenant-Code survive, matched without regard to
// case. The caller's spelling and order are kept; Host, Cookie, Origin, User-Agent and the rest
// are dropped.
TEST(HeaderFilter, KeepsTheServiceHeadersWhateverTheirCase) {
  const HeaderList page = {
      {"ACCEPT", "application/json"},
      {"authorization", "Bearer t"},
      {"Content-Type", "application/json"},
      {"x-Tenant-CODE", "ACME"},
      {"User-Agent", "evil"},
      {"Cookie", "a=b"},
      {"Origin", "https://x"},
      {"X-Custom", "1"},
      {"Accept-Encoding", "gzip"},
      {"Host", "elsewhere"},
  };
  const HeaderList request = {
      {"ACCEPT", "application/json"},
      {"authorization", "Bearer t"},
      {"Content-Type", "application/json"},
      {"x-Tenant-CODE", "ACME"},
  };
  EXPECT_EQ(forwarded_headers(page, HeaderSet::Request), request);
  const HeaderList upload = {{"ACCEPT", "application/json"}, {"authorization", "Bearer t"}, {"x-Tenant-CODE", "ACME"}};
  // The Upload set is the Request set without Content-Type.
  EXPECT_EQ(forwarded_headers(page, HeaderSet::Upload), upload);
}

// Among names that differ only in case, the first one in the list wins and every later one is
// dropped, whatever its value.
TEST(HeaderFilter, KeepsTheFirstOfNamesThatDifferOnlyInCase) {
  const HeaderList page = {
      {"Authorization", "Bearer first"},  {"x-tenant-code", "ONE"},
      {"authorization", "Bearer second"}, {"Cookie", "a=b"},
      {"AUTHORIZATION", "third"},         {"X-Tenant-Code", "TWO"},
      {"Content-Type", "text/plain"},     {"content-type", "application/json"},
  };
  const HeaderList request = {
      {"Authorization", "Bearer first"}, {"x-tenant-code", "ONE"}, {"Content-Type", "text/plain"}};
  EXPECT_EQ(forwarded_headers(page, HeaderSet::Request), request);
  const HeaderList upload = {{"Authorization", "Bearer first"}, {"x-tenant-code", "ONE"}};
  EXPECT_EQ(forwarded_headers(page, HeaderSet::Upload), upload);
}

// A name must be a non-empty run without space, colon, tab, controls or high bytes. A value may
// hold spaces, tabs and high bytes, and may be empty. It may not hold CR, LF, NUL, DEL or other
// control bytes such as bell.
TEST(HeaderFilter, ValidNamesAndValues) {
  const struct {
    std::string text;
    bool name, value;
  } cases[] = {
      {"Accept", true, true},
      {"X-Tenant-Code", true, true},
      {"", false, true},
      {"Bad Name", false, true},
      {"Bad:Name", false, true},
      {"Bearer abc.def", false, true},
      {"with\ttab", false, true},
      {"line\r\nX-Injected: 1", false, false},
      {"lf\nonly", false, false},
      {"nul\0byte"s, false, false},
      {"del\x7f", false, false},
      {"bell\x07", false, false},
      {"caf\xC3\xA9", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_header_name(c.text), c.name) << c.text;
    EXPECT_EQ(valid_header_value(c.text), c.value) << c.text;
  }
}

// Relative locations resolve against `here`. "other" replaces the last segment, "tickets", giving
// /api/other. "?page=2" keeps the path. "//host" takes https from the origin. The target keeps the
// location's own spelling: the upper-case host is accepted but not lowercased. A non-default port,
// plain http, another or longer host, user info, another scheme and an empty location all give
// nullopt.
TEST(Redirect, FollowedOnlyWithinTheServiceOrigin) {
  const std::string origin = "https://api.example.test";
  const std::string here = "https://api.example.test/api/tickets?page=1";
  const struct {
    std::string location;
    std::optional<std::string> target;
  } cases[] = {
      {"/api/other", "https://api.example.test/api/other"},
      {"other", "https://api.example.test/api/other"},
      {"?page=2", "https://api.example.test/api/tickets?page=2"},
      {"https://api.example.test/api/x", "https://api.example.test/api/x"},
      {"https://API.Example.TEST/api/x", "https://API.Example.TEST/api/x"},
      {"https://api.example.test:443/api/x", "https://api.example.test:443/api/x"},
      {"//api.example.test/api/x", "https://api.example.test/api/x"},
      {"https://api.example.test:8443/api/x", std::nullopt},
      {"http://api.example.test/api/x", std::nullopt},
      {"https://example.test/api/x", std::nullopt},
      {"https://api.example.test.evil.test/api/x", std::nullopt},
      {"//evil.test/api/x", std::nullopt},
      {"https://user:pw@api.example.test/api/x", std::nullopt},
      {"ftp://api.example.test/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin_target(origin, here, c.location), c.target) << c.location;
  // An origin with its port: the port must match, written or not.
  EXPECT_EQ(same_origin_target("https://127.0.0.1:8443", "https://127.0.0.1:8443/api/a", "/api/b"),
            "https://127.0.0.1:8443/api/b");
  EXPECT_EQ(same_origin_target("https://127.0.0.1:8443", "https://127.0.0.1:8443/api/a", "https://127.0.0.1/api/b"),
            std::nullopt);
}

// 307 and 308 always keep the method and body, and 303 never does, even for GET. 301 and 302 drop
// them only for POST; PUT and DELETE keep them.
TEST(Redirect, MethodAndBodyAfterEachStatus) {
  const struct {
    long status;
    std::string method;
    bool kept;
  } cases[] = {
      {301, "POST", false}, {302, "POST", false},  {303, "POST", false},  {307, "POST", true}, {308, "POST", true},
      {301, "PUT", true},   {302, "DELETE", true}, {303, "PATCH", false}, {303, "GET", false}, {307, "GET", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keeps_method_and_body(c.status, c.method), c.kept) << c.status << c.method;
}

// Each maximal ill-formed subpart becomes one R. "\xE2\x82" is a valid but truncated prefix, so
// both bytes become a single R. In "\xE0\x80\xAF" the second byte is outside the range E0 allows,
// so no prefix forms and each of the three bytes becomes its own R.
TEST(Utf8, ReplacesMaximalSubparts) {
  // R is the three-byte sequence that each bad run turns into; well-formed text, a byte-order mark
  // and NUL pass through unchanged.
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"{\"a\":1}", "{\"a\":1}"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},  // a byte-order mark stays
      {"a\0b"s, "a\0b"s},
      {"\x80", R},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC0\xAF", R + R},  // C0 never starts a sequence
      {"\xC2", R},          // cut short at the end
      {"\xE2\x82", R},      // one replacement for the valid prefix
      {"\xE2\x82"
       "A",
       R + "A"},
      {"\xF0\x9F\x98"
       "A",
       R + "A"},
      {"\xE0\x80\xAF", R + R + R},          // overlong: the second byte is out of range
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xF5\x80", R + R},
      {"\xC2\xC2\xA9", R + "\xC2\xA9"},
      // The example of the Unicode standard (Table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

// Decoding is strict. The length must be a multiple of four, with padding only at the end. There
// may be no white space and no URL-safe letters, and the unused bits of the last group must be
// zero, so "Zh==" fails. Example: "Zm9vYg==" is 8 characters, 6 bytes less 2 for padding, giving
// the 4 bytes "foob".
TEST(Base64, StrictDecoding) {
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAA=", "\0\0"s},
      {"Zg", std::nullopt},  // padding missing
      {"Zm8", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},  // excess padding
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zh==", std::nullopt},  // unused bits set
      {"Zm9=", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"=Zg=", std::nullopt},
      {"Z=g=", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm9v\r\nYg==", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"-_-_", std::nullopt},  // URL-safe alphabet
      {"Zm9\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64(c.in), c.out) << c.in;
    // base64_decoded_size must agree with decode_base64 on every row: the decoded length where
    // decoding succeeds, nullopt where it fails.
    EXPECT_EQ(base64_decoded_size(c.in), c.out ? std::optional<size_t>(c.out->size()) : std::nullopt) << c.in;
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string bytes;
  // Because 7 is odd, i*7+3 modulo 256 visits all 256 byte values in each run of 256, so the 769
  // bytes hold every value three times plus one.
  for (int i = 0; i < 256 * 3 + 1; ++i) bytes += static_cast<char>(i * 7 + 3);
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Lengths 0, 97, ..., 679 give eight cases whose remainders modulo 3 are 0,1,2,0,1,2,0,1,
  // covering no padding, "==" and "=".
  for (size_t len = 0; len <= bytes.size(); len += 97) {
    std::string text;
    for (size_t i = 0; i < len; i += 3) {
      const auto b = [&](size_t k) { return k < len ? static_cast<unsigned char>(bytes[k]) : 0u; };
      // b() gives 0 past the end, so the last group's spare bits are zero, which the strict
      // decoder requires.
      const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
      text += alphabet[(v >> 18) & 63];
      text += alphabet[(v >> 12) & 63];
      // For len 97 the last group starts at i 96, so only two alphabet characters are written,
      // followed by "==".
      text += i + 1 < len ? alphabet[(v >> 6) & 63] : '=';
      text += i + 2 < len ? alphabet[v & 63] : '=';
    }
    EXPECT_EQ(decode_base64(text), bytes.substr(0, len)) << len;
  }
}

// Parameters follow ";" with optional spaces around the ";". Empty parameters ("a/b;", ";;") are
// tolerated, but each real parameter needs a name and a non-empty value. Quoted values may use
// backslash escapes but never CR or LF, escaped or not. Leading or trailing spaces, extra slashes,
// "@" and high bytes are refused.
TEST(MediaType, Table) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"image/jpeg", true},
      {"image/svg+xml", true},
      {"application/vnd.api+json", true},
      {"text/plain;charset=utf-8", true},
      {"text/plain; charset=\"utf-8\"", true},
      {"text/plain ; a=b ;c=\"x\\\"y\"", true},
      {"a/b;", true},
      {"a/b;;c=d", true},
      {"jpeg", false},
      {"", false},
      {"image/", false},
      {"/jpeg", false},
      {"image//jpeg", false},
      {"a/b/c", false},
      {"image/jp eg", false},
      {" image/jpeg", false},
      {"image/jpeg ", false},
      {"image/jpeg;charset", false},
      {"image/jpeg;=x", false},
      {"image/jpeg;x=", false},
      {"image/jpeg;x=\"open", false},
      {"image/jpeg\r\nX-Injected: 1", false},
      {"image/jpeg;x=\"a\r\nb\"", false},
      {"image/jpeg;x=\"a\\\r\"", false},
      {"im@ge/jpeg", false},
      {"image/jp\xC3\xA9g", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_media_type(c.text), c.valid) << c.text;
}

// In file names, quotes, CR, LF, tab, bell and DEL are percent-encoded, while "\\", "%" and high
// bytes stay literal. Field names of plain token characters are quoted as-is; any other field,
// even an empty-safe one with a space, uses the name*=utf-8'' form with every other byte escaped.
TEST(Multipart, LayoutByteForByte) {
  // The file holds NUL, CRLF and a "--B" boundary-like run to show its bytes are copied between
  // head and tail untouched.
  const std::string file = "\xFF\xD8\0\r\n--B\r\n"s;
  const struct {
    std::string field, file_name, media_type, disposition;
  } cases[] = {
      {"file", "photo.jpg", "image/jpeg", "name=\"file\"; filename=\"photo.jpg\""},
      {"file", "", "image/png", "name=\"file\"; filename=\"\""},
      {"file", "say \"hi\".jpg", "image/jpeg", "name=\"file\"; filename=\"say %22hi%22.jpg\""},
      {"file", "C:\\photos\\a.jpg", "image/jpeg", "name=\"file\"; filename=\"C:\\photos\\a.jpg\""},
      {"file", "a\\", "image/jpeg", "name=\"file\"; filename=\"a\\\""},
      {"file", "a\r\nContent-Type: text/html", "image/jpeg",
       "name=\"file\"; filename=\"a%0D%0AContent-Type: text/html\""},
      {"file",
       "tab\tbell\x07"
       "del\x7f.jpg",
       "image/jpeg", "name=\"file\"; filename=\"tab%09bell%07del%7F.jpg\""},
      {"file", "50% off.jpg", "image/jpeg", "name=\"file\"; filename=\"50% off.jpg\""},
      {"file", "caf\xC3\xA9.jpg", "image/jpeg", "name=\"file\"; filename=\"caf\xC3\xA9.jpg\""},
      {"photo_1.x-y~", "p.jpg", "image/jpeg", "name=\"photo_1.x-y~\"; filename=\"p.jpg\""},
      {"", "p.jpg", "image/jpeg", "name=\"\"; filename=\"p.jpg\""},
      {"my field", "p.jpg", "image/jpeg", "name*=utf-8''my%20field; filename=\"p.jpg\""},
      {"f\xC3\xAFle", "p.jpg", "image/jpeg", "name*=utf-8''f%C3%AFle; filename=\"p.jpg\""},
      {"a\"b;c=d", "p.jpg", "image/jpeg", "name*=utf-8''a%22b%3Bc%3Dd; filename=\"p.jpg\""},
      {"a\r\nb", "p.jpg", "text/plain; charset=\"x\"", "name*=utf-8''a%0D%0Ab; filename=\"p.jpg\""},
  };
  for (const auto& c : cases) {
    // head carries the opening boundary line, the two part headers and the blank line; tail
    // carries CRLF and the closing "--Bnd-42--" line. The media type is written as given.
    const auto frame = multipart_frame("Bnd-42", c.field, c.file_name, c.media_type);
    const std::string body = frame.head + file + frame.tail;
    const std::string expected = "--Bnd-42\r\nContent-Disposition: form-data; " + c.disposition +
                                 "\r\nContent-Type: " + c.media_type + "\r\n\r\n" + file + "\r\n--Bnd-42--\r\n";
    EXPECT_EQ(body, expected) << c.field << " / " << c.file_name;
    EXPECT_EQ(frame.content_type, "multipart/form-data; boundary=Bnd-42");
  }
  EXPECT_FALSE(field_needs_encoding("file"));
  // Backslash, CR, LF, quote and other control bytes are accepted, since the frame escapes or
  // keeps them as the table shows; any NUL, even alone, is refused.
  EXPECT_TRUE(valid_file_name("a\\b\r\n\"c\x01"));
  EXPECT_FALSE(valid_file_name("a\0b"s));
  EXPECT_FALSE(valid_file_name("\0"s));
}

// Two calls must differ. Each boundary is 27 to 70 characters, drawn only from lowercase letters,
// digits and "-".
TEST(Multipart, BoundariesAreFreshAndWellFormed) {
  const auto a = random_boundary();
  const auto b = random_boundary();
  EXPECT_NE(a, b);
  for (const auto& boundary : {a, b}) {
    EXPECT_GE(boundary.size(), 27u);
    EXPECT_LE(boundary.size(), 70u);  // the limit for a multipart boundary
    EXPECT_EQ(boundary.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << boundary;
  }
}

// Refusals made before anything is sent; the origin points at nothing, so a call that
// slipped through would answer "network" instead.
class LocalRefusals : public testing::Test {
 protected:
  // Short timeouts mean a call that is not refused locally fails fast with "network" or "timeout",
  // which no row expects.
  static relay::Config nowhere() {
    relay::Config config;
    config.origin = "https://127.0.0.1:9";
    config.connect_timeout = std::chrono::milliseconds(300);
    config.total_timeout = std::chrono::milliseconds(300);
    return config;
  }
  // Google Test builds a fresh fixture for each TEST_F, so every test gets its own Commands over
  // this config.
  test::Commands commands{nowhere()};
};

// The path is checked before the method, so ("get", "/api") reports "bad path". Methods match
// case-sensitively; "get", "Post", HEAD, OPTIONS and an empty method are refused.
TEST_F(LocalRefusals, Api) {
  const struct {
    std::string method, path, error;
  } cases[] = {
      {"GET", "/api", "bad path"},     {"get", "/api", "bad path"},  // the path is checked first
      {"get", "/api/x", "bad method"}, {"HEAD", "/api/x", "bad method"}, {"OPTIONS", "/api/x", "bad method"},
      {"", "/api/x", "bad method"},    {"Post", "/api/x", "bad method"}, {"GET", "/api/a b", "bad path"},
  };
  for (const auto& c : cases) {
    const auto answer = commands.call("api", {{"method", c.method}, {"path", c.path}, {"headers", Json::object()}});
    EXPECT_EQ(answer.error, c.error) << c.method << " " << c.path;
  }
}

// The rows fix the order of checks: path, then base64 decoding, then decoded size, then content
// type, then file name. For example, "Zm9v\n" with the bad type "jpeg" reports "bad file", and a
// NUL name with that type reports "bad file type". Empty data decodes to nothing and is not
// refused as "bad file".
TEST_F(LocalRefusals, UploadChecksInOrder) {
  const std::string limit_plus_one(10'485'761, 'x');
  // Base64 of 10,485,761 "x": 3,495,253 full groups and one group of two bytes.
  std::string big;
  // 3,495,253 groups of 3 bytes cover 10,485,759 bytes, giving 13,981,012 characters plus 4 for
  // the final two-byte group.
  big.reserve(limit_plus_one.size() / 3 * 4 + 4);
  for (size_t i = 0; i < limit_plus_one.size() / 3; ++i) big += "eHh4";
  big += "eHg=";
  // ASSERT stops the test if the hand-built text is wrong, so the "file too large" row is never
  // checked against a different input.
  ASSERT_EQ(decode_base64(big), limit_plus_one);
  const struct {
    std::string path, data, content_type, file_name, error;
  } cases[] = {
      {"/api", "not base64", "jpeg", "a.jpg", "bad path"},
      {"/api/x", "Zm9v\n", "jpeg", "a.jpg", "bad file"},
      {"/api/x", "Zm9v", "jpeg", "a\0b"s, "bad file type"},
      {"/api/x", "Zm9vYg", "image/jpeg", "a.jpg", "bad file"},
      {"/api/x", "-_-_", "image/jpeg", "a.jpg", "bad file"},
      {"/api/x", big, "jpeg", "a.jpg", "file too large"},
      {"/api/x", "", "", "a.jpg", "bad file type"},
      {"/api/x", "Zm9v", "image/jpeg", "a\0.jpg"s, "bad file name"},
      {"/api/x", "Zm9v", "image/jpeg", "\0"s, "bad file name"},
  };
  for (const auto& c : cases) {
    const auto answer = commands.call("api_upload", {{"path", c.path},
                                                     {"headers", Json::object()},
                                                     {"field", "file"},
                                                     {"fileName", c.file_name},
                                                     {"contentType", c.content_type},
                                                     {"data", c.data}});
    EXPECT_EQ(answer.error, c.error) << c.path << " " << c.data.substr(0, 10) << " " << c.content_type;
  }
}

// Every refusal is one of the fixed texts, whatever the caller put in its arguments.
TEST_F(LocalRefusals, TextsNeverEchoTheCall) {
  // mark is a text that must never appear in any error, whether it was placed in a header, method,
  // path, body, field or value.
  const std::string mark = "ZQX";
  const std::set<std::string> fixed = {"bad path",      "bad method",    "body too large", "bad file", "file too large",
                                       "bad file type", "bad file name", "network",        "timeout"};
  const Json headers = {{"Authorization", "Bearer " + mark}, {mark, mark}};
  const Json calls[] = {
      {{"method", "GET"}, {"path", "/api/" + mark + "%"}, {"headers", headers}},
      {{"method", mark}, {"path", "/api/x"}, {"headers", headers}},
      {{"method", "POST"}, {"path", "/api/x"}, {"headers", headers}, {"body", std::string(1 << 20, 'a') + mark}},
  };
  for (const auto& args : calls) {
    const auto answer = commands.call("api", args);
    // The set includes "network" and "timeout", so a call that reaches the network still passes;
    // only echoing or an unknown text fails.
    EXPECT_TRUE(fixed.contains(answer.error)) << answer.error;
    EXPECT_EQ(answer.error.find(mark), std::string::npos) << answer.error;
  }
  const Json upload = {{"path", "/api/x"},    {"headers", headers},          {"field", mark},
                       {"fileName", "a.jpg"}, {"contentType", "image/jpeg"}, {"data", "Zm9v"}};
  // Each fault replaces one key of an otherwise valid upload whose field and headers also carry
  // mark.
  const std::pair<const char*, Json> faults[] = {
      {"path", "/api/.." + mark},
      {"data", mark + "!"},
      {"contentType", mark},
      {"fileName", mark + std::string(1, '\0')},
  };
  for (const auto& [key, value] : faults) {
    Json args = upload;
    args[key] = value;
    const auto answer = commands.call("api_upload", args);
    EXPECT_TRUE(fixed.contains(answer.error)) << key << ": " << answer.error;
    EXPECT_EQ(answer.error.find(mark), std::string::npos) << answer.error;
  }
}

// A missing argument or one of the wrong JSON type is refused with an error starting "bridge: ",
// not with one of the fixed refusal texts. Headers must be an object of string values, and an
// optional body must not be an object.
TEST_F(LocalRefusals, ArgumentsTheBridgeRefuses) {
  const Json base_upload = {{"path", "/api/x"}, {"headers", Json::object()},   {"field", "file"},
                            {"fileName", "a"},  {"contentType", "image/jpeg"}, {"data", ""}};
  for (const char* key : {"path", "headers", "field", "fileName", "contentType", "data"}) {
    Json args = base_upload;
    args.erase(key);
    EXPECT_TRUE(commands.call("api_upload", args).error.starts_with("bridge: ")) << key;
    args = base_upload;
    // Headers get a string, the wrong type for it; every other key gets a number.
    args[key] = key == std::string("headers") ? Json("x") : Json(1);
    EXPECT_TRUE(commands.call("api_upload", args).error.starts_with("bridge: ")) << key;
  }
  const Json base_api = {{"method", "GET"}, {"path", "/api/x"}, {"headers", {{"Accept", "a"}}}};
  for (const char* key : {"method", "path", "headers"}) {
    Json args = base_api;
    args.erase(key);
    EXPECT_TRUE(commands.call("api", args).error.starts_with("bridge: ")) << key;
  }
  Json bad_header = base_api;
  bad_header["headers"]["Accept"] = 1;
  EXPECT_TRUE(commands.call("api", bad_header).error.starts_with("bridge: "));
  Json bad_body = base_api;
  bad_body["body"] = Json::object();
  EXPECT_TRUE(commands.call("api", bad_body).error.starts_with("bridge: "));
}

// error_text is the caller-visible error, empty only for Answered. kind_name prefixes "refused: "
// for the seven refusals. TimedOut and NoAnswer are not refusals, and NoAnswer's text is
// "network".
TEST(Outcomes, EachKindHasItsFixedText) {
  const struct {
    Outcome outcome;
    std::string text, kind;
    bool refused;
  } cases[] = {
      {Outcome::Answered, "", "answered", false},
      {Outcome::BadPath, "bad path", "refused: bad path", true},
      {Outcome::BadMethod, "bad method", "refused: bad method", true},
      {Outcome::BodyTooLarge, "body too large", "refused: body too large", true},
      {Outcome::BadFile, "bad file", "refused: bad file", true},
      {Outcome::FileTooLarge, "file too large", "refused: file too large", true},
      {Outcome::BadFileType, "bad file type", "refused: bad file type", true},
      {Outcome::BadFileName, "bad file name", "refused: bad file name", true},
      {Outcome::TimedOut, "timeout", "timed out", false},
      {Outcome::NoAnswer, "network", "no answer", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.outcome), c.text);
    EXPECT_EQ(kind_name(c.outcome), c.kind);
    EXPECT_EQ(refused(c.outcome), c.refused) << c.kind;
  }
}

// The origin has no trailing slash because request_url joins it directly to a path that starts
// with "/". ca_pem must hold PEM certificates over 10,000 bytes in all.
TEST(BuiltinConfig, ShipsAnHttpsOriginAndTheRoots) {
  const auto config = builtin_config();
  EXPECT_TRUE(config.origin.starts_with("https://"));
  EXPECT_FALSE(config.origin.ends_with("/"));
  EXPECT_NE(config.ca_pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_GT(config.ca_pem.size(), 10'000u);
  EXPECT_EQ(config.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(config.total_timeout, std::chrono::seconds(45));
  EXPECT_EQ(config.queue_timeout, std::chrono::seconds(45));
  EXPECT_EQ(config.idle_connection_age, std::chrono::seconds(90));
}
