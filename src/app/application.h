#pragma once
// The desktop application: one instance per user under the app identifier. A second
// launch hands its activation to the running instance, which raises its window, and
// exits; two processes would otherwise share one web view data directory.

#include "app/main_window.h"
#include "bridge/command.h"

namespace nvt {

// Names the process by the app identifier and the product; call it before GTK starts.
// The desktop matches the window to its desktop entry by the window's class, which GDK
// takes from the program name at start, and the web view tells GeoClue the same
// identifier as the desktop id; the entry's file name is that identifier too.
void claim_identity();

// Runs the application until its window is closed; answers the exit status. GTK must
// be initialised already. A window that cannot be built ends the process with the
// fatal message and the failure's description. `options` are the window's (tests).
int run_application(const CommandTable& commands, WindowOptions options = {});

}  // namespace nvt
