#pragma once
// The desktop's usual keys in the main window. Alt+Left, the Back key and the mouse's
// back button ask the page to go back through its own hook `__nvBack` (the page decides;
// when it answers false nothing happens). Ctrl+Q and Ctrl+W close the window as its
// close button does. Ctrl with plus, minus and 0 zoom the page in fixed steps up to 200 %,
// kept in the web view's data directory for the next run. The web view's other browser
// shortcuts (history, reload, and the inspector in a release build) never run: the page
// is the whole app, not a site. Everything else, Ctrl+K and Alt with a digit included,
// goes to the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace nvt {

enum class KeyAction { Pass, Back, Close, Swallow, ZoomIn, ZoomOut, ZoomReset };

// What a key press does; `state` is the event's modifier state.
KeyAction key_action(guint keyval, GdkModifierType state);

// The zoom step after `now` in `direction` (+1 larger, -1 smaller), staying within the
// steps; a level between steps moves to the nearest step that way.
double next_zoom(double now, int direction);

// A zoom level read back from its file's text: one of the steps, else 1.
double read_zoom(const char* text);

void install_desktop_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace nvt
