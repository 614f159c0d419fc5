#include "app/desktop_keys.h"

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
    // Zoom.
    {kCtrl, GDK_KEY_plus, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_plus, KeyAction::Swallow},
    {kCtrl, GDK_KEY_equal, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_equal, KeyAction::Swallow},
    {kCtrl, GDK_KEY_minus, KeyAction::Swallow},
    {kCtrl, GDK_KEY_0, KeyAction::Swallow},
    {kCtrl, GDK_KEY_KP_Add, KeyAction::Swallow},
    {kCtrl, GDK_KEY_KP_Subtract, KeyAction::Swallow},
    {kCtrl, GDK_KEY_KP_0, KeyAction::Swallow},
    {kNone, GDK_KEY_ZoomIn, KeyAction::Swallow},
    {kNone, GDK_KEY_ZoomOut, KeyAction::Swallow},
#ifndef NVT_DEVTOOLS
    // The inspector and the page source.
    {kNone, GDK_KEY_F12, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_i, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_c, KeyAction::Swallow},
    {kCtrl | kShift, GDK_KEY_j, KeyAction::Swallow},
    {kCtrl, GDK_KEY_u, KeyAction::Swallow},
#endif
};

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

void install_desktop_keys(GtkWindow* window, WebKitWebView* view) {
  // Handlers of the window's key signal run before the window hands the key to the
  // focused web view, so the page never sees the keys taken here.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace nvt
