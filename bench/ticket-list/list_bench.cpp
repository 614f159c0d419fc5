// Runs the ticket-list measurement in the app's own window and web view, under Xvfb,
// with the embedded page and its content policy. Driven by run.mjs:
//   nvt-list-bench SCRIPT_FILE
// SCRIPT_FILE holds the body of an async function whose answer is printed as JSON text.

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "bridge/command.h"

namespace {

// Filled by finished; done is set once the call's result or its error has been turned into text.
struct Answer {
  bool done = false;
  std::string text;
};

// Each iteration may block until some event arrives, so the deadline is checked only after a
// wake-up and can be overrun.
void spin_until(const bool& flag, gint64 timeout_us) {
  const gint64 until = g_get_monotonic_time() + timeout_us;
  while (!flag && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    char* text = jsc_value_to_string(value);
    answer->text = text;
    g_free(text);
    g_object_unref(value);
  } else {
    // A failure is wrapped as an object with an error field, so the caller always receives text
    // shaped as JSON.
    answer->text = std::string("{\"error\":\"") + (error ? error->message : "unknown") + "\"}";
    if (error) g_error_free(error);
  }
  answer->done = true;
}

std::string call(WebKitWebView* view, const std::string& body, gint64 timeout_us) {
  Answer answer;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, finished,
                                                 &answer);
  spin_until(answer.done, timeout_us);
  // A call that never finishes yields the timed-out error object.
  return answer.done ? answer.text : "{\"error\":\"timed out\"}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nvt-list-bench SCRIPT_FILE\n");
    return 2;
  }
  gchar* script = nullptr;
  if (!g_file_get_contents(argv[1], &script, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string body = script;
  g_free(script);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }

  // Fresh storage, so no stored session draws anything but the sign-in screen.
  char tmpl[] = "/tmp/nvt-list-bench-XXXXXX";
  const std::string dir = g_mkdtemp(tmpl);
  int status = 0;
  {
    nvt::CommandTable commands;
    nvt::WindowOptions options;
    options.data_dir = dir + "/data";
    options.cache_dir = dir + "/cache";
    nvt::MainWindow window(commands, std::move(options));
    WebKitWebView* view = window.view();

    bool loaded = false;
    // 20'000'000 µs gives the sign-in screen 20 seconds to appear.
    const gint64 until = g_get_monotonic_time() + 20'000'000;
    while (!loaded && g_get_monotonic_time() < until) {
      g_main_context_iteration(nullptr, TRUE);
      // Loaded only when loading has stopped and the page has an element with id lf; each probe
      // waits up to 1 second.
      loaded = !webkit_web_view_is_loading(view) &&
               call(view, "return !!document.querySelector('#lf');", 1'000'000) == "true";
    }
    if (!loaded) {
      std::fprintf(stderr, "the sign-in screen never showed\n");
      status = 1;
    } else {
      // The measured script gets 300'000'000 µs, five minutes, to settle.
      std::printf("%s\n", call(view, body, 300'000'000).c_str());
    }
  }
  const std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
  return status;
}
