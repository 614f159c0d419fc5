// The `notify` command's checks: what the page may put on the desktop.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "bridge/command.h"
#include "notify/notice.h"

namespace nvt::notify {
namespace {

// Tests the `notify` command's argument checks: `is_app_route` decides which hash routes belong to
// the app, and `read_notice` turns the argument object into either a `Notice` or a refusal
// message. `args` builds that object with the five keys the checks read, and leaves `priority`
// null unless given. `refusal` reduces each result to a string, so a table of cases can compare
// one value.
Json args(std::string id, std::string title, std::string body, std::string route, Json priority = nullptr) {
  return {{"id", id}, {"title", title}, {"body", body}, {"route", route}, {"priority", priority}};
}

// An accepted notice maps to the empty string, which the table below takes to mean "no key
// refused".
std::string refusal(const Json& a) {
  auto n = read_notice(a);
  return std::holds_alternative<std::string>(n) ? std::get<std::string>(n) : "";
}

TEST(Notice, RoutesAreTheAppsOwn) {
  for (const char* good : {"#/jobs", "#/ticket?id=t2", "#/ticket?back=tickets&id=t%2F2", "#/lead-new"}) {
    EXPECT_TRUE(is_app_route(good)) << good;
  }
  for (const char* bad : {"", "#/", "#jobs", "/jobs", "https://x.test/#/jobs", "#/Jobs", "#/jobs/x", "#/ticket?id=<b>",
                          "#/ticket?id=a b", "#/ticket?id=\"x\"", "javascript:alert(1)", "#/jobs\n"}) {
    EXPECT_FALSE(is_app_route(bad)) << bad;
  }
  // "#/jobs?" adds seven characters, so the route is longer than `kMaxRoute` while every character
  // is allowed: only the length can refuse it.
  EXPECT_FALSE(is_app_route("#/jobs?" + std::string(kMaxRoute, 'a')));
}

TEST(Notice, RefusesWhatIsNotAShortPlainNotice) {
  const struct {
    Json args;
    const char* key;  // the argument refused, or null when accepted
  } cases[] = {
      {args("job-assigned:t3", "New job: T-2287", "Slow speeds\nsince Monday", "#/ticket?id=t3"), nullptr},
      {args("a", "T", "", "#/jobs", "urgent"), nullptr},
      {args("", "T", "B", "#/jobs"), "id"},
      {args("a b", "T", "B", "#/jobs"), "id"},
      {args(std::string(kMaxId + 1, 'a'), "T", "B", "#/jobs"), "id"},
      {args("a", "", "B", "#/jobs"), "title"},
      {args("a", "two\nlines", "B", "#/jobs"), "title"},
      {args("a", std::string(kMaxTitle + 1, 'x'), "B", "#/jobs"), "title"},
      {args("a", "T", std::string(kMaxBody + 1, 'x'), "#/jobs"), "body"},
      {args("a", "T", "bell\x07", "#/jobs"), "body"},
      {args("a", "T", "B", "https://example.com/"), "route"},
      {args("a", "T", "B", "#/jobs", "loud"), "priority"},
  };
  for (const auto& c : cases) {
    const std::string got = refusal(c.args);
    if (!c.key) {
      EXPECT_EQ(got, "") << c.args.dump();
    } else {
      // rfind at position 0 is a prefix test: the message must begin with the refused key's name,
      // and any detail after it is free.
      EXPECT_EQ(got.rfind(std::string("invalid args `") + c.key + "` for command `notify`", 0), 0u)
          << c.args.dump() << " -> " << got;
    }
  }
  // A title of 120 characters that take two bytes each is still 120 characters.
  std::string wide;
  for (std::size_t i = 0; i < kMaxTitle; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(refusal(args("a", wide, "B", "#/jobs")), "");
}

TEST(Notice, TheBodyStaysPlainText) {
  // Markup is neutralised by swapping `<` and `>` for single angle quotation marks, while `&`
  // passes unchanged; "high" becomes `Priority::High`, and a null priority becomes `Normal`.
  auto n = std::get<Notice>(read_notice(args("a", "T", "<b>3</b> ONUs & more", "#/admin", "high")));
  EXPECT_EQ(n.body, "\u2039b\u203a3\u2039/b\u203a ONUs & more");
  EXPECT_EQ(n.priority, Priority::High);
  EXPECT_EQ(std::get<Notice>(read_notice(args("a", "T", "B", "#/admin"))).priority, Priority::Normal);
}

}  // namespace
}  // namespace nvt::notify
