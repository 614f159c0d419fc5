// Geolocation as the app sets itself up: the real application (single instance, its
// identity claimed as at start-up) asks a stand-in GeoClue on a private bus, which
// stands for the system bus. GeoClue authorises apps by desktop id: the id the web view
// sends must be the app identifier, which also names the desktop entry. A process that
// has not claimed it sends a made-up "org.webkit.app-…" id instead.

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "app/application.h"
#include "assets/asset_server.h"
#include "assets/policy.h"
#include "bridge/grant.h"
#include "identity.h"

namespace nvt::test {
namespace {

// The order of the interfaces matters: serve() pairs interfaces[0..2] with the Manager, Client and
// Location paths by index.
const char* kInterfaces = R"xml(<node>
<interface name="org.freedesktop.GeoClue2.Manager">
  <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
  <method name="CreateClient"><arg name="client" type="o" direction="out"/></method>
  <method name="DeleteClient"><arg name="client" type="o" direction="in"/></method>
  <property name="InUse" type="b" access="read"/>
  <property name="AvailableAccuracyLevel" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.GeoClue2.Client">
  <method name="Start"/>
  <method name="Stop"/>
  <property name="Location" type="o" access="read"/>
  <property name="DistanceThreshold" type="u" access="readwrite"/>
  <property name="TimeThreshold" type="u" access="readwrite"/>
  <property name="DesktopId" type="s" access="readwrite"/>
  <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
  <property name="Active" type="b" access="read"/>
  <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
</interface>
<interface name="org.freedesktop.GeoClue2.Location">
  <property name="Latitude" type="d" access="read"/>
  <property name="Longitude" type="d" access="read"/>
  <property name="Accuracy" type="d" access="read"/>
  <property name="Altitude" type="d" access="read"/>
  <property name="Speed" type="d" access="read"/>
  <property name="Heading" type="d" access="read"/>
  <property name="Description" type="s" access="read"/>
  <property name="Timestamp" type="(tt)" access="read"/>
</interface>
</node>)xml";

constexpr const char* kClient = "/org/freedesktop/GeoClue2/Client/1";
constexpr const char* kLocation = "/org/freedesktop/GeoClue2/Location/1";

// GeoClue as far as a client sees it: one client, started by the desktop id it was
// given, reporting one fixed position (Nairobi) when started.
struct FakeGeoClue {
  // Copied from desktop_id when Start arrives, so a later write to DesktopId cannot change what
  // the test checks.
  std::string desktop_id_at_start;
  std::string desktop_id;
  bool started = false;

  // Handles every method on all three objects. GetClient and CreateClient both hand out the single
  // client path, so repeated calls share one client.
  static void call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<FakeGeoClue*>(self);
    const std::string m = method;
    if (m == "GetClient" || m == "CreateClient") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClient));
      return;
    }
    // Stop, DeleteClient and Start get an empty reply. Start's reply goes out before the
    // LocationUpdated signal, so the caller sees its call finish before the signal arrives.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Start") {
      me->started = true;
      me->desktop_id_at_start = me->desktop_id;
      // The old location is "/" and the new one is the Location object, which the client then
      // reads through get().
      g_dbus_connection_emit_signal(bus, nullptr, kClient, "org.freedesktop.GeoClue2.Client", "LocationUpdated",
                                    g_variant_new("(oo)", "/", kLocation), nullptr);
    }
  }
  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                       gpointer self) {
    auto* me = static_cast<FakeGeoClue*>(self);
    const std::string p = property;
    if (p == "Latitude") return g_variant_new_double(-1.2921);
    if (p == "Longitude") return g_variant_new_double(36.8219);
    if (p == "Accuracy") return g_variant_new_double(25);
    // Altitude, speed and heading all get the same value, -G_MAXDOUBLE; the page reads only
    // latitude and longitude.
    if (p == "Altitude" || p == "Speed" || p == "Heading") return g_variant_new_double(-G_MAXDOUBLE);
    if (p == "Description") return g_variant_new_string("");
    // The first field is the current wall-clock time in whole seconds, for example
    // 1700000000123456 µs becomes 1700000000; the second field is 0.
    if (p == "Timestamp") return g_variant_new("(tt)", guint64(g_get_real_time() / G_USEC_PER_SEC), guint64(0));
    if (p == "Location") return g_variant_new_object_path(kLocation);
    if (p == "DesktopId") return g_variant_new_string(me->desktop_id.c_str());
    if (p == "InUse" || p == "Active") return g_variant_new_boolean(me->started);
    // Everything not matched above falls through to here, including DistanceThreshold and
    // TimeThreshold as well as the two accuracy levels.
    return g_variant_new_uint32(8);  // the exact accuracy level
  }
  // Only DesktopId is stored. Writes to other properties are accepted with TRUE and dropped.
  static gboolean set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                      GVariant* value, GError**, gpointer self) {
    if (std::string(property) == "DesktopId")
      static_cast<FakeGeoClue*>(self)->desktop_id = g_variant_get_string(value, nullptr);
    return TRUE;
  }

  // Serves the three objects on `bus` under GeoClue's well-known name.
  void serve(GDBusConnection* bus) {
    // The vtable is static because GDBus keeps the pointer for as long as the objects stay
    // registered; `this` goes along as user data to call, get and set.
    static const GDBusInterfaceVTable vtable = {call, get, set, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    const char* paths[] = {"/org/freedesktop/GeoClue2/Manager", kClient, kLocation};
    for (int i = 0; i < 3; ++i)
      ASSERT_GT(g_dbus_connection_register_object(bus, paths[i], node->interfaces[i], &vtable, this, nullptr, nullptr),
                0u);
    g_dbus_node_info_unref(node);
    GError* error = nullptr;
    // The name is requested only after the objects are registered, so anyone who sees the name
    // appear can already call them.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.GeoClue2", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
  }
};

// The page asks for the position once and shows the outcome as its title.
const char* kPage = "<!doctype html><title>geo</title><script src=\"geo.js\"></script>";
const char* kScript =
    "navigator.geolocation.getCurrentPosition("
    " (p) => { document.title = `position ${p.coords.latitude} ${p.coords.longitude}`; },"
    " (e) => { document.title = `error ${e.code}`; }, { timeout: 15000 });";

// Reaches the web view through the application's first window, looking only at the direct children
// of that window's child. It returns "" when there is no application, no window, no view or no
// title yet.
std::string page_title() {
  if (!g_application_get_default()) return "";
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
  if (!windows) return "";
  WebKitWebView* view = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(windows->data))),
      [](GtkWidget* child, gpointer found) {
        if (WEBKIT_IS_WEB_VIEW(child)) *static_cast<WebKitWebView**>(found) = WEBKIT_WEB_VIEW(child);
      },
      &view);
  const char* title = view ? webkit_web_view_get_title(view) : nullptr;
  return title ? title : "";
}

TEST(Geolocation, TheAppTellsGeoClueItsDesktopId) {
  GError* error = nullptr;
  // This is the private bus that main() set up as the system bus before GTK and the app connected.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  FakeGeoClue geoclue;
  geoclue.serve(bus);

  char tmpl[] = "/tmp/nvt-geo-test-XXXXXX";
  const std::string dir = g_mkdtemp(tmpl);
  WindowOptions options;
  options.data_dir = dir + "/data";
  options.cache_dir = dir + "/cache";
  options.start_uri = std::string(kAppOrigin) + "/geo.html";
  // Every launch request completes at once with an empty string.
  options.launcher = [](const std::string&, std::function<void(std::string)> done) { done(""); };
  // Every name other than geo.js is answered with the page, and only the HTML answer gets the
  // document's Content-Security-Policy.
  options.assets = [](std::string_view uri) -> std::variant<assets::Answer, std::string> {
    const std::string name = assets::requested_name(uri);
    const bool html = name != "geo.js";
    const std::string type = html ? "text/html" : "text/javascript";
    assets::Answer answer{200, type, html ? kPage : kScript, {{"Content-Type", type}}};
    if (html) answer.headers.emplace_back("Content-Security-Policy", assets::document_policy({}));
    return answer;
  };

  // Close the window once the page has its answer (or after 30 s); the app then ends.
  struct Watch {
    gint64 deadline;
    std::string title;
  } watch{g_get_monotonic_time() + 30 * G_USEC_PER_SEC, ""};
  // Polls every 100 ms. A title that starts with "position" or "error" means the page has
  // answered; otherwise it keeps polling until the 30-second deadline. Either way it closes the
  // first window and removes itself.
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        w->title = page_title();
        const bool answered = w->title.rfind("position", 0) == 0 || w->title.rfind("error", 0) == 0;
        if (!answered && g_get_monotonic_time() < w->deadline) return G_SOURCE_CONTINUE;
        GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
        if (windows) gtk_window_close(GTK_WINDOW(windows->data));
        return G_SOURCE_REMOVE;
      },
      &watch);
  CommandTable commands;
  // run_application blocks until the window is closed by the timeout above, so the checks below
  // see the final title and the fake's state.
  EXPECT_EQ(run_application(commands, std::move(options)), 0);

  // The page's template prints the coordinates exactly as the fake reports them.
  EXPECT_EQ(watch.title, "position -1.2921 36.8219");
  EXPECT_TRUE(geoclue.started);
  // This is the id the web view had written by the time it started the client, not a later value.
  EXPECT_EQ(geoclue.desktop_id_at_start, identity::kIdentifier);
  // The desktop entry is named by the same identifier.
  const std::string entry = NVT_DESKTOP_ENTRY;
  EXPECT_TRUE(g_file_test(entry.c_str(), G_FILE_TEST_EXISTS)) << entry;
  gchar* base = g_path_get_basename(entry.c_str());
  // For an identifier X, the entry's file name must be "X.desktop", which is how GeoClue matches
  // the two.
  EXPECT_EQ(std::string(base), geoclue.desktop_id_at_start + ".desktop");
  g_free(base);
  g_object_unref(bus);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace nvt::test

// A private bus in place of the system bus, set before anything connects to it; then
// the identity as the app claims it at start, then GTK.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Everything here runs before RUN_ALL_TESTS, so no test can connect to the real system bus.
  char tmpl[] = "/tmp/nvt-geo-bus-XXXXXX";
  const std::string dir = g_mkdtemp(tmpl);
  const std::string socket = dir + "/bus";
  const std::string address = "--address=unix:path=" + socket;
  const char* daemon_argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(), nullptr};
  GPid daemon = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(daemon_argv), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &daemon, &error)) {
    std::fprintf(stderr, "cannot start dbus-daemon: %s\n", error->message);
    return 1;
  }
  // Waits up to 100 × 50 ms = 5 s for the daemon's socket to appear, then points the system-bus
  // address at it.
  for (int i = 0; i < 100 && !g_file_test(socket.c_str(), G_FILE_TEST_EXISTS); ++i) g_usleep(50'000);
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), TRUE);

  // Claimed after the bus is set and before GTK starts, the same order the app follows at
  // start-up.
  nvt::claim_identity();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under tools/with-display.sh\n");
    return 1;
  }
  // The daemon is stopped and its directory removed only after every test has finished with the
  // bus.
  const int status = RUN_ALL_TESTS();
  kill(daemon, SIGTERM);
  g_spawn_close_pid(daemon);
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
