/*
 * Creates the window's web view from the given context and sets nothing else on it.
 */
#include "app/automation.h"

namespace nvt::automation {

WebKitWebView* new_web_view(WebKitWebContext* context) {
  return WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
}

}  // namespace nvt::automation
