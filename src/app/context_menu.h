#pragma once
// The web view's context menu keeps what serves the person's text (cut, copy, paste,
// select all, spelling, input methods) and drops what belongs to a browser: history,
// reload and stop, new windows, downloads and the inspector. A menu left empty does
// not open.

#include <webkit2/webkit2.h>

namespace nvt {

void install_context_menu(WebKitWebView* view);

}  // namespace nvt
