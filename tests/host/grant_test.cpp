// The URL allow-list, the origin check, the grant, the argument checks and the bridge
// message decoding, as tables.

#include <gtest/gtest.h>

#include "bridge/command.h"
#include "bridge/grant.h"
#include "bridge/link_pace.h"
#include "bridge/message.h"

namespace nvt {
namespace {

TEST(UrlAllowList, DecidesOnTheParsedUrl) {
  // Each case pairs a URL with the decision url_allowed must give; the loop below prints the
  // failing URL.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.example.test/maps/dir/?api=1&destination=-1.2,36.8", true},
      {"https://wa.me/254700000001", true},
      {"HTTPS://example.test/", true},
      {"tel:+254700000001", true},
      {"mailto:ops@example.test", true},
      {"geo:-1.2921,36.8219", true},
      {"http://example.test/", false},
      {"https:example.test", false},
      {"https:///nohost", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.test/", false},
      {" tel:123", false},
      {"tel:1 23", false},
      {"tel:123\n", false},
      {"https://example.test/\tx", false},
      {"https://example.test/\x7f", false},
      {"", false},
      // https: a host and no user information in front of it.
      {"https://example.test/?q=a@b.test", true},
      {"https://example.test:8443/x", true},
      {"https://user@example.test/", false},
      {"https://user:pw@example.test/", false},
      {"https://@example.test/", false},
      {"https://bank.test\\@evil.test/", false},
      // tel: a dial string and nothing else.
      {"tel:0711000001", true},
      {"tel:+254-711-000-001", true},
      {"tel:(0711)000.001", true},
      {"tel:*144#", true},
      {"tel:+", false},
      {"tel:", false},
      {"tel:--", false},
      {"tel:0711;ext=2", false},
      {"tel:0711%20000", false},
      {"tel:call-me", false},
      {"tel:+254700000001?body=x", false},
      {"tel:12345678901234567890123456789012345678901", false},
      // geo: a latitude and a longitude within their ranges.
      {"geo:-1.2921,36.8219", true},
      {"geo:90,-180", true},
      {"geo:0.5,0", true},
      {"geo:-90.0001,0", false},
      {"geo:0,180.5", false},
      {"geo:1.2", false},
      {"geo:1.,2", false},
      {"geo:1,2,3", false},
      {"geo:1,2;u=30", false},
      {"geo:1,2?q=x", false},
      {"geo:x,y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
  // Length: up to the bound, whatever the scheme.
  const std::string https = "https://example.test/";
  // The bound is inclusive: a URL of exactly kMaxLinkLength characters passes, and one more
  // character fails.
  EXPECT_TRUE(url_allowed(https + std::string(kMaxLinkLength - https.size(), 'a')));
  EXPECT_FALSE(url_allowed(https + std::string(kMaxLinkLength - https.size() + 1, 'a')));
  // The padding alone is kMaxLinkLength long, so the mailto prefix pushes the URL past the bound.
  EXPECT_FALSE(url_allowed("mailto:a@b.test?body=" + std::string(kMaxLinkLength, 'a')));
}

TEST(LinkPace, OneLinkAGapAndRefusalsDoNotCount) {
  using namespace std::chrono_literals;
  // Only admitted links start the gap; refusals do not. Trace: admitted at 5 s; refused at 5.001,
  // 5.5 and 5.999 s; admitted at 6 s, exactly 1000 ms after 5 s; refused at 6.999 s; admitted at 7
  // s.
  LinkPace pace(1000ms);
  // A default-constructed time point, so every instant is an offset from the clock's epoch.
  const LinkPace::Clock::time_point t0{};
  EXPECT_TRUE(pace.admit(t0 + 5s));
  for (const auto later : {1ms, 500ms, 999ms}) EXPECT_FALSE(pace.admit(t0 + 5s + later)) << later.count();
  EXPECT_TRUE(pace.admit(t0 + 6s));
  EXPECT_FALSE(pace.admit(t0 + 6s + 999ms));
  EXPECT_TRUE(pace.admit(t0 + 7s));
}

TEST(AppOrigin, OnlyTheAppsOwnSchemeAndHost) {
  EXPECT_TRUE(is_app_origin("nvt://app/index.html"));
  EXPECT_TRUE(is_app_origin("nvt://app/"));
  EXPECT_TRUE(is_app_origin("nvt://app/fonts/Inter.woff2?x#y"));
  // Other hosts, ports, user information, other schemes and malformed URIs are all rejected.
  for (const char* uri : {"nvt://other/index.html", "nvt://app:80/", "nvt://user@app/", "https://app/",
                          "http://nvt-ipc.localhost/", "about:blank", "nvt:app", ""}) {
    EXPECT_FALSE(is_app_origin(uri)) << uri;
  }
}

// App commands pass whatever the window and origin. OpenUrl needs both the "main" window and the
// app's own origin. Other is refused even from there.
TEST(Grant, AppCommandsPassOpenerNeedsMainWindowAndOwnOrigin) {
  EXPECT_TRUE(call_allowed(Operation::AppCommand, "other", "https://x.test/"));
  EXPECT_TRUE(call_allowed(Operation::OpenUrl, "main", "nvt://app/index.html"));
  EXPECT_FALSE(call_allowed(Operation::OpenUrl, "other", "nvt://app/index.html"));
  EXPECT_FALSE(call_allowed(Operation::OpenUrl, "main", "https://x.test/"));
  EXPECT_FALSE(call_allowed(Operation::Other, "main", "nvt://app/index.html"));
}

TEST(CommandArgs, MissingOrMistypedArgumentsAreNamed) {
  Command api{"api",
              {{"method", ArgType::Text},
               {"path", ArgType::Text},
               {"headers", ArgType::TextRecord},
               {"body", ArgType::TextOrNull}},
              nullptr};
  const Json ok = {{"method", "GET"}, {"path", "/api/x"}, {"headers", Json::object()}};
  // check_args returns an empty optional when the arguments fit.
  EXPECT_FALSE(check_args(api, ok));
  Json with_extras = ok;
  with_extras.update(Json{{"body", nullptr}, {"unknown", 3}});
  // Unknown keys are ignored, and a null body is accepted for a TextOrNull argument.
  EXPECT_FALSE(check_args(api, with_extras));
  struct Case {
    Json args;
    const char* names;
  } cases[] = {
      {{{"method", "GET"}, {"path", "/api/x"}}, "headers"},
      {{{"method", "GET"}, {"path", "/api/x"}, {"headers", {{"accept", 1}}}}, "headers"},
      {{{"method", "GET"}, {"path", "/api/x"}, {"headers", Json::array()}}, "headers"},
      {{{"method", 1}, {"path", "/api/x"}, {"headers", Json::object()}}, "method"},
      {{{"method", "GET"}, {"path", "/api/x"}, {"headers", Json::object()}, {"body", 2}}, "body"},
  };
  for (const auto& c : cases) {
    // A rejection must name both the command and the offending argument, so the messages can be
    // told apart.
    auto rejection = check_args(api, c.args);
    ASSERT_TRUE(rejection) << c.args.dump();
    EXPECT_NE(rejection->find("api"), std::string::npos) << *rejection;
    EXPECT_NE(rejection->find(c.names), std::string::npos) << *rejection;
  }
  CommandTable table;
  table.add(api);
  EXPECT_NE(table.find("api"), nullptr);
  // Lookup is exact: no trimming and no case folding.
  EXPECT_EQ(table.find("api "), nullptr);
  EXPECT_EQ(table.find("API"), nullptr);
}

TEST(BridgeMessage, ArgumentsNestUpToTheBound) {
  // `levels` containers in the arguments object, itself one of them.
  const auto message = [](int levels) {
    const auto arrays = static_cast<size_t>(levels - 1);
    return R"({"op":"command","command":"c","args":{"a":)" + std::string(arrays, '[') + "1" + std::string(arrays, ']') +
           "}}";
  };
  const auto at_bound = decode_message(message(kMaxArgsDepth));
  const auto* fits = std::get_if<CommandMessage>(&at_bound);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(fits->name, "c");
  // The first depth past the bound and a very deep input both decode to BadMessage mentioning
  // nesting.
  for (int levels : {kMaxArgsDepth + 1, 100'000}) {
    const auto decoded = decode_message(message(levels));
    ASSERT_TRUE(std::holds_alternative<BadMessage>(decoded)) << levels;
    EXPECT_NE(std::get<BadMessage>(decoded).text.find("nested"), std::string::npos);
  }
  // Deep values elsewhere in the message are refused just the same.
  EXPECT_TRUE(std::holds_alternative<BadMessage>(
      decode_message(R"({"op":"open","url":"tel:1","x":)" + std::string(500, '[') + std::string(500, ']') + "}")));
}

TEST(MailLinks, KeepOnlyRecipientsAndTextFields) {
  struct Case {
    const char* url;
    std::optional<std::string> opened;
  } cases[] = {
      {"mailto:a@b.test", "mailto:a@b.test"},
      {"MAILTO:a@b.test", "mailto:a@b.test"},
      {"mailto:a@b.test?attach=/home/u/.ssh/id_rsa", "mailto:a@b.test"},
      {"mailto:a@b.test?ATTACHMENT=~/x&subject=Hi", "mailto:a@b.test?subject=Hi"},
      {"mailto:a@b.test?subject=Job%2042&body=Line%0D%0Anext&cc=c@d.test&bcc=e@f.test&to=g@h.test",
       "mailto:a@b.test?subject=Job%2042&body=Line%0D%0Anext&cc=c@d.test&bcc=e@f.test&to=g@h.test"},
      {"mailto:a@b.test,c@d.test?Body=x+y", "mailto:a@b.test,c@d.test?body=x%2By"},
      // A "?" inside a percent-encoded address stays part of the address.
      {"mailto:a@b.c%3Fattach%3D%2Fetc%2Fpasswd", "mailto:a@b.c%3Fattach%3D%2Fetc%2Fpasswd"},
      {"mailto:?subject=x", "mailto:?subject=x"},
      {"mailto:a@b.test?subject=a&subject", "mailto:a@b.test?subject=a"},
      {"mailto:a@b.test#frag", "mailto:a@b.test"},
      {"mailto:a%0A@b.test", std::nullopt},
      {"mailto:a@b.test?cc=x%0Dy@z.test", std::nullopt},
      {"mailto:a@b.test?subject=a%0D%0ABcc:%20x@y.test", std::nullopt},
      {"mailto:a@b.test%zz", std::nullopt},
      {"mailto:a@b.test?body=%", std::nullopt},
  };
  // std::nullopt means the link is refused. Otherwise the expected string is the URL after query
  // keys have been filtered and lowercased and the fragment dropped.
  for (const auto& c : cases) EXPECT_EQ(url_to_open(c.url), c.opened) << c.url;
  // Other allowed schemes go out as they came.
  EXPECT_EQ(url_to_open("tel:+254700000001"), "tel:+254700000001");
  EXPECT_EQ(url_to_open("https://maps.example.test/?q=1&attach=x"), "https://maps.example.test/?q=1&attach=x");
  // url_to_open applies the allow-list too, so plain http gives nothing.
  EXPECT_EQ(url_to_open("http://example.test/"), std::nullopt);
}

}  // namespace
}  // namespace nvt
