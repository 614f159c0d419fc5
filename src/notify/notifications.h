#pragma once
// Desktop notifications for the page: the `notify` command shows a notice through the
// running GApplication (a notice with the same id replaces the earlier one), and the
// application's `open-route` action, which a click on the notice activates, raises the
// window and asks the page to open the notice's route.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "bridge/command.h"

namespace nvt::notify {

// The application action a notice activates, with the route as its string parameter.
inline constexpr const char* kOpenRouteAction = "open-route";
// The event the page hears with the route as its detail.
inline constexpr const char* kOpenRouteEvent = "nvt-open-route";
// The refusal when no registered application can show a notice.
inline constexpr const char* kNoDesktop = "notifications unavailable";

// Adds `notify` (arguments: id, title, body, route, and priority or null). It runs on the
// GTK thread, where the bridge receives calls, and sends through the default application.
void register_commands(CommandTable& commands);

// The window and view a route opens in; either may be null when there is none now.
struct Target {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Adds the `open-route` action to `app`. `target` is asked at each activation.
void install_actions(GApplication* app, std::function<Target()> target);

}  // namespace nvt::notify
