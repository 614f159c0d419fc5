/*
 * Builds UrlLaunchers: one that hands a URL to GIO's asynchronous default-handler launch and
 * reports only a fixed error text, and a wrapper that lets one link through per gap.
 */
#include "bridge/url_opener.h"

#include <gio/gio.h>

#include <memory>

#include "bridge/link_pace.h"

#include "util/glib_owned.h"

namespace nvt {

UrlLauncher desktop_launcher() {
  return [](const std::string& url, std::function<void(std::string)> done) {
    using Done = std::function<void(std::string)>;
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          // The callback stored with new Done is adopted here, so it is freed on every path once
          // GIO reports back.
          std::unique_ptr<Done> finish(static_cast<Done*>(data));
          GError* raw = nullptr;
          g_app_info_launch_default_for_uri_finish(result, &raw);
          OwnedError error(raw);
          try {
            if (error) g_debug("a link was not opened: %s", error.get()->message);
            (*finish)(error ? std::string("cannot open link") : std::string());
          } catch (...) {
            g_warning("the outcome of opening a link was lost");  // nothing may unwind through GLib
          }
        },
        new Done(std::move(done)));
  };
}

UrlLauncher paced(UrlLauncher inner, std::chrono::milliseconds gap) {
  // The pace sits in a shared_ptr, so every copy of the returned std::function shares one pace
  // instead of each counting on its own.
  return [inner = std::move(inner), pace = std::make_shared<LinkPace>(gap)](const std::string& url,
                                                                            std::function<void(std::string)> done) {
    if (!pace->admit(LinkPace::Clock::now())) return done(kTooManyLinks);
    inner(url, std::move(done));
  };
}

}  // namespace nvt
