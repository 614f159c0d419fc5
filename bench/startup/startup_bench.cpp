// Start-up benchmark, run under Xvfb (bench/startup/run.sh): launches a program cold
// (fresh data and cache directories), times launch to the first drawn sign-in screen,
// seen from outside as known pixel colours, then measures the settled process tree's
// proportional set size. The app runs beside a minimal WebKitGTK window of our own
// that serves the same web/ files, in the same run.

// Xlib's macros must come after the standard headers.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Subject {
  std::string name;
  std::vector<std::string> argv;
};

struct Sample {
  double screen_ms = -1;
  double pss_mib = 0;
};

// The sign-in screen: the dark hero band near the top, the green "Sign in" button.
struct Probe {
  int x, y;
  unsigned rgb;
};
const Probe kProbes[] = {{20, 20, 0x111113}, {60, 503, 0x4ade80}};

bool near(unsigned a, unsigned b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int da = int((a >> shift) & 0xff), db = int((b >> shift) & 0xff);
    if (std::abs(da - db) > 12) return false;
  }
  return true;
}

bool screen_drawn(Display* d) {
  // Both programs centre their 420 by 860 window on the screen.
  Screen* s = DefaultScreenOfDisplay(d);
  const int left = (WidthOfScreen(s) - 420) / 2, top = (HeightOfScreen(s) - 860) / 2;
  for (const auto& p : kProbes) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), left + p.x, top + p.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    if (!near(pixel, p.rgb)) return false;
  }
  return true;
}

std::vector<pid_t> tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const pid_t pid = atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t parent;
      rest >> state >> parent;
      children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<pid_t> all{root};
  for (size_t i = 0; i < all.size(); ++i) {
    for (pid_t c : children[all[i]]) all.push_back(c);
  }
  return all;
}

double pss_mib(pid_t root) {
  long kib = 0;
  for (pid_t pid : tree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
      if (key == "Pss:") {
        long v;
        rollup >> v;
        kib += v;
        break;
      }
    }
  }
  return kib / 1024.0;
}

Sample run_once(Display* d, const Subject& subject) {
  char tmpl[] = "/tmp/nvt-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : subject.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Sample sample;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (screen_drawn(d)) {
      sample.screen_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // settle
  sample.pss_mib = pss_mib(child);
  kill(-child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  (void)!std::system(("rm -rf '" + home + "'").c_str());
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s APP MINIMAL_WINDOW WEB_DIR [RUNS [EARLIER_WEB_DIR]]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 4 ? atoi(argv[4]) : 5;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  std::vector<Subject> subjects = {
      {"app", {argv[1]}},
      {"minimal window, compositing off", {argv[2], argv[3], "off"}},
      {"minimal window, compositing on", {argv[2], argv[3], "on"}},
  };
  // An earlier version of the page in the same minimal window: what a change to the page
  // itself (its files, its chain of imports) costs the first screen.
  if (argc > 5) subjects.push_back({"minimal window, earlier page", {argv[2], argv[5], "off"}});
  std::map<std::string, std::vector<double>> screen, pss;
  for (int r = 0; r < runs; ++r) {
    // Interleaved, and each round starts with another subject, so that drift and the
    // cost of going first fall on every subject alike.
    for (size_t k = 0; k < subjects.size(); ++k) {
      const auto& s = subjects[(k + r) % subjects.size()];
      const Sample sample = run_once(d, s);
      if (sample.screen_ms < 0) std::fprintf(stderr, "%s: no screen within 30 s\n", s.name.c_str());
      screen[s.name].push_back(sample.screen_ms);
      pss[s.name].push_back(sample.pss_mib);
    }
  }
  const std::string base = subjects[1].name;
  std::printf("%-34s %12s %8s %10s %8s\n", "subject", "to screen ms", "ratio", "PSS MiB", "ratio");
  for (const auto& s : subjects) {
    const double ms = median(screen[s.name]), mib = median(pss[s.name]);
    std::printf("%-34s %12.0f %8.2f %10.1f %8.2f\n", s.name.c_str(), ms, ms / median(screen[base]), mib,
                mib / median(pss[base]));
  }
  std::printf("(medians of %d cold launches each; ratios against \"%s\"; targets: app at most 1.10)\n", runs,
              base.c_str());
  XCloseDisplay(d);
  return 0;
}
