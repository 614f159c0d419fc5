// Start-up: make the process robust, initialise GTK on the main thread, build the
// window and run the event loop until the window is closed.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/main_window.h"
#include "relay/relay.h"

namespace {

// A peer that closes its connection must end that connection, not the process; and a
// closed standard stream must not become the first file the process opens.
void harden_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
}

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

int main() {
  harden_process();
  nvt::relay::start_http_library();  // before any thread exists

  try {
    nvt::CommandTable commands;
    nvt::relay::register_commands(commands, nvt::relay::builtin_config());

    if (!gtk_init_check(nullptr, nullptr)) fatal("Failed to initialize gtk backend!");

    nvt::MainWindow main_window(commands, {});
    g_signal_connect(main_window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Rodorav Avav: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
  return 0;
}
