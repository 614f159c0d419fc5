#include "bridge/url_opener.h"

#include <gio/gio.h>

#include <memory>

#include "util/glib_owned.h"

namespace nvt {

UrlLauncher desktop_launcher() {
  return [](const std::string& url, std::function<void(std::string)> done) {
    using Done = std::function<void(std::string)>;
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> finish(static_cast<Done*>(data));
          GError* raw = nullptr;
          g_app_info_launch_default_for_uri_finish(result, &raw);
          OwnedError error(raw);
          try {
            (*finish)(error ? std::string("cannot open link: ") + error.get()->message : std::string());
          } catch (...) {
            g_warning("the outcome of opening a link was lost");  // nothing may unwind through GLib
          }
        },
        new Done(std::move(done)));
  };
}

}  // namespace nvt
