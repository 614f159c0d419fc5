// Start-up benchmark, run under Xvfb (bench/startup/run.sh): launches a program cold
// (fresh data and cache directories), times launch to its first mapped window and to
// the first drawn sign-in screen, seen from outside as known pixel colours, then
// measures the settled process tree's proportional set size. The app runs beside a
// minimal WebKitGTK window of our own that serves the same web/ files, and beside
// Chromium in app mode on the same files served over loopback, in the same run.

// Xlib's macros must come after the standard headers.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  double map_ms = -1;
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

// The first top-level window that a launch maps, seen as the root window's MapNotify.
bool window_mapped(Display* d) {
  bool mapped = false;
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MapNotify && !event.xmap.override_redirect) mapped = true;
  }
  return mapped;
}

// A placeholder in a subject's arguments that becomes the launch's own fresh directory.
constexpr const char* kHome = "{home}";

Sample run_once(Display* d, const Subject& subject) {
  char tmpl[] = "/tmp/nvt-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  window_mapped(d);  // forget the windows of earlier launches
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    std::vector<char*> args;
    std::vector<std::string> argv;
    for (auto a : subject.argv) {
      if (const auto at = a.find(kHome); at != std::string::npos) a.replace(at, strlen(kHome), home);
      argv.push_back(std::move(a));
    }
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Sample sample;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    const double now_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (sample.map_ms < 0 && window_mapped(d)) sample.map_ms = now_ms;
    if (screen_drawn(d)) {
      if (sample.map_ms < 0) sample.map_ms = now_ms;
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

// Chromium in app mode: a window of the same size at the same place, its own fresh
// profile each launch, and no bar above the page (the flags of a sandbox-less root run
// would otherwise put one there).
Subject chromium(const std::string& url) {
  Subject s{"Chromium --app",
            {"/usr/bin/chromium", "--app=" + url, std::string("--user-data-dir=") + kHome + "/chromium",
             "--no-first-run", "--no-default-browser-check", "--test-type", "--window-size=420,860",
             "--window-position=430,82", "--password-store=basic"}};
  if (geteuid() == 0) s.argv.push_back("--no-sandbox");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s APP MINIMAL_WINDOW WEB_DIR [RUNS [CHROMIUM_URL|- [EARLIER_WEB_DIR]]]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 4 ? atoi(argv[4]) : 10;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display: run under tools/with-display.sh\n");
    return 1;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  std::vector<Subject> subjects = {
      {"app", {argv[1]}},
      {"minimal window, compositing off", {argv[2], argv[3], "off"}},
  };
  // Compositing on is known to draw 2 to 3 times later here; NVT_BENCH_QUICK leaves it out.
  if (!std::getenv("NVT_BENCH_QUICK")) subjects.push_back({"minimal window, compositing on", {argv[2], argv[3], "on"}});
  const bool with_chromium = argc > 5 && std::string(argv[5]) != "-" && access("/usr/bin/chromium", X_OK) == 0;
  if (with_chromium) subjects.push_back(chromium(argv[5]));
  // An earlier version of the page in the same minimal window: what a change to the page
  // itself (its files, its chain of imports) costs the first screen.
  if (argc > 6) subjects.push_back({"minimal window, earlier page", {argv[2], argv[6], "off"}});
  // Other versions of the page to try in the minimal window (NVT_BENCH_PAGES, directories
  // separated by ":"), each named by its directory: what a change to the page buys before
  // it is made.
  if (const char* pages = std::getenv("NVT_BENCH_PAGES"); pages && *pages) {
    std::istringstream list(pages);
    for (std::string dir; std::getline(list, dir, ':');) {
      if (!dir.empty())
        subjects.push_back({"minimal window, page " + dir.substr(dir.find_last_of('/') + 1), {argv[2], dir, "off"}});
    }
  }
  // Another build of the app (NVT_BENCH_OTHER_APP): what a change to the host costs.
  if (const char* other = std::getenv("NVT_BENCH_OTHER_APP"); other && *other) {
    subjects.push_back({"app, other build", {other}});
  }
  std::map<std::string, std::vector<double>> mapped, screen, pss;
  for (int r = 0; r < runs; ++r) {
    // Interleaved, and each round starts with another subject, so that drift and the
    // cost of going first fall on every subject alike.
    for (size_t k = 0; k < subjects.size(); ++k) {
      const auto& s = subjects[(k + r) % subjects.size()];
      const Sample sample = run_once(d, s);
      if (sample.screen_ms < 0) std::fprintf(stderr, "%s: no screen within 30 s\n", s.name.c_str());
      mapped[s.name].push_back(sample.map_ms);
      screen[s.name].push_back(sample.screen_ms);
      pss[s.name].push_back(sample.pss_mib);
    }
  }
  const std::string base = subjects[1].name;
  const std::string peer = with_chromium ? chromium("").name : "";
  std::printf("%-34s %8s %6s %10s %6s %8s %9s %6s %8s\n", "subject", "map ms", "ratio", "drawn ms", "ratio", "vs Chr",
              "PSS MiB", "ratio", "vs Chr");
  for (const auto& s : subjects) {
    const double up = median(mapped[s.name]), ms = median(screen[s.name]), mib = median(pss[s.name]);
    std::printf("%-34s %8.0f %6.2f %10.0f %6.2f", s.name.c_str(), up, up / median(mapped[base]), ms,
                ms / median(screen[base]));
    if (with_chromium) {
      std::printf(" %8.2f", ms / median(screen[peer]));
    } else {
      std::printf(" %8s", "-");
    }
    std::printf(" %9.1f %6.2f", mib, mib / median(pss[base]));
    if (with_chromium) {
      std::printf(" %8.2f\n", mib / median(pss[peer]));
    } else {
      std::printf(" %8s\n", "-");
    }
  }
  std::printf(
      "(medians of %d cold launches each; \"ratio\" against \"%s\", \"vs Chr\" against Chromium --app;\n"
      " goals for the app: drawn at most 0.90 of the minimal window and 0.75 of Chromium, PSS at most 1.00\n"
      " of the minimal window and 0.60 of Chromium, mapped no later than the minimal window)\n",
      runs, base.c_str());
  XCloseDisplay(d);
  return 0;
}
