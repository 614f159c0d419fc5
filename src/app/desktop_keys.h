#pragma once
// The desktop's usual keys in the main window. Alt+Left, the Back key and the mouse's
// back button ask the page to go back through its own hook `__nvBack` (the page decides;
// when it answers false nothing happens). Ctrl+Q and Ctrl+W close the window as its
// close button does. The web view's own browser shortcuts (history, reload, zoom, and
// the inspector in a release build) never run: the page is the whole app, not a site.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace nvt {

enum class KeyAction { Pass, Back, Close, Swallow };

// What a key press does; `state` is the event's modifier state.
KeyAction key_action(guint keyval, GdkModifierType state);

void install_desktop_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace nvt
