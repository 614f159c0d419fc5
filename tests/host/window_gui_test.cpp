// The executable under Xvfb, seen from outside through X11: its window, its size
// hints, its private data directory, its window class, a second launch that hands over
// to the first, and a normal exit when the window is closed.

// gtest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kTitle = "Rodorav Avav";

// The mapped windows with this title (GDK's hidden leader window carries the
// application's name too).
void find_windows(Display* d, Window w, const std::string& title, std::vector<Window>& found) {
  char* name = nullptr;
  XWindowAttributes attrs;
  if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable && XFetchName(d, w, &name) && name) {
    if (title == name) found.push_back(w);
    XFree(name);
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) find_windows(d, children[i], title, found);
    if (children) XFree(children);
  }
}

std::vector<Window> windows_titled(Display* d, const std::string& title) {
  std::vector<Window> found;
  find_windows(d, DefaultRootWindow(d), title, found);
  return found;
}

Window wait_for_window(Display* d) {
  for (int i = 0; i < 300; ++i) {
    auto found = windows_titled(d, kTitle);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

// Starts the executable with its data and cache under `home`.
pid_t launch(const std::string& home) {
  const pid_t child = fork();
  if (child == 0) {
    umask(0);  // the data directory must still come out private
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    execl(NVT_EXECUTABLE, NVT_EXECUTABLE, nullptr);
    _exit(127);
  }
  return child;
}

// Waits up to `ms` for the process to end; answers its wait status, or -1.
int wait_exit(pid_t child, int ms) {
  int status = 0;
  for (int waited = 0; waited < ms; waited += 50) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

void close_window(Display* d, Window w) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &close);
  XFlush(d);
}

bool is_within(Display* d, Window w, Window ancestor) {
  while (w && w != DefaultRootWindow(d)) {
    if (w == ancestor) return true;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    w = parent;
  }
  return false;
}

// Index of `w` in the root's stacking order, bottom first.
int stacking_index(Display* d, Window w) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  int index = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i)
      if (children[i] == w) index = static_cast<int>(i);
    if (children) XFree(children);
  }
  return index;
}

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvt-window-test-XXXXXX";
    home_ = mkdtemp(tmpl);
    d_ = XOpenDisplay(nullptr);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    if (first_ > 0 && wait_exit(first_, 0) == -1) {
      kill(first_, SIGKILL);
      waitpid(first_, nullptr, 0);
    }
    if (d_) XCloseDisplay(d_);
    EXPECT_EQ(std::system(("rm -rf '" + home_ + "'").c_str()), 0);
  }
  // Closes the window the way a window manager does and expects a normal exit.
  void close_and_expect_exit(Window w) {
    close_window(d_, w);
    const int status = wait_exit(first_, 10000);
    ASSERT_NE(status, -1) << "the process did not end when its window was closed";
    first_ = 0;
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  std::string home_;
  Display* d_ = nullptr;
  pid_t first_ = 0;
};

TEST_F(Executable, OpensItsWindowAndExitsNormallyWhenClosed) {
  first_ = launch(home_);
  ASSERT_GT(first_, 0);
  const Window w = wait_for_window(d_);
  ASSERT_NE(w, 0u) << "no window titled " << kTitle;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(d_, w, &attrs));
  EXPECT_EQ(attrs.width, 420);
  EXPECT_EQ(attrs.height, 860);
  int x = 0, y = 0;
  Window unused;
  XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &unused);
  const Screen* screen = DefaultScreenOfDisplay(d_);
  EXPECT_NEAR(x, (WidthOfScreen(screen) - 420) / 2, 2);
  EXPECT_NEAR(y, (HeightOfScreen(screen) - 860) / 2, 2);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d_, w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 360);
  EXPECT_EQ(hints.min_height, 600);

  // Desktops match a window to its desktop entry (africa.norvane.team.desktop) by
  // the window's class; GeoClue knows the app by the same desktop id.
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(d_, w, &hint));
  EXPECT_STREQ(hint.res_name, "africa.norvane.team");
  XFree(hint.res_name);
  XFree(hint.res_class);

  // The web view's data directory is made just after the window is on screen.
  struct stat st {};
  const std::string data_dir = home_ + "/data/africa.norvane.team";
  for (int i = 0; i < 500 && stat(data_dir.c_str(), &st) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(stat(data_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  close_and_expect_exit(w);
}

TEST_F(Executable, SecondLaunchRaisesTheFirstWindowAndExits) {
  first_ = launch(home_);
  ASSERT_GT(first_, 0);
  const Window w = wait_for_window(d_);
  ASSERT_NE(w, 0u) << "no window titled " << kTitle;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Another window on top of it, with the keyboard focus.
  const Window other = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1280, 1024, 0, 0, 0);
  XMapRaised(d_, other);
  XSync(d_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XSetInputFocus(d_, other, RevertToParent, CurrentTime);
  XSync(d_, False);
  ASSERT_GT(stacking_index(d_, other), stacking_index(d_, w));

  const pid_t second = launch(home_);
  ASSERT_GT(second, 0);
  const int status = wait_exit(second, 15000);
  if (status == -1) {
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    FAIL() << "the second launch did not exit";
  }
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wait_exit(first_, 0), -1) << "the first instance ended";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  EXPECT_EQ(windows_titled(d_, kTitle).size(), 1u);
  EXPECT_GT(stacking_index(d_, w), stacking_index(d_, other)) << "the window was not raised";
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d_, &focus, &revert);
  EXPECT_TRUE(is_within(d_, focus, w)) << "the window did not take the focus";

  XDestroyWindow(d_, other);
  close_and_expect_exit(w);
}

}  // namespace
