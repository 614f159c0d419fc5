/*
 * Runs the GTK application around one MainWindow, built on the first activation and kept in a
 * stack-held State that the activate handler and the notification actions both read. A later
 * activation only raises the window that is already built. The window is destroyed after the main
 * loop returns, while the application object still exists.
 */
#include "app/application.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "identity.h"
#include "notify/notifications.h"
#include "util/glib_owned.h"

namespace nvt {

namespace {

struct State {
  const CommandTable& commands;
  WindowOptions options;
  std::unique_ptr<MainWindow> window;
};

void on_activate(GApplication* app, gpointer data) {
  auto* state = static_cast<State*>(data);
  // A later activation finds the built window and only raises it, so at most one MainWindow is
  // built here.
  if (state->window && state->window->window()) {
    gtk_window_present(state->window->window());
    return;
  }
  // An exception must not cross GLib's C frames: end here, as start-up would.
  try {
    // The options are moved into the window, so State no longer holds them after this build.
    state->window = std::make_unique<MainWindow>(state->commands, std::move(state->options));
    gtk_application_add_window(GTK_APPLICATION(app), state->window->window());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running %s: %s\n", identity::kProductName, e.what());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace

void claim_identity() {
  g_set_prgname(identity::kIdentifier);
  g_set_application_name(identity::kProductName);
}

int run_application(const CommandTable& commands, WindowOptions options) {
  State state{commands, std::move(options), nullptr};
  Ref<GtkApplication> app =
      Ref<GtkApplication>::adopt(gtk_application_new(identity::kIdentifier, G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &state);
  // The lambda reads state each time an action fires, so before the first activation it gives an
  // empty Target.
  notify::install_actions(G_APPLICATION(app.get()), [&state] {
    return state.window ? notify::Target{state.window->window(), state.window->view()} : notify::Target{};
  });
  // No arguments reach GApplication: the program takes none.
  const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  // Destroys the window while the application and the command table are still alive.
  state.window.reset();
  return status;
}

}  // namespace nvt
