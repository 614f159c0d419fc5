// A page process for tests that must kill the app part-way and start it again: the real
// main window, web view and relay, pointed at a stand-in service, with a data directory
// that outlives the process. Page scripts arrive on standard input, one a line; each runs
// as the body of an async function and its JSON result goes out as one line.
//
//   page_process <service origin> <CA file> <directory for data and cache>
//
// It writes "ready" once the entry document has loaded, and ends when standard input closes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/main_window.h"
#include "relay/relay.h"
#include "util/glib_owned.h"

namespace {

void reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void on_script_done(GObject* source, GAsyncResult* res, gpointer) {
  GError* raw = nullptr;
  auto value = nvt::Ref<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &raw));
  nvt::OwnedError error(raw);
  if (!value) {
    reply(std::string("{\"script_error\":\"") + (error ? error.get()->message : "?") + "\"}");
    return;
  }
  nvt::OwnedString text(jsc_value_to_string(value.get()));
  reply(text.get());
}

void run_script(WebKitWebView* view, const std::string& body) {
  const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                              "})() ?? null); } catch (e) { return JSON.stringify({thrown: String(e)}); }";
  webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_script_done, nullptr);
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer view) {
  if (condition & G_IO_IN) {
    gchar* raw = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
    nvt::OwnedString line(raw);
    if (status == G_IO_STATUS_NORMAL && line) {
      std::string script(line.get(), length);
      while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.pop_back();
      run_script(static_cast<WebKitWebView*>(view), script);
      return G_SOURCE_CONTINUE;
    }
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  }
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// "ready" once the entry document has loaded, so that scripts run in the app's own page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
  reply("ready");
}

std::string slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: page_process <origin> <ca.pem> <dir>\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  using std::chrono::milliseconds;
  nvt::CommandTable commands;
  nvt::relay::register_commands(commands,
                                nvt::relay::Config{argv[1], slurp(argv[2]), milliseconds(3000), milliseconds(10000)});
  nvt::WindowOptions options;
  options.data_dir = std::string(argv[3]) + "/data";
  options.cache_dir = std::string(argv[3]) + "/cache";
  options.launcher = [](const std::string&, std::function<void(std::string)> done) { done(""); };
  nvt::MainWindow window(commands, std::move(options));
  g_signal_connect(window.view(), "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_channel_set_encoding(input, nullptr, nullptr);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, window.view());
  g_io_channel_unref(input);  // the watch holds its own reference
  gtk_main();
  return 0;
}
