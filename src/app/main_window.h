#pragma once
// The one window: a GtkWindow labelled `main` holding the web view that shows the
// embedded page, with its storage, settings, navigation lock and permission rules.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/asset_scheme.h"
#include "app/web_process_watch.h"
#include "bridge/bridge.h"
#include "bridge/link_pace.h"

namespace nvt {

struct WindowOptions {
  std::string data_dir;                           // empty: the per-user data directory for the app identifier
  std::string cache_dir;                          // empty: the per-user cache directory for the app identifier
  AssetSource assets;                             // empty: the built-in asset table
  UrlLauncher launcher;                           // empty: the desktop's launcher
  std::string start_uri;                          // empty: the entry document
  std::chrono::milliseconds link_gap = kLinkGap;  // the shortest time between two links handed out
};

class MainWindow {
 public:
  // Throws std::runtime_error when the window or its web view cannot be built.
  MainWindow(const CommandTable& commands, WindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Hands an allowed outside URL to the desktop (a link that asked for a new window).
  void open_outside(const std::string& url);

 private:
  // Shows `text` in the bar above the page; `final` replaces the page with it.
  void tell(const char* text, bool final);

  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GtkInfoBar* notice_ = nullptr;
  GtkLabel* notice_text_ = nullptr;
  std::unique_ptr<WebProcessWatch> watch_;
  UrlLauncher launcher_;
  std::unique_ptr<Bridge> bridge_;
};

}  // namespace nvt
