#include "app/desktop_keys.h"

#include <cmath>
#include <iterator>
#include <string>

#include "bridge/grant.h"

namespace nvt {

namespace {

constexpr guint kMouseBack = 8, kMouseForward = 9;

struct Binding {
  guint mods;
  guint keyval;
  KeyAction action;
};

constexpr guint kNone = 0, kCtrl = GDK_CONTROL_MASK, kShift = GDK_SHIFT_MASK, kAlt = GDK_MOD1_MASK;

// Keyvals in lower case; Shift is matched as pressed, so Ctrl+Shift+R is its own row.
constexpr Binding kBindings[] = {
    {kAlt, GDK_KEY_Left, KeyAction::Back},
    {kAlt, GDK_KEY_KP_Left, KeyAction::Back},
    {kNone, GDK_KEY_Back, KeyAction::Back},
    {kCtrl, GDK_KEY_q, KeyAction::Close},
    {kCtrl, GDK_KEY_w, KeyAction::Close},
    // History forward and home.
    {kAlt, GDK_KEY_Right, KeyAction::Swallow},
    {kAlt, GDK_KEY_KP_Right, KeyAction::Swallow},
    {kAlt, GDK_KEY_Home, KeyAction::Swallow},
    {kNone, GDK_KEY_Forward, KeyAction::Swallow},
    {kNone, GDK_KEY_HomePage, KeyAction::Swallow},
    // Reload.
    {kNone, GDK_KEY_F5, KeyAction::Swallow},
    {kCtrl, GDK_KEY_F5, KeyAction::Swallow},
    {kShift, GDK_KEY_F5, KeyAction::Swallow},
    {kCtrl, GDK_KEY_r, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_r, KeyAction::Swallow},
    {kNone, GDK_KEY_Reload, KeyAction::Swallow},
    {kNone, GDK_KEY_Refresh, KeyAction::Swallow},
    // Zoom, for people who need larger text: the whole page scales, so its layout follows.
    {kCtrl, GDK_KEY_plus, KeyAction::ZoomIn},
    {kCtrl | kShift, GDK_KEY_plus, KeyAction::ZoomIn},
    {kCtrl, GDK_KEY_equal, KeyAction::ZoomIn},
    {kCtrl | kShift, GDK_KEY_equal, KeyAction::ZoomIn},
    {kCtrl, GDK_KEY_minus, KeyAction::ZoomOut},
    {kCtrl | kShift, GDK_KEY_underscore, KeyAction::ZoomOut},
    {kCtrl, GDK_KEY_0, KeyAction::ZoomReset},
    {kCtrl, GDK_KEY_KP_Add, KeyAction::ZoomIn},
    {kCtrl, GDK_KEY_KP_Subtract, KeyAction::ZoomOut},
    {kCtrl, GDK_KEY_KP_0, KeyAction::ZoomReset},
    {kNone, GDK_KEY_ZoomIn, KeyAction::ZoomIn},
    {kNone, GDK_KEY_ZoomOut, KeyAction::ZoomOut},
#ifndef NVT_DEVTOOLS
    // The inspector and the page source.
    {kNone, GDK_KEY_F12, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_i, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_c, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_j, KeyAction::Swallow},
    {kCtrl, GDK_KEY_u, KeyAction::Swallow},
#endif
};

constexpr double kZoomSteps[] = {1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
constexpr double kZoomSlack = 0.001;

// The zoom level lives beside the web view's own data, so each data directory (each
// person's, each test's) keeps its own.
std::string zoom_path(WebKitWebView* view) {
  const char* dir = webkit_website_data_manager_get_base_data_directory(webkit_web_view_get_website_data_manager(view));
  return dir ? std::string(dir) + "/zoom" : std::string();
}

void set_zoom(WebKitWebView* view, double level) {
  if (std::abs(webkit_web_view_get_zoom_level(view) - level) < kZoomSlack) return;
  webkit_web_view_set_zoom_level(view, level);
  const std::string path = zoom_path(view);
  if (path.empty()) return;
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_dtostr(text, sizeof text, level);
  // A level that cannot be kept still holds for this run.
  g_file_set_contents(path.c_str(), text, -1, nullptr);
}

void restore_zoom(WebKitWebView* view) {
  const std::string path = zoom_path(view);
  gchar* text = nullptr;
  if (path.empty() || !g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return;
  webkit_web_view_set_zoom_level(view, read_zoom(text));
  g_free(text);
}

void go_back(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_app_origin(uri)) return;
  // The page answers whether it used the press; either way there is nothing more to do.
  webkit_web_view_evaluate_javascript(view, "typeof globalThis.__nvBack === 'function' && globalThis.__nvBack();", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer view) {
  switch (key_action(event->keyval, static_cast<GdkModifierType>(event->state))) {
    case KeyAction::Pass: return FALSE;
    case KeyAction::Back: go_back(WEBKIT_WEB_VIEW(view)); return TRUE;
    case KeyAction::Close: gtk_window_close(GTK_WINDOW(window)); return TRUE;
    case KeyAction::Swallow: return TRUE;
    case KeyAction::ZoomIn:
      set_zoom(WEBKIT_WEB_VIEW(view), next_zoom(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)), 1));
      return TRUE;
    case KeyAction::ZoomOut:
      set_zoom(WEBKIT_WEB_VIEW(view), next_zoom(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)), -1));
      return TRUE;
    case KeyAction::ZoomReset: set_zoom(WEBKIT_WEB_VIEW(view), 1.0); return TRUE;
  }
  return FALSE;
}

gboolean on_button(GtkWidget* view, GdkEventButton* event, gpointer) {
  if (event->button != kMouseBack && event->button != kMouseForward) return FALSE;
  if (event->type == GDK_BUTTON_PRESS && event->button == kMouseBack) go_back(WEBKIT_WEB_VIEW(view));
  return TRUE;
}

// Ctrl with the wheel zooms in a browser; here it does nothing.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  return (event->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
}

}  // namespace

KeyAction key_action(guint keyval, GdkModifierType state) {
  const guint mods = state & (kCtrl | kShift | kAlt | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);
  const guint key = gdk_keyval_to_lower(keyval);
  for (const Binding& b : kBindings) {
    if (b.keyval == key && b.mods == mods) return b.action;
  }
  return KeyAction::Pass;
}

double next_zoom(double now, int direction) {
  if (direction > 0) {
    for (double step : kZoomSteps)
      if (step > now + kZoomSlack) return step;
    return std::end(kZoomSteps)[-1];
  }
  for (auto step = std::rbegin(kZoomSteps); step != std::rend(kZoomSteps); ++step)
    if (*step < now - kZoomSlack) return *step;
  return kZoomSteps[0];
}

double read_zoom(const char* text) {
  if (!text) return 1.0;
  char* end = nullptr;
  const double level = g_ascii_strtod(text, &end);
  if (end == text) return 1.0;
  for (double step : kZoomSteps)
    if (std::abs(step - level) < kZoomSlack) return step;
  return 1.0;
}

void install_desktop_keys(GtkWindow* window, WebKitWebView* view) {
  restore_zoom(view);
  // Handlers of the window's key signal run before the window hands the key to the
  // focused web view, so the page never sees the keys taken here.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace nvt
