#pragma once
// The page bridge: `__hostBridge.runCommand` and `__hostBridge.openLink`, carried by
// WebKit script messages with reply. Calls arrive on the GTK thread; commands run on
// the worker pool; answers go back on the GTK thread in the order they finish.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "bridge/command.h"
#include "bridge/url_opener.h"
#include "bridge/worker_pool.h"

namespace nvt {

extern const char* const kBridgeScript;

class Bridge {
 public:
  // Installs the page script (allow-listed to the app's origin) and the message handler
  // into the view's content manager. `commands` must outlive the bridge.
  Bridge(WebKitWebView* view, const CommandTable& commands, UrlLauncher launcher);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  struct Call;
  struct Shared;

  static void on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply) noexcept;
  void dispatch(JSCValue* value, const std::shared_ptr<Call>& call);
  void run_command(const std::string& name, Json args, const std::shared_ptr<Call>& call);
  void open_url(const std::string& url, const std::shared_ptr<Call>& call);

  WebKitWebView* view_;
  const CommandTable& commands_;
  UrlLauncher launcher_;
  std::shared_ptr<Shared> shared_;
  WorkerPool pool_;
  gulong message_handler_ = 0;
  gulong load_handler_ = 0;
};

}  // namespace nvt
