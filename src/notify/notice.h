#pragma once
// What the page may put on the desktop: a notice with an id, a title, a plain-text body,
// a route of the app to open and a priority, each checked and bounded before GLib sees it.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/command.h"

namespace nvt::notify {

inline constexpr std::size_t kMaxId = 64;      // bytes: [A-Za-z0-9._:-]
inline constexpr std::size_t kMaxTitle = 120;  // characters
inline constexpr std::size_t kMaxBody = 400;   // characters
inline constexpr std::size_t kMaxRoute = 200;  // bytes

enum class Priority { Low, Normal, High, Urgent };

struct Notice {
  std::string id;
  std::string title;
  std::string body;
  std::string route;
  Priority priority = Priority::Normal;
};

// True for a route of the app's own page: "#/" and a screen name, then at most a query
// of plain characters ("#/ticket?id=t2"). Nothing that could leave the page.
bool is_app_route(std::string_view route);

// The notice from the `notify` command's arguments, or the refusal text for the page.
std::variant<Notice, std::string> read_notice(const Json& args);

}  // namespace nvt::notify
