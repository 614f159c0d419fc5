// The baseline for the start-up benchmark: the least a WebKitGTK window needs to show
// the same page, its files read from web/ on disk and served on a custom scheme.
//   nvt-minimal-window WEB_DIR [on|off]   (compositing; default off)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

// Set once in main before the page loads; every request reads files below it.
std::string web_dir;

// The content type is chosen by file suffix only; anything unlisted is served as text/plain.
const char* type_of(const std::string& path) {
  auto ends = [&](const char* ext) { return path.size() >= strlen(ext) && path.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".woff2")) return "font/woff2";
  return "text/plain";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Both an empty path and "/" mean the page itself.
  if (path.empty() || path == "/") path = "/index.html";
  gchar* bytes = nullptr;
  gsize length = 0;
  // Any path that cannot be read is answered with index.html, and `path` is reset so the type sent
  // is text/html. If that read fails too, `bytes` stays null and an empty body is sent.
  if (!g_file_get_contents((web_dir + path).c_str(), &bytes, &length, nullptr)) {
    g_file_get_contents((web_dir + "/index.html").c_str(), &bytes, &length, nullptr);
    path = "/index.html";
  }
  // The stream takes the buffer and frees it with g_free; only the stream reference is dropped
  // here.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type_of(path));
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  web_dir = argv[1];
  // Compositing is on only for the exact word "on"; anything else leaves it off.
  const bool compositing = argc > 2 && std::string(argv[2]) == "on";
  gtk_init(&argc, &argv);

  // These follow XDG_DATA_HOME and XDG_CACHE_HOME, so a caller that sets them starts with empty
  // directories.
  gchar* data = g_build_filename(g_get_user_data_dir(), "nvt-minimal", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "nvt-minimal", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "nvt");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "nvt");
  webkit_web_context_register_uri_scheme(context, "nvt", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Rodorav Avav");
  // The start-up benchmark's pixel probes assume this 420 by 860 window centred on the screen.
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 860);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main and the process.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "nvt://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
