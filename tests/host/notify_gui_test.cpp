// Desktop notices end to end: the real page signed in as a technician through the real
// relay to the stand-in service, the registered application, and a stand-in notification
// server on the test's own session bus. A job assigned on the service reaches the
// notification server as a notice with its text; invoking the notice opens that ticket.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_service.h"
#include "identity.h"
#include "notify/notifications.h"
#include "relay/relay.h"
#include "util/glib_owned.h"
#include "webview_harness.h"

namespace nvt::test {
namespace {

const char* kInterface = R"xml(<node>
<interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface>
</node>)xml";

struct Shown {
  guint32 id;
  guint32 replaces;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  int urgency;
};

// A notification server as far as a client sees it: it keeps every notice it is given.
struct FakeNotifications {
  GDBusConnection* bus = nullptr;
  std::vector<Shown> shown;
  guint32 next = 1;

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                   GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<FakeNotifications*>(self);
    const std::string m = method;
    if (m == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      GVariantIter* actions;
      GVariant* hints;
      gint32 timeout;
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Shown s{replaces ? replaces : me->next++, replaces, summary, body, {}, -1};
      const gchar* action;
      while (g_variant_iter_next(actions, "&s", &action)) s.actions.emplace_back(action);
      g_variant_iter_free(actions);
      guchar urgency = 0;
      if (g_variant_lookup(hints, "urgency", "y", &urgency)) s.urgency = urgency;
      g_variant_unref(hints);
      me->shown.push_back(s);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
    } else if (m == "GetCapabilities") {
      const gchar* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Serves on a connection of its own, as a separate server would.
  void serve() {
    GError* error = nullptr;
    OwnedString address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ASSERT_TRUE(address) << error->message;
    bus = g_dbus_connection_new_for_address_sync(address.get(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    ASSERT_GT(g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                                this, nullptr, nullptr),
              0u);
    g_dbus_node_info_unref(node);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
  }

  // What a click on the notice's body sends.
  void invoke(guint32 id, const char* key) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, key), nullptr);
  }
};

// One request to the service through the relay's own command, as another person.
Json call_api(const CommandTable& commands, Json args) {
  const Command* api = commands.find("api");
  if (!api) return nullptr;
  struct Answer {
    bool done = false;
    Json json;
  };
  auto answer = std::make_shared<Answer>();
  api->run(std::move(args), [answer](CommandOutcome outcome) {
    // The relay may answer from its own thread: the test reads only after `done`.
    Json j =
        std::holds_alternative<Json>(outcome) ? std::get<Json>(outcome) : Json(std::get<CommandError>(outcome).text);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<std::shared_ptr<Answer>, Json>*>(data);
          pair->first->json = std::move(pair->second);
          pair->first->done = true;
          return G_SOURCE_REMOVE;
        },
        new std::pair<std::shared_ptr<Answer>, Json>(answer, std::move(j)),
        [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<Answer>, Json>*>(data); });
  });
  const gint64 until = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
  while (!answer->done && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
  return answer->json;
}

Json body_of(const Json& answer) {
  if (!answer.is_object() || !answer.contains("body") || !answer["body"].is_string()) return nullptr;
  return Json::parse(answer["body"].get<std::string>(), nullptr, false);
}

TEST(Notices, AJobAssignedOnTheServiceIsNoticedAndOpensItsTicket) {
  FakeNotifications server;
  server.serve();
  if (HasFatalFailure()) return;

  FakeService service;
  ASSERT_TRUE(service.ok()) << "the fake service did not start";
  CommandTable commands;
  relay::register_commands(commands, service.relay_config());
  notify::register_commands(commands);
  WebViewHarness harness(commands, {}, "/index.html");

  Ref<GtkApplication> app =
      Ref<GtkApplication>::adopt(gtk_application_new(identity::kIdentifier, G_APPLICATION_DEFAULT_FLAGS));
  notify::install_actions(G_APPLICATION(app.get()), [&harness] {
    return notify::Target{harness.window().window(), harness.view()};
  });
  // The stand-in serves the freedesktop interface; a desktop shell's own would be picked first.
  g_setenv("GNOTIFICATION_BACKEND", "freedesktop", TRUE);
  GError* error = nullptr;
  ASSERT_TRUE(g_application_register(G_APPLICATION(app.get()), nullptr, &error)) << error->message;

  // The page refuses a notice that is not plain, bounded or routed inside the app.
  EXPECT_EQ(harness.run("return await __hostBridge.runCommand('notify', {id: 'x', title: 'T', body: 'B',"
                        " route: 'https://example.com/'});"),
            R"({"thrown":"invalid args `route` for command `notify`: expected a route of the app"})");

  auto wait_for = [&](const std::string& condition, int seconds) {
    return harness.run("for (let i = 0; i < " + std::to_string(seconds * 10) + "; i++) { if (" + condition +
                       ") return true; await new Promise((r) => setTimeout(r, 100)); } return false;");
  };
  ASSERT_EQ(wait_for("document.querySelector('#lf')", 15), "true");
  harness.run(R"(
    const form = document.querySelector('#lf');
    form.elements.tenant.value = 'acme';
    form.elements.email.value = 'tech@acme.test';
    form.elements.password.value = 'vexa';
    form.requestSubmit();
    return 1;)");
  ASSERT_EQ(wait_for("!document.querySelector('#lf') && document.querySelector('nav')", 15), "true");
  // Away from the Jobs screen, which would show the job anyway.
  harness.run("location.hash = '#/ticket?id=t1'; return 1;");
  // The first look learns the jobs already there and tells nothing of them.
  ASSERT_EQ(wait_for("(localStorage.getItem('nvt.notified') || '').includes('job-assigned')", 30), "true");
  for (const auto& s : server.shown) EXPECT_NE(s.summary.rfind("New job", 0), 0u) << s.summary;

  // An admin assigns the late ticket T-2287 to the technician, on the service.
  const Json signin =
      body_of(call_api(commands, {{"method", "POST"},
                                  {"path", "/api/auth/login"},
                                  {"headers", {{"X-Tenant-Code", "ACME"}, {"Content-Type", "application/json"}}},
                                  {"body", R"({"tenantCode":"ACME","email":"admin@acme.test","password":"vexa"})"}}));
  ASSERT_TRUE(signin.is_object() && signin.contains("token")) << signin.dump();
  const std::string bearer = "Bearer " + signin["token"].get<std::string>();
  const Json assigned = call_api(
      commands,
      {{"method", "PATCH"},
       {"path", "/api/tickets/t3/assign"},
       {"headers", {{"X-Tenant-Code", "ACME"}, {"Authorization", bearer}, {"Content-Type", "application/json"}}},
       {"body", R"({"userId":"u-tech"})"}});
  ASSERT_EQ(assigned.value("status", 0), 200) << assigned.dump();

  // The watcher's next look, within a minute.
  std::optional<Shown> notice;
  const gint64 until = g_get_monotonic_time() + 100 * G_USEC_PER_SEC;
  while (!notice && g_get_monotonic_time() < until) {
    WebViewHarness::spin(200);
    for (const auto& s : server.shown) {
      if (s.summary.rfind("New job", 0) == 0) notice = s;
    }
  }
  ASSERT_TRUE(notice) << "no notice of the new job";
  EXPECT_EQ(notice->summary, "New job: T-2287");
  EXPECT_EQ(notice->body, "Slow speeds in the evening \xc2\xb7 Dennis Kibet");
  ASSERT_GE(notice->actions.size(), 2u);
  EXPECT_EQ(notice->actions[0], "default");
  EXPECT_EQ(notice->urgency, 1);

  // A click on it: the window comes up and the page opens that ticket.
  server.invoke(notice->id, "default");
  EXPECT_EQ(wait_for("location.hash === '#/ticket?id=t3' && document.querySelector('.bar h1')"
                     " && document.querySelector('.bar h1').textContent === 'T-2287'",
                     20),
            "true");

  // A notice with the same id replaces the one shown; its body reaches the server as plain text.
  auto send = [&](const char* title) {
    const size_t before = server.shown.size();
    const std::string answer =
        harness.run(std::string("return await __hostBridge.runCommand('notify', {id: 'port:0-1-4',"
                                " title: '") +
                    title +
                    "', body: '<b>3</b> & more', route:"
                    " '#/admin', priority: 'urgent'});");
    const gint64 wait_until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (server.shown.size() == before && g_get_monotonic_time() < wait_until) WebViewHarness::spin(50);
    return answer;
  };
  ASSERT_EQ(send("First"), "null");
  ASSERT_EQ(send("Second"), "null");
  ASSERT_GE(server.shown.size(), 2u);
  const Shown& first = server.shown[server.shown.size() - 2];
  const Shown& second = server.shown.back();
  EXPECT_EQ(first.summary, "First");
  EXPECT_EQ(second.summary, "Second");
  EXPECT_EQ(second.replaces, first.id);
  EXPECT_EQ(second.body, "\u2039b\u203a3\u2039/b\u203a & more");
  EXPECT_EQ(second.urgency, 2);
  g_object_unref(server.bus);
}

}  // namespace
}  // namespace nvt::test
