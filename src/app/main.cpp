// Start-up: make the process robust, initialise GTK on the main thread, then run the
// application, which builds the window and runs the event loop until it is closed.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/application.h"
#include "identity.h"
#include "notify/notifications.h"
#include "relay/relay.h"
#include "secret/commands.h"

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
  nvt::relay::forget_key_log();  // before any thread exists
  // The HTTP library starts with the first call to the service where it may, not here.
  if (!nvt::relay::http_library_may_start_later()) nvt::relay::start_http_library();

  try {
    nvt::CommandTable commands;
    nvt::relay::register_commands(commands, nvt::relay::builtin_config());
    nvt::secret::register_commands(commands, nvt::identity::kIdentifier);
    nvt::notify::register_commands(commands);

    nvt::claim_identity();
    if (!gtk_init_check(nullptr, nullptr)) fatal("Failed to initialize gtk backend!");

    return nvt::run_application(commands);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running %s: %s\n", nvt::identity::kProductName, e.what());
    std::fflush(stderr);
    std::abort();
  }
}
