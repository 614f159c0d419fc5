#pragma once
// When the web process ends under the page (out of memory, a fault in the engine), the
// window would stay blank for ever. The watch loads the app again and says so; its
// session and unsent work live in the web view's storage, so they survive. A page that
// keeps ending its process is not restarted for ever: past a few restarts in a minute
// the window says so and stays as it is.

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <string>

namespace nvt {

// What the person is told, once for each event.
inline constexpr const char* kReopenedNotice = "The app stopped unexpectedly and was opened again.";
inline constexpr const char* kGaveUpNotice = "The app keeps stopping. Close this window and open the app again.";

class WebProcessWatch {
 public:
  // Restarts allowed within kRestartWindowSeconds; the next ending gives up.
  static constexpr int kMaxRestarts = 3;
  static constexpr int kRestartWindowSeconds = 60;

  // `tell(text, final)` shows a notice on the GTK thread; `final` when the app gave up.
  using Tell = std::function<void(const char* text, bool final)>;

  WebProcessWatch(WebKitWebView* view, std::string entry_uri, Tell tell);
  ~WebProcessWatch();
  WebProcessWatch(const WebProcessWatch&) = delete;
  WebProcessWatch& operator=(const WebProcessWatch&) = delete;

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  void terminated(WebKitWebProcessTerminationReason reason);

  WebKitWebView* view_;
  std::string entry_uri_;
  Tell tell_;
  std::deque<gint64> restarts_;  // monotonic times of the recent restarts, oldest first
  gulong handler_ = 0;
  bool gave_up_ = false;
};

}  // namespace nvt
