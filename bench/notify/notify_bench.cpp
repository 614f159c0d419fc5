// Idle cost of the notice watcher: the real app signed in as a technician against the
// stand-in service, left alone on its first screen, first with the watcher stopped and
// then with it looking every minute. Prints the CPU share of one core used by the app's
// processes (this one and its web and network processes; not the stand-in service) in
// each phase. Run through bench/notify/run.sh.

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <filesystem>

#include "app/main_window.h"
#include "fake_service.h"
#include "identity.h"
#include "notify/notifications.h"
#include "relay/relay.h"
#include "util/glib_owned.h"

namespace {

// One /proc entry: its parent pid, its command name and the CPU ticks it has used in user and
// kernel mode together.
struct Proc {
  int ppid = 0;
  std::string comm;
  long long ticks = 0;
};

// utime + stime of every process, with its parent and name.
std::map<int, Proc> processes() {
  // Keyed by pid; entries whose name is not all digits are not processes and are skipped.
  std::map<int, Proc> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name sits between the first '(' and the last ')', so a name that itself holds
    // parentheses is still cut out whole.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    Proc p;
    p.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // After the closing parenthesis, f[0] is the state and f[1] the parent pid; f[11] and f[12]
    // are utime and stime, fields 14 and 15 of the stat line. Shorter lines are dropped.
    if (f.size() < 13) continue;
    p.ppid = std::atoi(f[1].c_str());
    p.ticks = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
    all[std::atoi(name.c_str())] = p;
  }
  return all;
}

// CPU ticks of this process and its descendants, the stand-in service aside.
long long app_ticks() {
  const auto all = processes();
  long long sum = 0;
  // Depth-first walk from this process over the parent links. A process named "node" is skipped
  // before its children are queued, so its whole subtree stays out of the sum.
  std::vector<int> todo{getpid()};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    auto it = all.find(pid);
    if (it == all.end() || it->second.comm == "node") continue;
    sum += it->second.ticks;
    for (const auto& [child, p] : all) {
      if (p.ppid == pid) todo.push_back(child);
    }
  }
  return sum;
}

// Runs the main loop, idle, for `seconds`.
void idle(int seconds) {
  // A private loop on the default context: the page's sources and the watcher's timers keep
  // running while it waits.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add_seconds(
      seconds,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

// The CPU share of one core the app used while idle for `seconds`, in percent.
double measure(int seconds) {
  const long long before = app_ticks();
  const gint64 start = g_get_monotonic_time();
  idle(seconds);
  const double wall = double(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  // Ticks over clock ticks per second give CPU seconds, over the wall seconds a share. For
  // example, 60 ticks at 100 per second over 120 s is 0.6 s / 120 s, or 0.5 %.
  return 100.0 * double(app_ticks() - before) / double(sysconf(_SC_CLK_TCK)) / wall;
}

// Runs `body` as an async function in the page; answers its JSON result.
std::string run(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    std::string json;
  };
  // Shared, so the Result lives as long as either this frame or the callback still needs it.
  auto result = std::make_shared<Result>();
  // `undefined` becomes null, and an exception becomes a {thrown: ...} object rather than a failed
  // call. The answer is therefore JSON text, or empty when the call itself gave no value.
  const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                              "})() ?? null); } catch (e) { return JSON.stringify({thrown: String(e)}); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes back the heap copy of the shared pointer passed as user data, so it is freed once
        // this callback ends.
        std::unique_ptr<std::shared_ptr<Result>> owner(static_cast<std::shared_ptr<Result>*>(data));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
        if (value) {
          nvt::OwnedString text(jsc_value_to_string(value));
          (*owner)->json = text.get();
          g_object_unref(value);
        }
        (*owner)->done = true;
      },
      new std::shared_ptr<Result>(result));
  while (!result->done) g_main_context_iteration(nullptr, TRUE);
  return result->json;
}

// Polls `condition` every 100 ms up to 300 times, about 30 s. It is true only when the answer is
// exactly "true"; a thrown error or a timeout both give false.
bool wait_for(WebKitWebView* view, const std::string& condition) {
  return run(view, "for (let i = 0; i < 300; i++) { if (" + condition +
                       ") return true; await new Promise((r) => setTimeout(r, 100)); } return false;") == "true";
}

}  // namespace

int main(int argc, char** argv) {
  // The run lasts at least 30 s per phase, and 120 s when no argument is given.
  const int seconds = argc > 1 ? std::max(30, std::atoi(argv[1])) : 120;
  nvt::relay::start_http_library();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under tools/with-display.sh\n");
    return 1;
  }
  nvt::test::FakeService service;
  if (!service.ok()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    return 1;
  }
  nvt::CommandTable commands;
  nvt::relay::register_commands(commands, service.relay_config());
  nvt::notify::register_commands(commands);

  char tmpl[] = "/tmp/nvt-notify-bench-XXXXXX";
  const std::string dir = g_mkdtemp(tmpl);
  nvt::WindowOptions options;
  options.data_dir = dir + "/data";
  options.cache_dir = dir + "/cache";
  auto window = std::make_unique<nvt::MainWindow>(commands, std::move(options));
  nvt::Ref<GtkApplication> app =
      nvt::Ref<GtkApplication>::adopt(gtk_application_new(nvt::identity::kIdentifier, G_APPLICATION_NON_UNIQUE));
  // The target is looked up each time an action fires, through the captured `window`, so it must
  // outlive `app`.
  nvt::notify::install_actions(G_APPLICATION(app.get()), [&window] {
    return nvt::notify::Target{window->window(), window->view()};
  });
  g_application_register(G_APPLICATION(app.get()), nullptr, nullptr);

  // Scripts run only once a URI is set and loading has ended.
  WebKitWebView* view = window->view();
  while (webkit_web_view_is_loading(view) || !webkit_web_view_get_uri(view)) g_main_context_iteration(nullptr, TRUE);
  // Stays 1 unless the sign-in screen draws and the sign-in succeeds.
  int status = 1;
  if (!wait_for(view, "document.querySelector('#lf')")) {
    std::fprintf(stderr, "the sign-in screen did not draw\n");
  } else {
    run(view, R"(
      const form = document.querySelector('#lf');
      form.elements.tenant.value = 'acme';
      form.elements.email.value = 'tech@acme.test';
      form.elements.password.value = 'vexa';
      form.requestSubmit();
      return 1;)");
    if (!wait_for(view, "!document.querySelector('#lf') && document.querySelector('nav')")) {
      std::fprintf(stderr, "sign-in failed\n");
    } else {
      // The same module expression goes into each script; the page's module cache makes every
      // import return one instance.
      const char* watcher = "(await import('./lib/watcher.js'))";
      run(view,
          std::string(watcher) + ".keepSettings({'job-assigned': false, 'job-due': false, payment: false}); return 1;");
      // Captured for the report, so the output shows whether watching really stopped.
      const std::string off = run(view, std::string("return ") + watcher + ".isWatching();");
      // Ten untimed seconds let work set off by the settings change fall outside the measured
      // phase.
      idle(10);
      const double without = measure(seconds);
      run(view, std::string(watcher) + ".keepSettings({}); return 1;");
      const std::string on = run(view, std::string("return ") + watcher + ".isWatching();");
      idle(10);  // the first look comes 5 s after the start
      const double with = measure(seconds);
      std::printf("idle CPU of the app's processes over %d s, %% of one core\n", seconds);
      std::printf("  watcher stopped (watching: %s): %.3f %%\n", off.c_str(), without);
      std::printf("  watcher looking every minute (watching: %s): %.3f %%\n", on.c_str(), with);
      // The first phase is the baseline, so the difference is what looking every minute adds.
      std::printf("  the watcher's share: %.3f %% (target: under 1 %%)\n", with - without);
      status = 0;
    }
  }
  // The window goes before the application reference, and both go before the temporary directory
  // is removed.
  window.reset();
  app = {};
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
