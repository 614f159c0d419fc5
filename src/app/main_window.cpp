#include "app/main_window.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/automation.h"
#include "app/context_menu.h"
#include "app/desktop_keys.h"
#include "app/render_mode.h"
#include "app/window_icon.h"
#include "bridge/grant.h"
#include "identity.h"
#include "secret/page_storage.h"
#include "secret/private_files.h"
#include "util/glib_owned.h"

namespace nvt {

namespace {

constexpr int kWidth = 420, kHeight = 860, kMinWidth = 360, kMinHeight = 600;

// The directories hold the sign-in record and the rest of the page's storage.
std::string private_dir(std::string dir) {
  secret::make_private(dir);
  return dir;
}

std::string per_user(const char* base, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  OwnedString path(g_build_filename(base, identity::kIdentifier, nullptr));
  return path.get();
}

void apply_settings(WebKitWebView* view, bool gpu) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  // One document for the life of the window, reaching no other host and playing nothing:
  // no page cache, no media stack in the web process.
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  // Hyperlink auditing (<a ping>) is gone from this WebKitGTK: its setting is a no-op
  // that warns, so there is nothing left to turn off.
#ifdef NVT_DEVTOOLS
  webkit_settings_set_enable_developer_extras(s, TRUE);
#else
  webkit_settings_set_enable_developer_extras(s, FALSE);
#endif
  // The page has no 3D, video or heavy animation: where GL would run on the CPU, drawing
  // without compositing reaches the first screen sooner and with less memory (see
  // bench/startup); with a GPU, WebKit's own choice stands.
  if (!gpu) webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

std::string navigation_uri(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

bool user_gesture(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_navigation_action_is_user_gesture(action);
}

// The view never leaves the app's origin, in the top frame or any sub-frame. A new
// window for an allowed outside URL goes to the desktop instead, and only when a person
// asked for it: page script alone opens nothing outside.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  const std::string uri = navigation_uri(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && user_gesture(decision)) {
    if (const auto target = url_to_open(uri)) static_cast<MainWindow*>(self)->open_outside(*target);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Geolocation for the app's own pages (jobs record the arrival position); nothing else.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) && uri && is_app_origin(uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

GdkPixbuf* window_icon() {
  return gdk_pixbuf_new_from_data(kWindowIconRgba, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize, kWindowIconSize,
                                  kWindowIconSize * 4, nullptr, nullptr);
}

// The desktop's languages, most wanted first, as GLib reads them (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG), handed to every document of the app before its scripts run; the page
// keeps the first it has texts for. Only the letters of each language code go in.
void hand_over_languages(WebKitWebView* view) {
  std::string list;
  std::vector<std::string> seen;
  for (const char* const* name = g_get_language_names(); *name; ++name) {
    std::string code;
    for (const char* c = *name; g_ascii_isalpha(*c); ++c) code += g_ascii_tolower(*c);
    if (code.size() < 2 || std::find(seen.begin(), seen.end(), code) != seen.end()) continue;
    seen.push_back(code);
    list += (list.empty() ? "'" : ",'") + code + "'";
  }
  const std::string source =
      "Object.defineProperty(window,'__nvDesktopLanguages',{value:Object.freeze([" + list + "])});";
  const std::string origin_pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script.get());
}

}  // namespace

MainWindow::MainWindow(const CommandTable& commands, WindowOptions options)
    : launcher_(paced(options.launcher ? std::move(options.launcher) : desktop_launcher(), options.link_gap)) {
  // The window goes on screen first, before the web view's context and directories are
  // made: nothing of it waits for them, and the person sees the app open at once.
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) throw std::runtime_error("cannot create the main window");
  gtk_widget_set_name(GTK_WIDGET(window_), kMainWindow.data());
  gtk_window_set_role(window_, kMainWindow.data());
  gtk_window_set_title(window_, identity::kProductName);
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  Ref<GdkPixbuf> icon = Ref<GdkPixbuf>::adopt(window_icon());
  gtk_window_set_icon(window_, icon.get());
  // The page fills the window; a bar above it appears only when the app has something
  // to say that the page cannot (the page itself was lost).
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  notice_ = GTK_INFO_BAR(gtk_info_bar_new());
  notice_text_ = GTK_LABEL(gtk_label_new(nullptr));
  gtk_label_set_line_wrap(notice_text_, TRUE);
  gtk_label_set_xalign(notice_text_, 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(notice_)), GTK_WIDGET(notice_text_));
  g_signal_connect(notice_, "response",
                   G_CALLBACK(+[](GtkInfoBar* bar, int, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }), nullptr);
  gtk_widget_show_all(GTK_WIDGET(notice_));
  gtk_widget_set_no_show_all(GTK_WIDGET(notice_), TRUE);
  gtk_widget_hide(GTK_WIDGET(notice_));
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(notice_), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  // Closing the window destroys it and the view inside; the bridge goes first.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* me = static_cast<MainWindow*>(self);
                     me->bridge_.reset();
                     me->watch_.reset();
                     me->notice_ = nullptr;
                     me->notice_text_ = nullptr;
                     me->window_ = nullptr;
                     me->view_ = nullptr;
                   }),
                   this);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));

  const auto data_dir = private_dir(per_user(g_get_user_data_dir(), options.data_dir));
  const auto cache_dir = private_dir(per_user(g_get_user_cache_dir(), options.cache_dir));
  Ref<WebKitWebsiteDataManager> data = Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  secret::lend_page_storage(data.get());
  Ref<WebKitWebContext> context =
      Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!context) throw std::runtime_error("cannot create the web context");
  register_asset_scheme(context.get(), options.assets ? std::move(options.assets) : builtin_assets());

  view_ = automation::new_web_view(context.get());
  if (!view_) throw std::runtime_error("cannot create the web view");
  apply_settings(view_, gpu_available());
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  bridge_ = std::make_unique<Bridge>(view_, commands, launcher_);
  hand_over_languages(view_);
  install_desktop_keys(window_, view_);
  install_context_menu(view_);
  watch_ = std::make_unique<WebProcessWatch>(view_, std::string(kAppEntry),
                                             [this](const char* text, bool final) { tell(text, final); });

  const std::string start = options.start_uri.empty() ? std::string(kAppEntry) : options.start_uri;
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

MainWindow::~MainWindow() {
  bridge_.reset();
  watch_.reset();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::open_outside(const std::string& url) {
  try {
    launcher_(url, [](const std::string&) {});
  } catch (...) {
    g_warning("a link could not be handed to the desktop");  // called from a GTK signal: nothing may unwind
  }
}

void MainWindow::tell(const char* text, bool final) {
  if (!notice_) return;
  gtk_label_set_text(notice_text_, text);
  gtk_info_bar_set_message_type(notice_, final ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(notice_, !final);
  if (final) gtk_widget_hide(GTK_WIDGET(view_));  // a blank page says nothing
  gtk_widget_show(GTK_WIDGET(notice_));
}

}  // namespace nvt
