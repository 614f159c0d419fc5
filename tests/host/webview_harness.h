#pragma once
// Drives the real main window and web view under Xvfb: serves fixture pages on the
// app's origin with the real content policy, records what the URL opener was given,
// and runs page scripts to completion.

#include <chrono>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "bridge/command.h"

namespace nvt::test {

struct Fixture {
  std::string path;  // e.g. "/bridge.html"
  std::string content_type;
  std::string body;
  bool with_policy = true;  // HTML only: serve the app's content policy with it
};

class WebViewHarness {
 public:
  // `pages` are served first; other paths come from the built-in asset table. The web
  // view keeps its data under `root` (left in place, so a later harness can start where
  // this one ended, like a restarted app), or under a fresh directory removed at the end.
  // Links go out unpaced unless `link_gap` says otherwise.
  WebViewHarness(const CommandTable& commands, std::vector<Fixture> pages, std::string start_path,
                 std::string root = "", std::chrono::milliseconds link_gap = std::chrono::milliseconds(0));
  ~WebViewHarness();

  // Iterates the main loop until the current page has finished loading.
  void wait_loaded();
  // Loads `path` of the app's origin and waits for it.
  void load(const std::string& path);
  // Runs `body` as an async function in the page and returns its result as JSON text;
  // a thrown value comes back as {"thrown": "..."}.
  std::string run(const std::string& body);
  // Iterates the main loop for `ms` milliseconds.
  static void spin(int ms);

  WebKitWebView* view() const { return window_->view(); }
  MainWindow& window() { return *window_; }
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::string dir_;
  bool own_dir_ = true;
  std::vector<std::string> opened_;
  std::unique_ptr<MainWindow> window_;
};

// The policy header an HTML fixture is served with: the app's configured policy.
std::string fixture_policy();

}  // namespace nvt::test
