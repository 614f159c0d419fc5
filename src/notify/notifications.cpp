/*
 * Shows notices through the process's default GApplication and routes their clicks back into the
 * page. The notify handler checks its arguments with read_notice and sends a GNotification whose
 * default action and Open button both activate app.open-route with the route; that action's
 * handler checks the route again, raises the window and dispatches a page event.
 */
#include "notify/notifications.h"

#include <memory>
#include <string>
#include <variant>

#include "identity.h"
#include "notify/notice.h"
#include "util/glib_owned.h"

namespace nvt::notify {

namespace {

GNotificationPriority priority_of(Priority p) {
  switch (p) {
    case Priority::Low: return G_NOTIFICATION_PRIORITY_LOW;
    case Priority::Normal: return G_NOTIFICATION_PRIORITY_NORMAL;
    case Priority::High: return G_NOTIFICATION_PRIORITY_HIGH;
    case Priority::Urgent: return G_NOTIFICATION_PRIORITY_URGENT;
  }
  // Reached only for a value outside the four enumerators.
  return G_NOTIFICATION_PRIORITY_NORMAL;
}

void show(const Notice& n, const Reply& reply) {
  GApplication* app = g_application_get_default();
  // Sending needs a registered instance that is not remote; otherwise the page gets kNoDesktop and
  // nothing is shown.
  if (!app || !g_application_get_is_registered(app) || g_application_get_is_remote(app)) {
    reply(CommandError{kNoDesktop});
    return;
  }
  Ref<GNotification> notice = Ref<GNotification>::adopt(g_notification_new(n.title.c_str()));
  if (!n.body.empty()) g_notification_set_body(notice.get(), n.body.c_str());
  g_notification_set_priority(notice.get(), priority_of(n.priority));
  Ref<GIcon> icon = Ref<GIcon>::adopt(g_themed_icon_new(identity::kIdentifier));
  g_notification_set_icon(notice.get(), icon.get());
  const std::string action = std::string("app.") + kOpenRouteAction;
  g_notification_set_default_action_and_target_value(notice.get(), action.c_str(),
                                                     g_variant_new_string(n.route.c_str()));
  g_notification_add_button_with_target_value(notice.get(), "Open", action.c_str(),
                                              g_variant_new_string(n.route.c_str()));
  g_application_send_notification(app, n.id.c_str(), notice.get());
  // A JSON null is the success answer.
  reply(Json(nullptr));
}

struct ActionState {
  std::function<Target()> target;
};

void on_open_route(GSimpleAction*, GVariant* parameter, gpointer data) {
  // A notice's action can be activated over D-Bus by any peer on the session bus: the
  // route is checked again here, and it only ever becomes a page event.
  if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  const std::string route = g_variant_get_string(parameter, nullptr);
  if (!is_app_route(route)) return;
  Target t;
  try {
    // target is asked at each activation because the window and view may have changed or gone
    // since the action was installed.
    t = static_cast<ActionState*>(data)->target();
  } catch (...) {
    return;  // called from GLib: nothing may unwind
  }
  if (t.window) gtk_window_present(t.window);
  if (!t.view) return;
  // Json dump turns each text into a quoted, escaped string literal; for "#/ticket?id=t2" the
  // script is window.dispatchEvent(new CustomEvent("nvt-open-route", { detail: "#/ticket?id=t2"
  // }));
  const std::string script = std::string("window.dispatchEvent(new CustomEvent(") + Json(kOpenRouteEvent).dump() +
                             ", { detail: " + Json(route).dump() + " }));";
  webkit_web_view_evaluate_javascript(t.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void register_commands(CommandTable& commands) {
  commands.add(Command{
      "notify",
      {{"id", ArgType::Text},
       {"title", ArgType::Text},
       {"body", ArgType::Text},
       {"route", ArgType::Text},
       {"priority", ArgType::TextOrNull}},
      [](const Json& args, const Reply& reply) {
        auto notice = read_notice(args);
        if (auto* refused = std::get_if<std::string>(&notice)) {
          reply(CommandError{std::move(*refused)});
          return;
        }
        show(std::get<Notice>(notice), reply);
      },
      true,
  });
}

void install_actions(GApplication* app, std::function<Target()> target) {
  Ref<GSimpleAction> action = Ref<GSimpleAction>::adopt(g_simple_action_new(kOpenRouteAction, G_VARIANT_TYPE_STRING));
  // The state is freed by the closure's destroy callback when the handler is disconnected, so it
  // lives exactly as long as the connection.
  auto* state = new ActionState{std::move(target)};
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(on_open_route), state,
      [](gpointer data, GClosure*) { delete static_cast<ActionState*>(data); }, GConnectFlags(0));
  // The action map takes its own reference, so the action outlives the local Ref released on
  // return.
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

}  // namespace nvt::notify
