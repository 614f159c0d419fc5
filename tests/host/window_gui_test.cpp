// The executable under Xvfb, seen from outside through X11: its window, its size
// hints, its private data directory, and a normal exit when the window is closed.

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

namespace {

Window find_window(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string found(name);
    XFree(name);
    if (found == title) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window hit = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !hit; ++i) hit = find_window(d, children[i], title);
    if (children) XFree(children);
  }
  return hit;
}

TEST(Executable, OpensItsWindowAndExitsNormallyWhenClosed) {
  char tmpl[] = "/tmp/nvt-window-test-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    umask(0);  // the data directory must still come out private
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    execl(NVT_EXECUTABLE, NVT_EXECUTABLE, nullptr);
    _exit(127);
  }

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window w = 0;
  for (int i = 0; i < 300 && !w; ++i) {
    w = find_window(d, DefaultRootWindow(d), "Rodorav Avav");
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(w, 0u) << "no window titled Rodorav Avav";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(d, w, &attrs));
  EXPECT_EQ(attrs.width, 420);
  EXPECT_EQ(attrs.height, 860);
  int x = 0, y = 0;
  Window unused;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &unused);
  const Screen* screen = DefaultScreenOfDisplay(d);
  EXPECT_NEAR(x, (WidthOfScreen(screen) - 420) / 2, 2);
  EXPECT_NEAR(y, (HeightOfScreen(screen) - 860) / 2, 2);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 360);
  EXPECT_EQ(hints.min_height, 600);

  struct stat st{};
  ASSERT_EQ(stat((home + "/data/africa.norvane.team").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Close it the way a window manager does.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &close);
  XFlush(d);

  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && done == 0; ++i) {
    done = waitpid(child, &status, WNOHANG);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the process did not end when its window was closed";
  }
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  XCloseDisplay(d);
  EXPECT_EQ(std::system(("rm -rf '" + home + "'").c_str()), 0);
}

}  // namespace
