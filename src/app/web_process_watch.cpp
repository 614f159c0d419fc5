/*
 * Reloads the page each time its web process ends, at most kMaxRestarts times within any sliding
 * kRestartWindowSeconds, then gives up for good and tells the window so. The constructor hooks the
 * view's termination signal and the destructor unhooks it, so the watch must be destroyed before
 * the view is. Each ending passes through a static trampoline that keeps exceptions out of GTK.
 */
#include "app/web_process_watch.h"

#include <exception>

#include "bridge/grant.h"

namespace nvt {

namespace {

const char* reason_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the host";
  }
  // Reached only for a reason value that none of the three cases covers.
  return "ended";
}

}  // namespace

WebProcessWatch::WebProcessWatch(WebKitWebView* view, std::string entry_uri, Tell tell)
    : view_(view), entry_uri_(std::move(entry_uri)), tell_(std::move(tell)) {
  handler_ = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessWatch::~WebProcessWatch() { g_signal_handler_disconnect(view_, handler_); }

void WebProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  try {
    static_cast<WebProcessWatch*>(self)->terminated(reason);
  } catch (const std::exception& e) {
    g_warning("the page could not be loaded again: %s", e.what());  // nothing may unwind through GTK
  }
}

void WebProcessWatch::terminated(WebKitWebProcessTerminationReason reason) {
  g_warning("the web process %s", reason_name(reason));
  // Once it has given up, later endings are only logged.
  if (gave_up_) return;
  const gint64 now = g_get_monotonic_time();
  // Restart times older than the window drop off the front; with three restarts kept inside 60
  // seconds, a fourth ending gives up.
  while (!restarts_.empty() && now - restarts_.front() > gint64(kRestartWindowSeconds) * G_USEC_PER_SEC)
    restarts_.pop_front();
  if (restarts_.size() >= static_cast<size_t>(kMaxRestarts)) {
    gave_up_ = true;
    tell_(kGaveUpNotice, true);
    return;
  }
  restarts_.push_back(now);
  // Back to the screen the person was on; the page's own start-up takes it from there.
  const char* current = webkit_web_view_get_uri(view_);
  // When there is no URI or it is outside the app origin, the reload goes to the entry document.
  const std::string uri = current && is_app_origin(current) ? current : entry_uri_;
  webkit_web_view_load_uri(view_, uri.c_str());
  tell_(kReopenedNotice, false);
}

}  // namespace nvt
