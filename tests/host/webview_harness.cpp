/*
 * Builds the real main window for tests: fixture pages are served before the built-in asset table,
 * the URL launcher only records what it is given, and web data lives under a fresh or caller-given
 * directory. Every wait pumps the default GLib main context in short non-blocking turns under a
 * 20-second limit. The constructor, load and run therefore return only once the page has finished
 * or the limit has passed. The destructor drops the window before deleting a directory the harness
 * made.
 */
#include "webview_harness.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <memory>

#include "assets/asset_server.h"
#include "assets/policy.h"
#include "bridge/grant.h"

namespace nvt::test {

std::string fixture_policy() { return assets::document_policy({}); }

namespace {

// One turn of the main loop that never blocks for long, so the waits' time limits hold
// even when nothing at all happens.
void iterate() {
  if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

}  // namespace

WebViewHarness::WebViewHarness(const CommandTable& commands, std::vector<Fixture> pages, std::string start_path,
                               std::string root, std::chrono::milliseconds link_gap) {
  // g_mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/nvt-host-test-XXXXXX";
  own_dir_ = root.empty();
  dir_ = own_dir_ ? g_mkdtemp(tmpl) : std::move(root);
  WindowOptions options;
  options.data_dir = dir_ + "/data";
  options.cache_dir = dir_ + "/cache";
  options.start_uri = std::string(kAppOrigin) + start_path;
  options.link_gap = link_gap;
  // Records the URL and answers at once with an empty string, so nothing outside the test is
  // opened.
  options.launcher = [this](const std::string& url, std::function<void(std::string)> done) {
    opened_.push_back(url);
    done("");
  };
  // The pages are moved into the callback, which owns them for as long as the window keeps it.
  options.assets = [pages = std::move(pages)](std::string_view uri) -> std::variant<assets::Answer, std::string> {
    // The leading slash is added so the name compares with Fixture::path, such as "/bridge.html".
    const std::string path = "/" + assets::requested_name(uri);
    for (const auto& page : pages) {
      // The first fixture with a matching path wins; later duplicates are never served.
      if (page.path != path) continue;
      assets::Answer answer{200, page.content_type, page.body, {{"Content-Type", page.content_type}}};
      if (page.content_type == "text/html" && page.with_policy)
        answer.headers.emplace_back("Content-Security-Policy", fixture_policy());
      return answer;
    }
    // Any path without a fixture gets the same answer the app itself would give.
    return builtin_assets()(uri);
  };
  window_ = std::make_unique<MainWindow>(commands, std::move(options));
  wait_loaded();
}

WebViewHarness::~WebViewHarness() {
  // The window goes first, and the loop runs 50 ms so its teardown callbacks finish before the
  // directory is deleted.
  window_.reset();
  spin(50);
  if (!own_dir_) return;
  std::string cmd = "rm -rf '" + dir_ + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
}

void WebViewHarness::spin(int ms) {
  // Monotonic time is in microseconds; the gint64 cast keeps ms * 1000 from overflowing int.
  const gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

void WebViewHarness::load(const std::string& path) {
  webkit_web_view_load_uri(view(), (std::string(kAppOrigin) + path).c_str());
  wait_loaded();
}

void WebViewHarness::wait_loaded() {
  const gint64 until = g_get_monotonic_time() + 20'000'000;
  // Gives a just-requested load time to report itself as loading before the loop checks it.
  spin(20);
  while (webkit_web_view_is_loading(view()) && g_get_monotonic_time() < until) iterate();
  ASSERT_FALSE(webkit_web_view_is_loading(view())) << "page did not finish loading";
}

std::string WebViewHarness::run(const std::string& body) {
  // Shared with the callback: when the wait gives up, a late answer must still find
  // its record alive, so the record is not on this stack frame.
  struct Result {
    bool done = false;
    std::string json;
  };
  auto result = std::make_shared<Result>();
  const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                              "})() ?? null); } catch (e) { return JSON.stringify({thrown: String(e)}); }";
  webkit_web_view_call_async_javascript_function(
      view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes over the heap-held shared_ptr passed as user data, so it is freed when the
        // callback ends.
        std::unique_ptr<std::shared_ptr<Result>> owner(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **owner;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          r.json = text;
          g_free(text);
          g_object_unref(value);
        } else {
          // A failure inside WebKit rather than in the script comes back as {"script_error":
          // message}.
          r.json = std::string("{\"script_error\":\"") + (error ? error->message : "?") + "\"}";
          if (error) g_error_free(error);
        }
        r.done = true;
      },
      new std::shared_ptr<Result>(result));
  const gint64 until = g_get_monotonic_time() + 20'000'000;
  while (!result->done && g_get_monotonic_time() < until) iterate();
  // EXPECT rather than ASSERT, so the test goes on; on timeout the returned text is empty.
  EXPECT_TRUE(result->done) << "script did not finish: " << body;
  return result->json;
}

}  // namespace nvt::test
