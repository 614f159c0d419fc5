// The web process ends under the page, killed as the kernel's out-of-memory killer
// would: the app loads itself again with its storage intact and says so, and gives up
// with a clear message when the process keeps ending.

#include <dirent.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "webview_harness.h"

namespace nvt::test {
namespace {

// The web processes this process started, found through /proc.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, so read from the last ")".
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && name.starts_with("WebKitWebProces") && state != 'Z') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// The text of the notice bar, when it shows.
std::string notice(GtkWindow* window) {
  std::string text;
  std::vector<GtkWidget*> todo{GTK_WIDGET(window)};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (!gtk_widget_get_visible(w)) continue;
    if (GTK_IS_LABEL(w)) text += gtk_label_get_text(GTK_LABEL(w));
    if (GTK_IS_CONTAINER(w)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
      g_list_free(children);
    }
  }
  return text;
}

// Closes the notice bar as its close button does.
void close_notice(GtkWindow* window) {
  std::vector<GtkWidget*> todo{GTK_WIDGET(window)};
  while (!todo.empty()) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (GTK_IS_INFO_BAR(w) && gtk_widget_get_visible(w)) gtk_info_bar_response(GTK_INFO_BAR(w), GTK_RESPONSE_CLOSE);
    if (!GTK_IS_CONTAINER(w)) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
  }
}

// Kills the page's web process and waits until the window has reacted: `expected` shows.
void kill_page_and_wait(WebViewHarness& harness, const std::string& expected) {
  const auto victims = web_processes();
  ASSERT_FALSE(victims.empty()) << "no web process found";
  // Closed first, so that its showing again is this crash's doing.
  close_notice(harness.window().window());
  ASSERT_EQ(notice(harness.window().window()), "");
  for (const pid_t pid : victims) kill(pid, SIGKILL);
  const gint64 until = g_get_monotonic_time() + 15'000'000;
  while (notice(harness.window().window()) != expected && g_get_monotonic_time() < until) WebViewHarness::spin(20);
  ASSERT_EQ(notice(harness.window().window()), expected);
}

TEST(WebProcessEnds, TheAppReloadsThenGivesUp) {
  CommandTable none;
  WebViewHarness harness(none, {{"/crash.html", "text/html", "<!doctype html><title>crash</title><p>page</p>"}},
                         "/crash.html#tickets");
  EXPECT_EQ(notice(harness.window().window()), "");
  harness.run("localStorage.setItem('kept', 'yes'); window.marker = 1; return 1;");

  for (int restart = 1; restart <= WebProcessWatch::kMaxRestarts; ++restart) {
    kill_page_and_wait(harness, kReopenedNotice);
    harness.wait_loaded();
    // A fresh document on the same screen, its storage intact.
    EXPECT_EQ(harness.run("return [window.marker ?? null, localStorage.getItem('kept'), location.hash];"),
              R"([null,"yes","#tickets"])")
        << "restart " << restart;
    harness.run("window.marker = 1; return 1;");
  }

  kill_page_and_wait(harness, kGaveUpNotice);
  WebViewHarness::spin(500);
  EXPECT_FALSE(webkit_web_view_is_loading(harness.view())) << "loaded again after giving up";
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(harness.view())));
  EXPECT_EQ(notice(harness.window().window()), kGaveUpNotice);
}

}  // namespace
}  // namespace nvt::test
