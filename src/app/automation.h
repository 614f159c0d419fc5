#pragma once
// How the window's web view comes into being. The shipped program links
// no_automation.cpp: a plain view. The test build (CMake option NVT_AUTOMATION) links
// automation.cpp instead, so that a WebDriver service can start this very program and
// drive its window.

#include <webkit2/webkit2.h>

namespace nvt::automation {

// Makes the web view for `context`; called once, before anything is loaded in it.
// Returns a floating reference, as webkit_web_view_new_with_context does.
WebKitWebView* new_web_view(WebKitWebContext* context);

}  // namespace nvt::automation
