// The test build: WebKit automation is allowed on the app's one context, and every
// automation session drives the window's own view instead of opening a browser
// window of its own. A position for the geolocation service may be supplied by the
// test run, since a test machine has no location service.

#include "app/automation.h"

#include <array>
#include <cstdio>

#include "identity.h"
#include "util/owned.h"

namespace nvt::automation {

namespace {

// Every window a session asks for is the one window the app has.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  std::array<unsigned, 3> v{};
  std::sscanf(NVT_VERSION, "%u.%u.%u", &v[0], &v[1], &v[2]);
  Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), identity::kIdentifier);
  webkit_application_info_set_version(info.get(), v[0], v[1], v[2]);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect_object(session, "create-web-view", G_CALLBACK(on_create_web_view), view, G_CONNECT_DEFAULT);
}

// NVT_TEST_POSITION="latitude,longitude,accuracy" (degrees, metres) answers every
// position request; without it the platform's own service is asked, as when shipped.
gboolean on_position_wanted(WebKitGeolocationManager* manager, gpointer) {
  const char* fixed = g_getenv("NVT_TEST_POSITION");
  if (!fixed) return FALSE;
  std::array<double, 3> p{};
  const char* at = fixed;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char* end = nullptr;
    p[i] = g_ascii_strtod(at, &end);
    if (end == at || *end != (i + 1 < p.size() ? ',' : '\0')) {
      webkit_geolocation_manager_failed(manager, "NVT_TEST_POSITION is not latitude,longitude,accuracy");
      return TRUE;
    }
    at = end + 1;
  }
  Owned<WebKitGeolocationPosition, webkit_geolocation_position_free> position(
      webkit_geolocation_position_new(p[0], p[1], p[2]));
  webkit_geolocation_manager_update_position(manager, position.get());
  return TRUE;
}

// A session that closes the window ends the app as the person closing it would, so a
// test can restart the app on the same data.
void on_close(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (gtk_widget_is_toplevel(top)) gtk_widget_destroy(top);
}

}  // namespace

WebKitWebView* new_web_view(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", TRUE, nullptr));
  g_signal_connect_object(context, "automation-started", G_CALLBACK(on_automation_started), view, G_CONNECT_DEFAULT);
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(webkit_web_context_get_geolocation_manager(context), "start", G_CALLBACK(on_position_wanted),
                   nullptr);
  return view;
}

}  // namespace nvt::automation
